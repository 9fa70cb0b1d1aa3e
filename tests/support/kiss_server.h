// A KISS TCP server on the loopback interface for tests and benchmarks: a thread that accepts
// connections one after another and sends each one given bytes, cut at given places.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace tarvik::test {

class KissServer {
 public:
  /// What one accepted connection is sent.
  struct Session {
    std::vector<std::uint8_t> bytes;
    /// The bytes are sent in pieces cut before each of these offsets (ascending), each piece
    /// in a send of its own, piece k at `pause` * k after the first one.
    std::vector<std::size_t> cuts;
    std::chrono::microseconds pause{2000};
    enum class End {
      Close,     ///< closes the connection after the last byte
      Reset,     ///< drops the connection (RST) 50 ms after the last byte: the client sees it lost
      HoldOpen,  ///< keeps the connection open until the client closes it or the server stops
    };
    End end = End::Close;
  };

  /// Listens on 127.0.0.1 at a free port (or `port`) and serves `sessions` in order, one per
  /// accepted connection; after the last one no more connections are accepted.
  explicit KissServer(std::vector<Session> sessions, std::uint16_t port = 0);
  ~KissServer();
  KissServer(const KissServer&) = delete;
  KissServer& operator=(const KissServer&) = delete;

  std::uint16_t port() const { return port_; }
  /// Connections accepted so far.
  int accepted() const { return accepted_.load(); }
  /// Ends the session in progress and stops listening.
  void Stop();

  /// Cuts before every offset 1 .. size - 1: each byte in a piece of its own.
  static std::vector<std::size_t> EveryByte(std::size_t size);

 private:
  void Serve();
  bool WaitStopOr(int fd, int timeoutMs);

  std::vector<Session> sessions_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tarvik::test
