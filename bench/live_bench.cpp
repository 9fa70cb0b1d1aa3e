// tarvik-live-bench: tarvik-decode reading the 32,000-frame capture from a KISS server on the
// loopback interface (sending as fast as it can) beside the same tool reading the capture file.
// Both are whole runs of the tool, start-up included; the medians of five runs are compared.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/full_capture.h"
#include "tests/support/kiss_server.h"
#include "tools/capture_generator.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;

// Runs tarvik-decode with `args` in a child process and returns the wall time in milliseconds from
// before the fork until the child exits, so start-up is counted. A nonzero exit ends the whole
// benchmark with status 1.
double RunTool(const std::vector<std::string>& args) {
  std::vector<std::string> argStrings{TARVIK_DECODE_PATH};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.reserve(argStrings.size() + 1);
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    // The tool's output goes to /dev/null so that printing does not weigh on the timing. Status
    // 127 marks a child that could not redirect its output or start the tool.
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "error: tarvik-decode %s exited with %d\n", args.front().c_str(), WEXITSTATUS(status));
    std::exit(1);
  }
  return ms;
}

// Takes the element at size / 2 of the sorted copy; with kRuns = 5 that is the third of five
// values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const std::vector<std::uint8_t>& capture = tarvik::bench::FullCapture();
  // The process id in the directory name keeps runs apart; the directory is removed once all runs
  // are done.
  const auto dir = std::filesystem::temp_directory_path() / ("tarvik-live-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "pass.kss").string();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(capture.data(), 1, capture.size(), f);
    std::fclose(f);
  }
  const double mb = static_cast<double>(capture.size()) / 1e6;

  std::vector<double> fileMs, liveMs, recordMs;
  for (int i = 0; i < kRuns; ++i) fileMs.push_back(RunTool({path}));
  for (int i = 0; i < kRuns; ++i) {
    // Each live run gets a server of its own, which lives only for that pass of the loop and is
    // gone before the next run starts.
    tarvik::test::KissServer server({{capture, {}, std::chrono::microseconds(0)}});
    liveMs.push_back(RunTool({"--connect", "127.0.0.1:" + std::to_string(server.port())}));
  }
  for (int i = 0; i < kRuns; ++i) {
    tarvik::test::KissServer server({{capture, {}, std::chrono::microseconds(0)}});
    // Every recording run writes the same rec.kss inside the temporary directory.
    recordMs.push_back(RunTool({"--connect", "127.0.0.1:" + std::to_string(server.port()), "--record",
                                (dir / "rec.kss").string(), "--force"}));
  }
  std::filesystem::remove_all(dir);

  const double file = Median(fileMs), live = Median(liveMs), record = Median(recordMs);
  std::printf("capture: %.2f MB, 32,000 telemetry frames; medians of %d whole runs of tarvik-decode\n", mb, kRuns);
  // Megabytes divided by milliseconds, times 1e3, gives MB/s; for example, 20 MB in 40 ms is 500
  // MB/s.
  std::printf("%-40s %8.1f ms %8.0f MB/s\n", "file", file, mb / file * 1e3);
  std::printf("%-40s %8.1f ms %8.0f MB/s  %.2f of the file speed (target at least 0.5)\n", "--connect", live,
              mb / live * 1e3, file / live);
  std::printf("%-40s %8.1f ms %8.0f MB/s  %.2f of the file speed\n", "--connect --record", record, mb / record * 1e3,
              file / record);
  // The exit status is 0 only when the live read takes at most twice the file read's time. For
  // example, a file read of 40 ms and a live read of 80 ms give 0.5, which passes.
  return file / live >= 0.5 ? 0 : 1;
}
