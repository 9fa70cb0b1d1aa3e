// tarvik-mission-bench: the window's Mission view on a mission archive (made by
// bench/archive-bench.sh from the generated mission year). Runs on the offscreen platform unless
// another one is asked for (-platform or QT_QPA_PLATFORM).
//   tarvik-mission-bench ARCHIVE
//
// Open Archive: from File > Open Archive's choice until the Mission view is on show with its
// passes and the chart of one parameter (Battery Volt) over the whole archive painted, the
// event loop idle. The first run makes the Mission view; the others open the archive again into
// it. Target: at most 300 ms.
// Zoom step: one wheel step over the middle of the chart, until it is painted with the data of
// the new range read from the archive; in from the whole year to a few minutes, then out again.
// Target: at most 50 ms. A drag step (the chart moved by 20 pixels) is timed the same way.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include "archive/archive.h"
#include "bench/offscreen.h"
#include "decode/limits.h"
#include "views/archive_commands.h"
#include "views/main_window.h"
#include "views/mission_chart.h"
#include "views/mission_view.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::lround(q * static_cast<double>(v.size() - 1)))];
}

void SettleEvents() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

void Print(const char* what, const std::vector<double>& ms, const char* target) {
  std::printf("%-52s median %7.2f ms, 90th percentile %7.2f ms, slowest %7.2f ms (%zu)%s\n", what, Quantile(ms, 0.5),
              Quantile(ms, 0.9), *std::max_element(ms.begin(), ms.end()), ms.size(), target);
}

int Run(int argc, char** argv) {
  tarvik::bench::UseOffscreenUnlessAsked(argc, argv);
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: tarvik-mission-bench ARCHIVE\n");
    return 2;
  }
  const QString archive = tarvik::FullArchiveLocation(args[1]);  // a path made absolute, a URI as given
  const std::optional<int> batteryVolt = tarvik::ParameterOfLimitsKey(tarvik::FrameType::EpsType0, "Battery Volt");
  if (!batteryVolt) {
    std::fprintf(stderr, "error: no parameter Battery Volt\n");
    return 1;
  }

  tarvik::MainWindow window;
  auto* commands = new tarvik::ArchiveCommands(window);
  window.show();
  window.SelectParameter(*batteryVolt);
  SettleEvents();

  // The engine's part alone: open, extent, passes, stations, 1000 buckets.
  std::vector<double> engine;
  for (int r = 0; r < 9; ++r) {
    const auto t0 = Clock::now();
    std::unique_ptr<tarvik::Archive> a = tarvik::OpenArchive(archive.toStdString(), tarvik::ArchiveMode::Read);
    const tarvik::ArchiveOverview o = a->Overview();
    tarvik::SeriesQuery q;
    q.parameters = {*batteryVolt};
    const tarvik::BucketSeries s = a->Buckets(q, 1000);
    engine.push_back(Ms(Clock::now() - t0));
    if (o.passes.empty() || s.buckets.empty()) return 1;
  }

  std::vector<double> open;
  double first = 0;
  std::size_t passes = 0, frames = 0;
  for (int r = 0; r < 10; ++r) {
    const auto t0 = Clock::now();
    if (!commands->OpenArchiveFile(archive)) {
      std::fprintf(stderr, "%s\n", qPrintable(window.statusText()));
      return 1;
    }
    SettleEvents();  // the view laid out and shown, the chart's data read and painted
    const double ms = Ms(Clock::now() - t0);
    if (r == 0)
      first = ms;
    else
      open.push_back(ms);
    passes = commands->missionView()->passes().size();
    frames = commands->missionView()->chart()->framesOnShow();
  }
  tarvik::MissionChart* chart = commands->missionView()->chart();
  const std::optional<tarvik::TimeRange> extent = chart->extent();
  if (!extent || !chart->showsBand() || chart->framesOnShow() == 0) {
    std::fprintf(stderr, "the chart of the whole archive is no band\n");
    return 1;
  }
  QWidget* plot = chart->plotWidget();
  const QPointF middle(plot->width() / 2.0, plot->height() / 2.0);

  // Wheel steps in from the whole year to a few minutes, and out again.
  std::vector<double> zoom, zoomBand, zoomPoints;
  for (const int delta : {120, -120}) {
    for (int step = 0; step < 200; ++step) {
      const double span = chart->visibleTo() - chart->visibleFrom();
      if (delta > 0 && span < 300) break;
      if (delta < 0 && chart->framesOnShow() == frames) break;
      QWheelEvent wheel(middle, plot->mapToGlobal(middle), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      const auto t0 = Clock::now();
      QApplication::sendEvent(plot, &wheel);
      SettleEvents();  // the replot it asks for: the range's data read and painted
      const double ms = Ms(Clock::now() - t0);
      zoom.push_back(ms);
      (chart->showsBand() ? zoomBand : zoomPoints).push_back(ms);
    }
  }

  // Drag steps of 20 pixels over a tenth of the year.
  chart->ShowRange(extent->from + 0.45 * (extent->to - extent->from),
                   extent->from + 0.55 * (extent->to - extent->from));
  SettleEvents();
  std::vector<double> drag;
  QMouseEvent press(QEvent::MouseButtonPress, middle, plot->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(plot, &press);
  for (int step = 1; step <= 20; ++step) {
    const QPointF at = middle - QPointF(20.0 * step, 0);
    QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    const auto t0 = Clock::now();
    QApplication::sendEvent(plot, &move);
    SettleEvents();
    drag.push_back(Ms(Clock::now() - t0));
  }

  std::printf("archive: %s, %zu passes, Battery Volt over the whole archive: %zu frames\n", qPrintable(archive), passes,
              frames);
  std::printf("%-52s first %7.2f ms\n", "Open Archive, Mission view made, chart painted", first);
  Print("Open Archive again, chart painted", open, "  (target <= 300 ms)");
  Print("  of which the engine: open, passes, 1000 buckets", engine, "");
  Print("zoom step (wheel), redrawn", zoom, "  (target <= 50 ms)");
  if (!zoomBand.empty()) Print("  of them showing a band", zoomBand, "");
  if (!zoomPoints.empty()) Print("  of them showing points", zoomPoints, "");
  Print("drag step of 20 pixels, redrawn", drag, "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {  // an archive that cannot be read
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
