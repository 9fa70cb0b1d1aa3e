/*
 * Gives the live mode its network side on POSIX sockets. ParseHostPort checks HOST:PORT text.
 * StopSignals turns SIGINT and SIGTERM into a byte on a self-pipe whose read end a poll can watch,
 * and KissTcpClient connects and reads with that read end passed as stopFd. Connect and Read poll
 * the socket together with the stop descriptor, so a signal ends a wait at once. The handler and
 * StopSignals share gStopWriteFd, which is set only while a StopSignals object holds its pipe.
 */
#include "cli/live_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "outputs/live_stream.h"

namespace tarvik {

namespace {

// This is the handler's write end; it is -1 while no StopSignals is installed, which makes the
// handler do nothing.
volatile std::sig_atomic_t gStopWriteFd = -1;
struct sigaction gFormerInt {};
struct sigaction gFormerTerm {};

// The handler does one write to a non-blocking pipe, so a full pipe drops the byte instead of
// blocking, and it restores errno for the interrupted code.
extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char c = 's';
  if (gStopWriteFd >= 0) {
    [[maybe_unused]] const auto n = ::write(gStopWriteFd, &c, 1);
  }
  errno = saved;
}

// A zero timeout tells whether a byte is waiting without consuming it, so raised() stays true once
// a signal has arrived.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

}  // namespace

std::string HostPort::text() const { return HostPortText(host, port); }

std::optional<HostPort> ParseHostPort(std::string_view text, std::string& error) {
  HostPort hp;
  std::string_view port;
  // The bracketed form takes IPv6 literals: [::1]:8001 gives host ::1 and port 8001, and the
  // closing bracket must be followed by ":".
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "HOST:PORT expected, as in [::1]:8001: " + std::string(text);
      return std::nullopt;
    }
    hp.host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    // Outside brackets exactly one colon is allowed, so an unbracketed IPv6 address such as
    // ::1:8001 is rejected.
    if (colon == std::string_view::npos || text.find(':') != colon) {
      error = "HOST:PORT expected, as in 127.0.0.1:8001: " + std::string(text);
      return std::nullopt;
    }
    hp.host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
  }
  if (hp.host.empty()) {
    error = "the host is missing in " + std::string(text);
    return std::nullopt;
  }
  long value = 0;
  // At most five digits keeps value small: 8001 passes, 0 and 70000 fail the range, and 8o01 fails
  // as a non-digit.
  bool digits = !port.empty() && port.size() <= 5;
  for (char c : port) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) value = value * 10 + (c - '0');
  }
  if (!digits || value < 1 || value > 65535) {
    error = "the port must be a number from 1 to 65535 in " + std::string(text);
    return std::nullopt;
  }
  hp.port = std::string(port);
  return hp;
}

StopSignals::StopSignals() {
  // If the pipe cannot be made, no handler is installed and the signals keep their former effect.
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  gStopWriteFd = pipe_[1];
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR and the loop looks at fd()
  ::sigaction(SIGINT, &sa, &gFormerInt);
  ::sigaction(SIGTERM, &sa, &gFormerTerm);
}

StopSignals::~StopSignals() {
  // The former handlers are restored before the write end is cleared and the pipe closed, so no
  // handler can write to a closed descriptor.
  if (pipe_[0] < 0) return;
  ::sigaction(SIGINT, &gFormerInt, nullptr);
  ::sigaction(SIGTERM, &gFormerTerm, nullptr);
  gStopWriteFd = -1;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

bool StopSignals::raised() const { return Readable(pipe_[0]); }

KissTcpClient::~KissTcpClient() { Close(); }

void KissTcpClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool KissTcpClient::Connect(const HostPort& where, int stopFd) {
  Close();
  error_.clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(where.host.c_str(), where.port.c_str(), &hints, &found); rc != 0) {
    // EAI_SYSTEM means the reason is in errno rather than in the return code.
    error_ = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
    return false;
  }
  // Each resolved address is tried in turn, and error_ keeps the reason of the last one that
  // failed.
  for (const addrinfo* a = found; a; a = a->ai_next) {
    // The socket is non-blocking so connect returns at once with EINPROGRESS and the wait can
    // include stopFd.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      error_ = std::strerror(errno);
      continue;
    }
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      // Wait for the outcome, or for a stop.
      pollfd p[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
      int n;
      // A poll interrupted by a signal is retried unless that signal was a stop.
      do n = ::poll(p, stopFd >= 0 ? 2 : 1, -1);
      while (n < 0 && errno == EINTR && !Readable(stopFd));
      if (Readable(stopFd)) {
        ::close(fd);
        error_ = "stopped";
        ::freeaddrinfo(found);
        return false;
      }
      // SO_ERROR holds the outcome of the finished connect; it is copied into errno so the shared
      // path below reports it.
      int soError = 0;
      socklen_t len = sizeof soError;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
      rc = soError == 0 ? 0 : -1;
      errno = soError;
    }
    if (rc == 0) {
      fd_ = fd;
      ::freeaddrinfo(found);
      return true;
    }
    error_ = std::strerror(errno);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return false;
}

KissTcpClient::Event KissTcpClient::Read(std::span<std::uint8_t> buffer, std::size_t& received, int stopFd,
                                         int quietMs) {
  received = 0;
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // If nothing is ready within quietMs milliseconds the result is Quiet.
    const int n = ::poll(p, stopFd >= 0 ? 2 : 1, quietMs);
    if (n == 0) return Event::Quiet;
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = std::strerror(errno);
      return Event::Lost;
    }
    // A stop takes precedence over data that is ready at the same time.
    if (stopFd >= 0 && (p[1].revents & POLLIN)) return Event::Stopped;
    // POLLHUP and POLLERR also go on to recv, which then yields 0 (Closed) or the error (Lost).
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (got > 0) {
      received = static_cast<std::size_t>(got);
      return Event::Data;
    }
    if (got == 0) return Event::Closed;
    // On the non-blocking socket a read can find nothing after readiness was reported; such a read
    // is retried.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    error_ = std::strerror(errno);
    return Event::Lost;
  }
}

}  // namespace tarvik
