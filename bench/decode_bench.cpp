// Decoding throughput on a capture of 8000 frames of each kind, beside a memchr scan for FEND
// over the same bytes, the floor any cutter at FEND has to pay. The ratios to that scan are
// printed at the end. The capture is fed to the reader in blocks of 1 MiB, as a file is read.
//
// --busy-core runs a thread that keeps another core busy the whole time (a machine with other
// work on it: caches and memory bandwidth shared).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/full_capture.h"
#include "decode/capture_reader.h"
#include "decode/kiss.h"
#include "decode/telemetry_store.h"

namespace {

using namespace tarvik;

const std::vector<std::uint8_t>& Capture() { return bench::FullCapture(); }

void BM_MemchrScan(benchmark::State& state) {
  const auto& bytes = Capture();
  for (auto _ : state) {
    std::size_t fends = 0;
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (const void* hit = std::memchr(p, kFend, static_cast<std::size_t>(end - p))) {
      ++fends;
      p = static_cast<const std::uint8_t*>(hit) + 1;
    }
    benchmark::DoNotOptimize(fends);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

// One Open of the capture: counts reset, then every frame decoded into the store.
void Decode(benchmark::State& state, bool withLog) {
  const auto& bytes = Capture();
  auto store = std::make_unique<TelemetryStore>();
  CaptureReader reader(*store);
  // The log's sink only counts: what a caller does with the lines is not the decoder's cost.
  std::size_t logBytes = 0;
  if (withLog) reader.setFrameLogSink([&logBytes](std::string_view lines) { logBytes += lines.size(); });
  for (auto _ : state) {
    store->ResetCounts();
    logBytes = 0;
    reader.BeginCapture("");
    for (std::size_t at = 0; at < bytes.size(); at += CaptureReader::kReadBlockSize)
      reader.Feed(std::span(bytes).subspan(at, std::min(CaptureReader::kReadBlockSize, bytes.size() - at)));
    const CaptureIntegrity r = reader.EndCapture();
    benchmark::DoNotOptimize(r.telemetryFrames);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
  state.counters["records"] =
      static_cast<double>(store->RecordCount(FrameType::EpsType0) + store->RecordCount(FrameType::EpsType1) +
                          store->RecordCount(FrameType::Camera) + store->RecordCount(FrameType::Adcs));
  if (withLog) state.counters["log_MB"] = static_cast<double>(logBytes) / 1e6;
}

void BM_DecodeWithoutLog(benchmark::State& state) { Decode(state, false); }
void BM_DecodeWithLog(benchmark::State& state) { Decode(state, true); }

BENCHMARK(BM_MemchrScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeWithoutLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWithLog)->Unit(benchmark::kMillisecond);

/// The console report, and at its end each decoder's throughput as a multiple of the scan's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions the median stands for the family (other processes on the machine
      // disturb single runs); a single run stands for itself.
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      const auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end()) continue;
      const std::string name = run.run_name.function_name;
      if (aggregate || !fromMedian_[name]) {
        rates_[name] = rate->second.value;
        fromMedian_[name] = aggregate;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto scan = rates_.find("BM_MemchrScan");
    if (scan == rates_.end() || scan->second <= 0) return;
    std::FILE* out = stdout;
    std::fprintf(out, "\ncapture: %.2f MB, 8000 frames of each kind\n", static_cast<double>(Capture().size()) / 1e6);
    std::fprintf(out, "%-24s %10.1f MB/s\n", "memchr scan for FEND", scan->second / 1e6);
    struct Target {
      const char* name;
      const char* label;
      double within;
    };
    for (const Target& t : {Target{"BM_DecodeWithoutLog", "decode without the log", 5},
                            Target{"BM_DecodeWithLog", "decode with the log", 15}}) {
      const auto it = rates_.find(t.name);
      if (it == rates_.end() || it->second <= 0) continue;
      const double ratio = scan->second / it->second;
      std::fprintf(out, "%-24s %10.1f MB/s  %5.2fx slower than the scan (target: within %gx) %s\n", t.label,
                   it->second / 1e6, ratio, t.within, ratio <= t.within ? "met" : "MISSED");
    }
    std::fflush(out);
  }

 private:
  std::map<std::string, double> rates_;
  std::map<std::string, bool> fromMedian_;
};

bool HasFlag(int argc, char** argv, const char* prefix) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Another output format asked for: leave the reporting to the library.
  const bool ownReport = !HasFlag(argc, argv, "--benchmark_format");
  int options = benchmark::ConsoleReporter::OO_None;
  if (HasFlag(argc, argv, "--benchmark_counters_tabular=true")) options |= benchmark::ConsoleReporter::OO_Tabular;
  if (::isatty(STDOUT_FILENO)) options |= benchmark::ConsoleReporter::OO_Color;

  // Unless told otherwise: five runs of each, reported as mean, median and spread.
  std::vector<char*> args(argv, argv + argc);
  bool busyCore = false;
  for (auto it = args.begin() + 1; it != args.end();) {
    if (std::strcmp(*it, "--busy-core") == 0) {
      busyCore = true;
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  char repetitions[] = "--benchmark_repetitions=5";
  char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  if (!HasFlag(argc, argv, "--benchmark_repetitions")) {
    args.insert(args.begin() + 1, aggregatesOnly);
    args.insert(args.begin() + 1, repetitions);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);

  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  std::atomic<bool> stop{false};
  std::thread busy;
  if (busyCore) {
    // Walks a buffer larger than the caches, so that the load also shares memory bandwidth.
    busy = std::thread([&stop] {
      std::vector<std::uint64_t> buffer(std::size_t{16} << 20, 1);
      std::uint64_t sum = 0;
      while (!stop.load(std::memory_order_relaxed))
        for (std::size_t i = 0; i < buffer.size(); i += 8) sum += buffer[i]++;
      benchmark::DoNotOptimize(sum);
    });
    std::fprintf(stdout, "another core kept busy by a thread walking 128 MB\n");
  }
  if (ownReport) {
    RatioReporter reporter(static_cast<benchmark::ConsoleReporter::OutputOptions>(options));
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  stop = true;
  if (busy.joinable()) busy.join();
  benchmark::Shutdown();
  return 0;
}
