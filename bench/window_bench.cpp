// tarvik-window-bench: the Open command through the main window against the headless decode of
// the same capture, and one step of the record navigator. Runs on the offscreen platform unless
// another one is asked for (-platform or QT_QPA_PLATFORM).
//
// Window path: from the Open command until the panel shows record 1 and the event loop has nothing
// left to do but fill the log box, which takes the frame log when it is first shown (or, in sight,
// in slices between events); the time until the log box holds every line is given apart.
// Headless: CaptureReader::DecodeCaptureFile with the frame log on, and the log taken, in the same
// run. Target: at most 10 times the headless time.
// Navigator step: ShowRecord of all 156 value boxes at another position; target under 5 ms.
// For reference it also times the frame log alone inserted into a bare QTextDocument, which is
// the floor of the window path for any text box built on QTextDocument.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include "bench/full_capture.h"
#include "bench/offscreen.h"
#include "decode/capture_reader.h"
#include "views/main_window.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void SettleEvents() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

}  // namespace

int main(int argc, char** argv) {
  tarvik::bench::UseOffscreenUnlessAsked(argc, argv);
  QApplication app(argc, argv);

  constexpr int kRuns = 9;
  QTemporaryDir dir;
  const auto& bytes = tarvik::bench::FullCapture();
  const QString path = dir.filePath("bench-32000.kss");
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }

  // Headless decode with the frame log.
  std::vector<double> headless;
  std::vector<double> bareDocument;
  std::size_t logBytes = 0;
  {
    auto store = std::make_unique<tarvik::TelemetryStore>();
    tarvik::CaptureReader reader(*store);
    std::string log;
    reader.setFrameLogSink([&log](std::string_view lines) { log.append(lines); });
    for (int r = 0; r < kRuns; ++r) {
      store->ResetCounts();
      log.clear();
      const auto t0 = Clock::now();
      reader.DecodeCaptureFile(path.toStdString());
      headless.push_back(Ms(Clock::now() - t0));
      logBytes = log.size();
      // The floor of any text box built on QTextDocument: the same lines into a bare document.
      QTextDocument doc;
      doc.setUndoRedoEnabled(false);
      const auto t1 = Clock::now();
      QTextCursor(&doc).insertText(QString::fromLatin1(log.data(), static_cast<qsizetype>(log.size())));
      bareDocument.push_back(Ms(Clock::now() - t1));
    }
  }

  tarvik::MainWindow window;
  window.setOpenCommandUi(std::make_unique<tarvik::PresetOpenCommandUi>(QStringList{path}));
  window.show();
  SettleEvents();

  // One Open: the time until the Open command returns and the event loop is idle with the panel
  // showing record 1, and the time until the log box holds every line.
  struct OpenTimes {
    std::vector<double> open;
    std::vector<double> logFilled;
  };
  auto openThroughWindow = [&](int tab) {
    OpenTimes times;
    window.panel()->setCurrentIndex(tarvik::MainWindow::kTabAdcs);
    for (int r = 0; r < kRuns; ++r) {
      window.frameLog()->clear();
      window.panel()->setCurrentIndex(tab);
      window.navigator()->setValue(1);
      SettleEvents();
      const auto t0 = Clock::now();
      window.MnuOpenKISSFile();
      // Out of sight the log waits, so the window is idle once the panel is painted; in sight the
      // Open ends here and the log's slices are further events.
      if (tab != tarvik::MainWindow::kTabDebug) SettleEvents();
      times.open.push_back(Ms(Clock::now() - t0));
      if (window.counterText() != "#1 / 8000") {
        std::fprintf(stderr, "the window did not show the capture (%s)\n", qPrintable(window.counterText()));
        std::exit(1);
      }
      // In sight the log fills in slices between events; out of sight when the debug tab is shown.
      if (tab != tarvik::MainWindow::kTabDebug) window.panel()->setCurrentIndex(tarvik::MainWindow::kTabDebug);
      while (window.frameLogPending()) QCoreApplication::processEvents();
      times.logFilled.push_back(Ms(Clock::now() - t0));
      if (window.frameLog()->document()->blockCount() != 32001) {
        std::fprintf(stderr, "the log box holds %d lines\n", window.frameLog()->document()->blockCount() - 1);
        std::exit(1);
      }
      window.panel()->setCurrentIndex(tarvik::MainWindow::kTabAdcs);
    }
    return times;
  };
  const OpenTimes windowAdcs = openThroughWindow(tarvik::MainWindow::kTabAdcs);
  const OpenTimes windowDebug = openThroughWindow(tarvik::MainWindow::kTabDebug);

  // Navigator steps: ShowRecord alone, and a scroll-bar step with the repaint it causes.
  window.panel()->setCurrentIndex(tarvik::MainWindow::kTabAdcs);
  SettleEvents();
  constexpr int kSteps = 400;
  auto t0 = Clock::now();
  for (int s = 0; s < kSteps; ++s) window.ShowRecord(1 + (s * 37) % 8000);
  const double showRecord = Ms(Clock::now() - t0) / kSteps;
  t0 = Clock::now();
  for (int s = 0; s < kSteps; ++s) {
    window.navigator()->setValue(1 + (s * 53) % 8000);
    QCoreApplication::processEvents();
  }
  const double stepPainted = Ms(Clock::now() - t0) / kSteps;

  std::printf("capture: 32000 telemetry frames, %zu bytes; frame log %zu bytes; %d runs each\n", bytes.size(), logBytes,
              kRuns);
  std::printf("%-46s %10s %10s\n", "", "median", "fastest");
  const double h = Median(headless), hMin = Min(headless);
  std::printf("%-46s %7.1f ms %7.1f ms\n", "headless decode with frame log", h, hMin);
  std::printf("%-46s %7.1f ms %7.1f ms\n", "the same log into a bare QTextDocument", Median(bareDocument),
              Min(bareDocument));
  for (const auto& [name, times] : {std::pair{"Open, ADCS tab in front", windowAdcs.open},
                                    std::pair{"Open, debug tab in front", windowDebug.open}}) {
    const double m = Median(times), f = Min(times);
    std::printf("%-46s %7.1f ms %7.1f ms   %5.1fx / %5.1fx headless (target <= 10x)\n", name, m, f, m / h, f / hMin);
  }
  for (const auto& [name, times] : {std::pair{"  then the debug tab shown, log filled", windowAdcs.logFilled},
                                    std::pair{"  log filled in slices after the Open", windowDebug.logFilled}}) {
    std::printf("%-46s %7.1f ms %7.1f ms   (from the start of the Open)\n", name, Median(times), Min(times));
  }
  std::printf("%-52s %9.3f ms  (target < 5 ms)\n", "navigator step: ShowRecord of 156 boxes", showRecord);
  std::printf("%-52s %9.3f ms\n", "navigator step: scroll bar, panel repainted", stepPainted);
  return 0;
}
