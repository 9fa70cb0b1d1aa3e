// Queries of a mission archive (made by bench/archive-bench.sh from the generated mission
// year): one parameter over the whole year in 1000 buckets, every frame of one pass for one
// parameter, and the window's first look (open the archive, its extent, 1000 buckets of one
// parameter). Usage: tarvik-archive-bench ARCHIVE [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "decode/limits.h"

namespace {

using namespace tarvik;

std::string& ArchivePath() {
  static std::string path;
  return path;
}

Archive& Shared() {
  static std::unique_ptr<Archive> a = OpenArchive(ArchivePath(), ArchiveMode::Read);
  return *a;
}

// The query of one parameter (std::invalid_argument when the tables have no such parameter).
SeriesQuery QueryOf(FrameType type, std::string_view key) {
  const std::optional<int> parameter = ParameterOfLimitsKey(type, key);
  if (!parameter) throw std::invalid_argument("no parameter " + std::string(key));
  SeriesQuery q;
  q.parameters = {*parameter};
  return q;
}

SeriesQuery BatteryVolt() { return QueryOf(FrameType::EpsType0, "Battery Volt"); }

// tarvik-archive series ARCHIVE "EPS Type 0/Battery Volt" --buckets 1000, without the printing.
void BM_YearIn1000Buckets(benchmark::State& state) {
  Archive& a = Shared();
  const SeriesQuery q = BatteryVolt();
  std::size_t frames = 0;
  for (auto _ : state) {
    const BucketSeries s = a.Buckets(q, 1000);
    frames = 0;
    for (const Bucket& b : s.buckets) frames += b.frames;
    benchmark::DoNotOptimize(frames);
  }
  state.counters["frames"] = static_cast<double>(frames);
}

// Every frame of one pass (the middle one of the year) for one parameter.
void BM_PassPoints(benchmark::State& state) {
  Archive& a = Shared();
  const std::vector<Pass> passes = a.Passes();
  const Pass& pass = passes[passes.size() / 2];
  SeriesQuery q = QueryOf(FrameType::Adcs, "Gyro Temp");
  q.range = TimeRange{pass.start, pass.end};
  std::size_t points = 0;
  for (auto _ : state) {
    points = 0;
    double sum = 0;
    a.ForEachPoint(q, [&](const SeriesPoint& p) {
      ++points;
      sum += p.values[0];
    });
    benchmark::DoNotOptimize(sum);
  }
  state.counters["points"] = static_cast<double>(points);
}

// What the window does first: open the archive, learn its extent, 1000 buckets of a parameter.
void BM_OpenAndYear(benchmark::State& state) {
  const SeriesQuery q = BatteryVolt();
  for (auto _ : state) {
    std::unique_ptr<Archive> a = OpenArchive(ArchivePath(), ArchiveMode::Read);
    SeriesQuery all = q;
    all.range = a->TimeExtent();
    const BucketSeries s = a->Buckets(all, 1000);
    benchmark::DoNotOptimize(s.buckets.data());
  }
}

// A zoom step of the window: a tenth of the year (five weeks) in 1000 buckets.
void BM_TenthOfYear(benchmark::State& state) {
  Archive& a = Shared();
  SeriesQuery q = BatteryVolt();
  const std::optional<TimeRange> extent = a.TimeExtent();
  if (!extent) {
    state.SkipWithError("the archive holds no dated frames");
    return;
  }
  const TimeRange all = *extent;
  const std::int64_t tenth = (all.to - all.from) / 10;
  q.range = TimeRange{all.from + 4 * tenth, all.from + 5 * tenth};
  for (auto _ : state) {
    const BucketSeries s = a.Buckets(q, 1000);
    benchmark::DoNotOptimize(s.buckets.data());
  }
}

BENCHMARK(BM_YearIn1000Buckets)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PassPoints)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenAndYear)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TenthOfYear)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarvik-archive-bench ARCHIVE [benchmark options]\n");
    return 2;
  }
  ArchivePath() = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
