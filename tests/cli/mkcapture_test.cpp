// Runs the built tarvik-mkcapture and counts the frames of each kind in what it wrote.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "decode/capture_reader.h"
#include "decode/telemetry_store.h"
#include "tests/support/temp_dir.h"

namespace tarvik {
namespace {

/// Exit status of tarvik-mkcapture with `args`, -1 when it did not exit normally.
int RunMkcapture(std::vector<std::string> args) {
  args.insert(args.begin(), TARVIK_MKCAPTURE_PATH);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::array<int, kFrameTypeCount> CountsIn(const std::string& capture) {
  auto store = std::make_unique<TelemetryStore>();
  store->ResetCounts();
  CaptureReader reader(*store);
  reader.DecodeCaptureFile(capture);
  std::array<int, kFrameTypeCount> n{};
  for (const FrameKind& k : kFrameKinds) n[static_cast<std::size_t>(k.type)] = store->RecordCount(k.type);
  return n;
}

// A count given for one kind wins over --each, before or after it on the command line.
TEST(Mkcapture, AnExplicitCountWinsOverEachInAnyOrder) {
  struct Case {
    std::vector<std::string> args;
    std::array<int, kFrameTypeCount> counts;  // EPS type 0, EPS type 1, Camera, ADCS
  };
  const Case cases[] = {
      {{"--each", "1", "--adcs", "20"}, {1, 1, 1, 20}},
      {{"--adcs", "20", "--each", "1"}, {1, 1, 1, 20}},
      {{"--eps0", "0", "--each", "3", "--camera", "5"}, {0, 3, 5, 3}},
      {{"--each", "2"}, {2, 2, 2, 2}},
      {{"--eps1", "4"}, {100, 4, 100, 100}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    const std::string out = dir / "c.kss";
    std::vector<std::string> args{"-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    ASSERT_EQ(RunMkcapture(args), 0);
    EXPECT_EQ(CountsIn(out), c.counts);
  }
}

}  // namespace
}  // namespace tarvik
