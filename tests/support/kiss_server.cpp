/*
 * Serves scripted KISS sessions over loopback TCP from a background thread. The constructor makes
 * a stop pipe and a listening socket, reads back the bound port, and starts Serve last. Serve
 * accepts one connection per Session in order, sends its bytes in the pieces given by its cuts at
 * a clock-paced rate, then closes, resets or holds the connection. Stop sets stopping_ and writes
 * one byte to the pipe, which wakes every wait in WaitStopOr, then joins the thread; the
 * destructor calls Stop before closing the pipe.
 */
#include "tests/support/kiss_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tarvik::test {

KissServer::KissServer(std::vector<Session> sessions, std::uint16_t port) : sessions_(std::move(sessions)) {
  // The pipe is the wake-up channel: the byte Stop writes makes its read end readable and
  // interrupts any poll.
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("kiss server: no pipe");
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 4) != 0)
    throw std::runtime_error("kiss server: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

KissServer::~KissServer() {
  Stop();
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

void KissServer::Stop() {
  // exchange lets only the first Stop write to the pipe; a later call, such as the destructor's,
  // only joins and closes.
  if (!stopping_.exchange(true)) {
    const char c = 's';
    [[maybe_unused]] const auto n = ::write(stopPipe_[1], &c, 1);
  }
  // The thread is joined before listenFd_ is closed, so Serve never polls or accepts on a closed
  // descriptor.
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
}

// EveryByte(4) gives {1, 2, 3}; a size of 0 or 1 gives no cuts, one piece.
std::vector<std::size_t> KissServer::EveryByte(std::size_t size) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < size; ++i) cuts.push_back(i);
  return cuts;
}

// True when `fd` is ready (or the wait timed out, with timeoutMs >= 0); false when the server stops.
bool KissServer::WaitStopOr(int fd, int timeoutMs) {
  // With fd below 0 only the stop pipe is polled. The pipe is never drained, so after Stop every
  // later wait returns false at once.
  pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {fd, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return !(fds[0].revents & POLLIN);
  }
}

void KissServer::Serve() {
  for (const Session& s : sessions_) {
    // Blocks until a client connects or the server stops.
    if (!WaitStopOr(listenFd_, -1)) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ++accepted_;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    std::size_t from = 0;
    // The total size is appended so that the last piece runs from the final cut to the end.
    std::vector<std::size_t> ends = s.cuts;
    ends.push_back(s.bytes.size());
    const auto start = std::chrono::steady_clock::now();
    long sent = 0;
    for (std::size_t to : ends) {
      while (from < to) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE in
        // the test process.
        const ssize_t n = ::send(fd, s.bytes.data() + from, to - from, MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EINTR) continue;
          // Moving from to the end makes every remaining piece send nothing.
          from = s.bytes.size();  // the client went away
          break;
        }
        from += static_cast<std::size_t>(n);
      }
      // Paced by the clock, so that many short pauses keep their rate.
      ++sent;
      // Piece k waits until k times pause after start, so send time does not add up: with 2000 µs
      // the third wait ends 6 ms after start. No wait follows the last piece.
      if (to < s.bytes.size() && s.pause.count() > 0) std::this_thread::sleep_until(start + s.pause * sent);
      if (stopping_.load()) break;
    }
    if (s.end == Session::End::Reset) {
      // The client reads what was sent before the link drops.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Linger on with a zero timeout makes the close below send RST instead of FIN.
      const linger hard{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else if (s.end == Session::End::HoldOpen && !stopping_.load()) {
      // Until the client closes (recv gives 0 or fails) or the server stops.
      char sink[256];
      // Drains whatever the client sends; the loop ends on stop, on the client's close, or on a
      // receive error.
      while (WaitStopOr(fd, -1)) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
    }
    ::close(fd);
    // Once stopping, the remaining sessions are never served.
    if (stopping_.load()) return;
  }
}

}  // namespace tarvik::test
