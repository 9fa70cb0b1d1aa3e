// The TCP side of a live session in tarvik-decode: a KISS server's address, a plain POSIX client,
// and SIGINT / SIGTERM turned into something a wait can watch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvik {

struct HostPort {
  std::string host;
  std::string port;
  /// As the user writes it: "127.0.0.1:8001", "[::1]:8001".
  std::string text() const;
};

/// "HOST:PORT", an IPv6 address in brackets ("[::1]:8001"); the port a number from 1 to 65535.
/// Nothing, with `error` set, when the text is no such address.
std::optional<HostPort> ParseHostPort(std::string_view text, std::string& error);

/// While it lives, SIGINT and SIGTERM no longer end the program: they make fd() readable, so
/// that a wait on the socket ends too. The former handlers come back when it goes.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  int fd() const { return pipe_[0]; }
  bool raised() const;

 private:
  int pipe_[2] = {-1, -1};
};

class KissTcpClient {
 public:
  enum class Event {
    Data,     ///< bytes were read
    Closed,   ///< the server closed the connection
    Lost,     ///< the connection failed (error() says why)
    Stopped,  ///< `stopFd` became readable
    Quiet,    ///< nothing happened for `quietMs`
  };

  KissTcpClient() = default;
  ~KissTcpClient();
  KissTcpClient(const KissTcpClient&) = delete;
  KissTcpClient& operator=(const KissTcpClient&) = delete;

  /// Connects to the first address of `where` that takes the connection; a readable `stopFd`
  /// gives up. False with error() set ("Connection refused") when no address took it.
  bool Connect(const HostPort& where, int stopFd);

  /// Waits until bytes arrive (put into `buffer`, their count into `received`), the connection
  /// ends, `stopFd` becomes readable, or (with `quietMs` of 0 or more) that many milliseconds
  /// pass without any of these.
  Event Read(std::span<std::uint8_t> buffer, std::size_t& received, int stopFd, int quietMs = -1);

  void Close();
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace tarvik
