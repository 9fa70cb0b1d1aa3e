// Output file names beside a capture, and whole-file writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "outputs/file_writer.h"
#include "outputs/output_path.h"
#include "tests/support/temp_dir.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// The folder stays whole; the file name is cut at its own first ".".
TEST(OutputPath, TextBeforeTheFirstDotOfTheFileName) {
  struct Case {
    const char* capture;
    const char* extension;
    const char* output;
  };
  const Case cases[] = {
      {"/caps/orbit12.kss", ".tlm", "/caps/orbit12.tlm"},
      {"/caps/orbit12.kss", ".csv", "/caps/orbit12.csv"},
      {"orbit.day2.kss", ".tlm", "orbit.tlm"},
      {"/caps/orbit.day2.kss", ".csv", "/caps/orbit.csv"},
      {"/data/v1.2/orbit.kss", ".tlm", "/data/v1.2/orbit.tlm"},
      {"/sat/pass.2/orbit.day2.kss", ".csv", "/sat/pass.2/orbit.csv"},
      {"/sat/pass.2/orbit", ".csv", "/sat/pass.2/orbit.csv"},
      {"./orbit.kss", ".csv", "./orbit.csv"},
      {"../caps.old/orbit.kss", ".csv", "../caps.old/orbit.csv"},
      {"orbit", ".csv", "orbit.csv"},
      {"/caps/orbit", ".tlm", "/caps/orbit.tlm"},
      {"orbit.", ".tlm", "orbit.tlm"},
      {"/caps/.kss", ".tlm", "/caps/.tlm"},
      {"C:\\caps\\orbit12.kss", ".tlm", "C:\\caps\\orbit12.tlm"},  // a backslash is no folder separator
  };
  for (const Case& c : cases) EXPECT_EQ(OutputPath(c.capture, c.extension), c.output) << c.capture;
}

// The names in a folder.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

TEST(WriteWholeFile, WritesTheBytesUnchangedAndLeavesNoOtherFile) {
  test::TempDir dir;
  const std::string bytes("a;b\r\n\0\xFF\xC0 end\n", 13);
  EXPECT_EQ(WriteWholeFile(dir / "out.csv", bytes), std::nullopt);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.csv"), bytes);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.csv"});
}

TEST(WriteWholeFile, ReplacesAnExistingFileWhole) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "out.tlm", std::string(5000, 'x'));
  EXPECT_EQ(WriteWholeFile(dir / "out.tlm", "short\r\n"), std::nullopt);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.tlm"), "short\r\n");
  EXPECT_EQ(WriteWholeFile(dir / "out.tlm", ""), std::nullopt);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.tlm"), "");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.tlm"});
}

TEST(WriteWholeFile, AMissingFolderGivesAnError) {
  test::TempDir dir;
  const std::string path = (dir.path() / "no such folder" / "out.csv").string();
  const auto err = WriteWholeFile(path, "x");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(*err, "No such file or directory");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(Names(dir.path()).empty());
  EXPECT_TRUE(WriteWholeFile("", "x").has_value());
}

TEST(WriteWholeFile, AFolderInTheTargetsPlaceGivesAnErrorAndStays) {
  test::TempDir dir;
  fs::create_directory(dir / "out.csv");
  test::WriteFileBytes(dir / "out.csv/inside", "kept");
  const auto err = WriteWholeFile(dir / "out.csv", "x");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(*err, "Is a directory");
  EXPECT_TRUE(fs::is_directory(dir / "out.csv"));
  EXPECT_EQ(test::ReadFileBytes(dir / "out.csv/inside"), "kept");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.csv"});
}

TEST(WriteWholeFile, AReadOnlyFolderGivesAnErrorAndKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop writes";
  test::TempDir dir;
  const fs::path sub = dir.path() / "ro";
  fs::create_directory(sub);
  test::WriteFileBytes(sub / "out.tlm", "old report");
  fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);
  const auto err = WriteWholeFile((sub / "out.tlm").string(), "new report");
  fs::permissions(sub, fs::perms::owner_all);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(*err, "Permission denied");
  EXPECT_EQ(test::ReadFileBytes(sub / "out.tlm"), "old report");
  EXPECT_EQ(Names(sub), std::vector<std::string>{"out.tlm"});
}

// A write that fails half-way (here: the file size limit, which stops root too) leaves the old
// file as it was and no partial file beside it.
TEST(WriteWholeFile, AWriteFailingHalfWayKeepsTheOldFile) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "out.csv", "old csv");
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto err = WriteWholeFile(dir / "out.csv", std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(*err, "File too large");
  EXPECT_EQ(test::ReadFileBytes(dir / "out.csv"), "old csv");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.csv"});
}

TEST(WriteWholeFile, ANameNearTheLengthLimitAndTheOldPermissionsStay) {
  test::TempDir dir;
  const std::string longName = dir / (std::string(250, 'n') + ".csv");  // 254 of 255 characters
  EXPECT_EQ(WriteWholeFile(longName, "x"), std::nullopt);
  EXPECT_EQ(test::ReadFileBytes(longName), "x");

  test::WriteFileBytes(dir / "shared.tlm", "old");
  fs::permissions(dir / "shared.tlm",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
  EXPECT_EQ(WriteWholeFile(dir / "shared.tlm", "new"), std::nullopt);
  EXPECT_EQ(fs::status(dir / "shared.tlm").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
}

TEST(WriteWholeFile, FailureText) {
  EXPECT_EQ(WriteFailedText("/caps/orbit.csv", "Permission denied"),
            "/caps/orbit.csv could not be written: Permission denied");
}

}  // namespace
}  // namespace tarvik
