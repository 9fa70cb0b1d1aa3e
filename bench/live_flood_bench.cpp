// tarvik-live-flood-bench: the window's resident set during a long live session flooded with
// telemetry frames (offscreen). A server in a child process of its own sends 10,000 frames a
// second (--rate) for five minutes (--seconds), in a slice every 10 ms; the window decodes,
// records and shows them with the debug tab hidden (--log hidden) or in front (--log shown).
// The resident set is sampled every second. After a warm-up (the tables fill in about 3 s and
// the frame log reaches its limit in 10 s) it must not climb: the mean of the last minute may
// stand at most 10 MB above or below that of the first minute. The band it moves in is printed
// too (with the log box in sight, Qt's text document lets its text buffer grow to about twice
// the text before it compacts it, so the resident set swings without climbing).
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/capture_generator.h"
#include "views/live_session.h"
#include "views/main_window.h"

namespace {

struct Options {
  int seconds = 300;
  int rate = 10000;
  bool logShown = false;
  int warmUp = 30;
  int logLines = 0;  // 0: the session's own limit
};

/// Reads the whole number `text` into `out`; false (and `out` as it was) when it is none.
bool ReadNumber(const char* text, int& out) {
  const std::string_view s(text);
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end == s.data() + s.size();
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    int* number = a == "--seconds"     ? &o.seconds
                  : a == "--rate"      ? &o.rate
                  : a == "--log-lines" ? &o.logLines
                  : a == "--warm-up"   ? &o.warmUp
                                       : nullptr;
    if (number && value && ReadNumber(value, *number)) {
      ++i;
    } else if (a == "--log" && value && (std::string(value) == "hidden" || std::string(value) == "shown")) {
      o.logShown = std::string(value) == "shown", ++i;
    } else if (a != "-platform" && a != "offscreen") {
      std::fprintf(stderr,
                   "usage: tarvik-live-flood-bench [--seconds N] [--rate FRAMES_PER_S] [--warm-up S] "
                   "[--log hidden|shown] [--log-lines N]\n");
      return false;
    }
  }
  return o.seconds > o.warmUp && o.rate > 0;
}

/// The resident set of this process in MB (10^6 bytes).
double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) resident = 0;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

/// Serves one connection in a child process: one second of frames (no timestamp frames; the
/// recording stamps them), sent over and over, `rate` / 100 frames every 10 ms, until the
/// window closes the connection or `seconds` and a margin have passed.
pid_t StartFloodServer(int rate, int seconds, std::uint16_t& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return -1;
  port = ntohs(addr.sin_port);
  const pid_t pid = ::fork();
  if (pid != 0) {
    ::close(listener);
    return pid;
  }
  using namespace tarvik;
  std::vector<std::uint8_t> second;
  std::vector<std::size_t> ends;  // where each frame ends
  std::uint32_t rng = 1;
  for (int n = 0; n < rate; ++n) {
    const auto type = static_cast<FrameType>(n % 4);
    gen::AppendKissFrame(second, gen::BuildTelemetryFrame(type, gen::PlausibleValues(type, n / 4, 1772360100, rng)));
    ends.push_back(second.size());
  }
  const int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) ::_exit(1);
  const int perSlice = std::max(1, rate / 100);
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  int frame = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds + 30)) {
    const std::size_t from = frame == 0 ? 0 : ends[static_cast<std::size_t>(frame - 1)];
    const int last = std::min(frame + perSlice, rate);
    const std::size_t to = ends[static_cast<std::size_t>(last - 1)];
    for (std::size_t sent = from; sent < to;) {
      const ssize_t n = ::send(fd, second.data() + sent, to - sent, MSG_NOSIGNAL);
      if (n <= 0) ::_exit(0);  // the window has gone
      sent += static_cast<std::size_t>(n);
    }
    frame = last == rate ? 0 : last;
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  Options o;
  if (!ParseOptions(argc, argv, o)) return 2;
  std::uint16_t port = 0;
  const pid_t server = StartFloodServer(o.rate, o.seconds, port);
  if (server < 0) {
    std::fprintf(stderr, "error: no server could be started\n");
    return 1;
  }
  QApplication app(argc, argv);
  using namespace tarvik;

  const auto dir = std::filesystem::temp_directory_path() / ("tarvik-live-flood-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  MainWindow window;
  window.show();
  if (o.logShown) window.panel()->setCurrentIndex(MainWindow::kTabDebug);
  LiveSession session(window);
  session.Start("127.0.0.1", port, QString::fromStdString(dir.string()));
  if (o.logLines > 0) window.setFrameLogLineLimit(o.logLines);

  struct Sample {
    double seconds;
    double residentMb;
    std::size_t frames;
  };
  std::vector<Sample> samples;
  QElapsedTimer clock;
  clock.start();
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    samples.push_back({clock.elapsed() / 1000.0, ResidentMb(), session.frames()});
    if (clock.elapsed() >= qint64{o.seconds} * 1000) app.quit();
  });
  tick.start(1000);
  app.exec();
  const std::size_t frames = session.frames();
  const int logLines = window.frameLog()->document()->blockCount() - 1;
  session.Stop();
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  std::vector<Sample> steady;
  for (const Sample& s : samples)
    if (s.seconds >= o.warmUp) steady.push_back(s);
  if (steady.size() < 2) return 1;
  const auto [low, high] = std::minmax_element(
      steady.begin(), steady.end(), [](const Sample& a, const Sample& b) { return a.residentMb < b.residentMb; });
  // Least-squares slope of the resident set after the warm-up.
  double st = 0, sr = 0, stt = 0, str = 0;
  for (const Sample& s : steady) {
    st += s.seconds, sr += s.residentMb, stt += s.seconds * s.seconds, str += s.seconds * s.residentMb;
  }
  const auto n = static_cast<double>(steady.size());
  const double slope = (n * str - st * sr) / (n * stt - st * st);
  const double base = steady.front().residentMb;
  // The means of the first and the last minute after the warm-up (of the first and last fifth
  // in a shorter run).
  const std::size_t span = std::min<std::size_t>(60, std::max<std::size_t>(1, steady.size() / 5));
  double first = 0, last = 0;
  for (std::size_t i = 0; i < span; ++i) {
    first += steady[i].residentMb / static_cast<double>(span);
    last += steady[steady.size() - 1 - i].residentMb / static_cast<double>(span);
  }
  const bool flat = std::abs(last - first) <= 10;

  std::printf(
      "live flood, frame log %s: %zu telemetry frames in %d s (%.0f frames/s asked, %.0f received), "
      "%d lines in the log box\n",
      o.logShown ? "shown" : "hidden", frames, o.seconds, static_cast<double>(o.rate),
      static_cast<double>(frames) / samples.back().seconds, logLines);
  std::printf("resident set: %.1f MB at %d s, then %.1f to %.1f MB, %.1f MB at the end; slope %+.3f MB/min\n", base,
              o.warmUp, low->residentMb, high->residentMb, steady.back().residentMb, slope * 60);
  std::printf(
      "mean of the first %zu s after the warm-up %.1f MB, of the last %zu s %.1f MB: %+.1f MB (target: "
      "within 10 MB)\n",
      span, first, span, last, last - first);
  std::printf("samples (s, MB, frames):");
  for (std::size_t i = 0; i < samples.size(); i += std::max<std::size_t>(1, samples.size() / 12))
    std::printf(" %.0f/%.1f/%zu", samples[i].seconds, samples[i].residentMb, samples[i].frames);
  std::printf("\n");
  return flat ? 0 : 1;
}
