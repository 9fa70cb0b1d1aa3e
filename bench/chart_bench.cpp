// Building and painting the parameter chart at the window's chart size (681 x 289 pixels) for a
// full table of 8000 records, as three series (an X/Y/Z group) and as one, in bars and in lines,
// beside the decode of the same capture. Each chart is built afresh from the store and painted
// into a picture of the chart. Runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <QApplication>
#include <QPixmap>

#include "bench/full_capture.h"
#include "decode/capture_reader.h"
#include "decode/parameters.h"
#include "decode/telemetry_store.h"
#include "views/chart_adapter.h"
#include "views/parameter_chart.h"

namespace {

using namespace tarvik;

constexpr int kChartWidth = 681;
constexpr int kChartHeight = 289;

const std::vector<std::uint8_t>& Capture() { return bench::FullCapture(); }

// The store after reading the capture once.
const TelemetryStore& Store() {
  static const std::unique_ptr<TelemetryStore> kStore = [] {
    auto s = std::make_unique<TelemetryStore>();
    CaptureReader reader(*s);
    reader.BeginCapture("");
    reader.Feed(Capture());
    reader.EndCapture();
    return s;
  }();
  return *kStore;
}

// One Open of the capture, frame log on, as the window reads it.
void BM_DecodeCapture(benchmark::State& state) {
  const auto& bytes = Capture();
  auto store = std::make_unique<TelemetryStore>();
  CaptureReader reader(*store);
  std::size_t logBytes = 0;
  reader.setFrameLogSink([&logBytes](std::string_view lines) { logBytes += lines.size(); });
  for (auto _ : state) {
    store->ResetCounts();
    reader.BeginCapture("");
    reader.Feed(bytes);
    benchmark::DoNotOptimize(reader.EndCapture().telemetryFrames);
  }
  benchmark::DoNotOptimize(logBytes);
  state.counters["records"] = store->RecordCount(FrameType::Adcs);
}

// A chart shown at the window's chart size, laid out once.
std::unique_ptr<ParameterChart> ShownChart(bool bars) {
  auto chart = std::make_unique<ParameterChart>(Store());
  chart->resize(kChartWidth, kChartHeight);
  chart->show();
  chart->setBarChart(bars);
  chart->ChartParameter(5);
  chart->adapter().paintNow();
  return chart;
}

// Triple and Single chart on the record axis; TimeTriple charts the triple on the time axis with
// bounds that put about a tenth of the values in red.
enum class Kind { Triple, Single, TimeTriple };

void Draw(ParameterChart& chart, Kind kind) {
  if (kind == Kind::Single) {
    chart.ChartParameter(5);
    return;
  }
  chart.setTimeAxis(kind == Kind::TimeTriple);
  chart.ChartTriple(112, 113, 114);
  if (kind == Kind::TimeTriple) chart.setBounds(-500, -400, 400, 500);
}

// The chart widget of the window, reused: every iteration builds the chart from the store and
// paints it into a picture.
void BM_Chart(benchmark::State& state, Kind kind, bool bars) {
  auto chart = ShownChart(bars);
  for (auto _ : state) {
    Draw(*chart, kind);
    const QPixmap picture = chart->adapter().grabPixmap();
    benchmark::DoNotOptimize(picture.cacheKey());
  }
  state.counters["rows"] = chart->adapter().rowCount();
  state.counters["series"] = chart->adapter().columnCount();
}

// The same with the series' kind switched every time, so the plot's series are made anew.
void BM_ChartAlternating(benchmark::State& state, bool bars) {
  auto chart = ShownChart(bars);
  bool triple = true;
  for (auto _ : state) {
    Draw(*chart, triple ? Kind::Triple : Kind::Single);
    triple = !triple;
    const QPixmap picture = chart->adapter().grabPixmap();
    benchmark::DoNotOptimize(picture.cacheKey());
  }
}

// A new chart widget for every chart (the window does not do this; for comparison).
void BM_ChartNewWidget(benchmark::State& state, Kind kind, bool bars) {
  for (auto _ : state) {
    ParameterChart chart(Store());
    chart.resize(kChartWidth, kChartHeight);
    chart.show();
    chart.setBarChart(bars);
    Draw(chart, kind);
    const QPixmap picture = chart.adapter().grabPixmap();
    benchmark::DoNotOptimize(picture.cacheKey());
  }
}

BENCHMARK(BM_DecodeCapture)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Chart, triple_8000x3_bars, Kind::Triple, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Chart, triple_8000x3_lines, Kind::Triple, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Chart, single_8000x1_bars, Kind::Single, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Chart, time_triple_8000x3_bars_bounds, Kind::TimeTriple, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Chart, time_triple_8000x3_lines_bounds, Kind::TimeTriple, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Chart, single_8000x1_lines, Kind::Single, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChartAlternating, triple_single_bars, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChartAlternating, triple_single_lines, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChartNewWidget, triple_8000x3_bars, Kind::Triple, true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Store();  // decode once before timing the charts
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
