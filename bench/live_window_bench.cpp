// tarvik-live-window-bench: the window in a live session while a KISS server on the loopback
// interface sends 1,000 telemetry frames a second, one frame per send; meanwhile a 10 ms timer
// measures how late the event loop answers (offscreen platform).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "decode/kiss.h"
#include "tests/support/kiss_server.h"
#include "tools/capture_generator.h"
#include "views/live_session.h"
#include "views/main_window.h"

namespace {

constexpr int kSeconds = 6;
constexpr int kFramesPerSecond = 1000;
constexpr int kTickMs = 10;

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  using namespace tarvik;

  // Telemetry frames without timestamp frames (the recording stamps them), cut after each one.
  std::vector<std::uint8_t> stream;
  std::vector<std::size_t> cuts;
  std::uint32_t rng = 1;
  const int total = kSeconds * kFramesPerSecond;
  for (int n = 0; n < total; ++n) {
    const auto type = static_cast<FrameType>(n % 4);
    gen::AppendKissFrame(stream, gen::BuildTelemetryFrame(type, gen::PlausibleValues(type, n / 4, 1772360100, rng)));
    cuts.push_back(stream.size());
  }
  cuts.pop_back();
  test::KissServer server(
      {{stream, cuts, std::chrono::microseconds(1000000 / kFramesPerSecond), test::KissServer::Session::End::Close}});

  const auto dir = std::filesystem::temp_directory_path() / "tarvik-live-window-bench";
  std::filesystem::create_directories(dir);
  MainWindow window;
  window.show();
  // The window's first paint is not part of the session.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) app.processEvents(QEventLoop::AllEvents, 50);
  LiveSession session(window);
  session.Start("127.0.0.1", server.port(), QString::fromStdString(dir.string()));

  std::vector<double> late;
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    late.push_back(std::max(0.0, (now - last) / 1e6 - kTickMs));
    if (std::getenv("TARVIK_BENCH_TRACE") && late.back() > 20)
      std::fprintf(stderr, "late %.1f ms at %.2f s, %zu frames\n", late.back(), now / 1e9, session.frames());
    last = now;
    if (session.frames() >= static_cast<std::size_t>(total) || clock.elapsed() > qint64{kSeconds + 10} * 1000)
      app.quit();
  });
  tick.start(kTickMs);
  app.exec();
  const double seconds = clock.elapsed() / 1000.0;
  session.Stop();
  std::filesystem::remove_all(dir);

  std::sort(late.begin(), late.end());
  const double p99 = late[late.size() * 99 / 100];
  const double worst = late.back();
  std::printf("live session: %zu telemetry frames in %.1f s (%.0f frames/s), panel, log and chart refreshed at 10 Hz\n",
              session.frames(), seconds, static_cast<double>(session.frames()) / seconds);
  std::printf(
      "event loop lateness on a %d ms timer: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms "
      "(target at most 50 ms)\n",
      kTickMs, late[late.size() / 2], p99, worst);
  return worst <= 50.0 ? 0 : 1;
}
