// Output file names beside a capture, and whole-file writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "outputs/file_writer.h"
#include "outputs/output_path.h"
#include "tests/support/temp_dir.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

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

// tarvik-decode --output-dir: the same file name in another folder.
TEST(OutputPathIn, TheNameBesideTheCaptureInTheFolder) {
  struct Case {
    const char* folder;
    const char* capture;
    const char* output;
  };
  const Case cases[] = {
      {"/out", "/caps/orbit12.kss", "/out/orbit12.csv"},
      {"/out/", "/caps/orbit12.kss", "/out/orbit12.csv"},
      {"out", "/data/v1.2/orbit.day2.kss", "out/orbit.csv"},
      {"out.d", "orbit", "out.d/orbit.csv"},
      {"/out", "./orbit.kss", "/out/orbit.csv"},
      {"/out", "/caps/.kss", "/out/.csv"},
  };
  for (const Case& c : cases) EXPECT_EQ(OutputPathIn(c.folder, c.capture, ".csv"), c.output) << c.capture;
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

// A write stopped by the file-size limit (which stops root too), in a child process that has
// the signal's default action as a fresh program has: the write reports "File too large", the
// old file stays as it was and no partial file is left beside it.
TEST(WriteWholeFile, AWriteBeyondTheFileSizeLimitFailsAndKeepsTheOldFile) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "out.csv", "old csv");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    IgnoreFileSizeLimitSignal();
    rlimit small{};
    ::getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 4096;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(3);
    const auto err = WriteWholeFile(dir / "out.csv", std::string(100000, 'x'));
    ::_exit(err == std::optional<std::string>("File too large") ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.csv"), "old csv");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.csv"});
}

// A folder the writer may not write to (root may write anywhere, so the write runs as
// "nobody" in a child process): the error is reported and the old file stays.
TEST(WriteWholeFile, AnUnwritableFolderGivesAnErrorAndKeepsTheOldFile) {
  test::TempDir dir;
  const fs::path sub = dir.path() / "ro";
  fs::create_directory(sub);
  test::WriteFileBytes(sub / "out.tlm", "old report");
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(sub, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  const uid_t nobody = ::geteuid() == 0 ? 65534 : ::geteuid();
  if (::geteuid() != 0) fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(3);
    const auto err = WriteWholeFile((sub / "out.tlm").string(), "new report");
    ::_exit(err == std::optional<std::string>("Permission denied") ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::permissions(sub, fs::perms::owner_all, fs::perm_options::add);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::ReadFileBytes(sub / "out.tlm"), "old report");
  EXPECT_EQ(Names(sub), std::vector<std::string>{"out.tlm"});
}

// What stands at the output's path, and where the bytes must arrive.
struct Target {
  std::string path;                       // given to the writer
  fs::path file;                          // the file whose bytes are checked, if any
  std::function<std::string()> received;  // else: the bytes that came out at the other end
};

/// Reads a descriptor until its end in a thread of its own.
std::shared_ptr<std::future<std::string>> ReadToEnd(std::function<int()> open) {
  return std::make_shared<std::future<std::string>>(std::async(std::launch::async, [open] {
    const int fd = open();
    std::string got;
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0) ::close(fd);
    return got;
  }));
}

struct TargetCase {
  const char* name;
  std::function<Target(const fs::path&)> make;
  fs::file_type kindAfter;  // of the path given, not followed
};

const TargetCase kTargetCases[] = {
    {"new path",
     [](const fs::path& d) {
       return Target{(d / "new.csv").string(), d / "new.csv", {}};
     },
     fs::file_type::regular},
    {"regular file",
     [](const fs::path& d) {
       test::WriteFileBytes(d / "old.csv", std::string(9000, 'o'));
       return Target{(d / "old.csv").string(), d / "old.csv", {}};
     },
     fs::file_type::regular},
    {"link to a file: the file is replaced, the link stays",
     [](const fs::path& d) {
       fs::create_directory(d / "real");
       test::WriteFileBytes(d / "real/out.log", "old log");
       fs::create_symlink("real/out.log", d / "out.log");
       return Target{(d / "out.log").string(), d / "real/out.log", {}};
     },
     fs::file_type::symlink},
    {"chain of relative links",
     [](const fs::path& d) {
       fs::create_directory(d / "a");
       test::WriteFileBytes(d / "target.csv", "old");
       fs::create_symlink("../target.csv", d / "a/second");
       fs::create_symlink("a/second", d / "first");
       return Target{(d / "first").string(), d / "target.csv", {}};
     },
     fs::file_type::symlink},
    {"dangling link: the file it names is written",
     [](const fs::path& d) {
       fs::create_symlink(d / "named.tlm", d / "out.tlm");
       return Target{(d / "out.tlm").string(), d / "named.tlm", {}};
     },
     fs::file_type::symlink},
    {"FIFO with a reader",
     [](const fs::path& d) {
       const std::string fifo = (d / "fifo").string();
       ::mkfifo(fifo.c_str(), 0600);
       auto got = ReadToEnd([fifo] { return ::open(fifo.c_str(), O_RDONLY); });
       return Target{fifo, {}, [got] { return got->get(); }};
     },
     fs::file_type::fifo},
    {"link to /dev/null",
     [](const fs::path& d) {
       fs::create_symlink("/dev/null", d / "null");
       return Target{(d / "null").string(), {}, {}};
     },
     fs::file_type::symlink},
    {"/proc/self/fd/N of a pipe",
     [](const fs::path&) {
       int fds[2];
       EXPECT_EQ(::pipe(fds), 0);
       auto got = ReadToEnd([r = fds[0]] { return r; });
       // The test's own write end is closed once the writer is done, so the reader sees the end.
       return Target{"/proc/self/fd/" + std::to_string(fds[1]), {}, [got, w = fds[1]] {
                       ::close(w);
                       return got->get();
                     }};
     },
     fs::file_type::symlink},
    {"link to /dev/fd/N of a pipe, as /dev/stdout is",
     [](const fs::path& d) {
       int fds[2];
       EXPECT_EQ(::pipe(fds), 0);
       auto got = ReadToEnd([r = fds[0]] { return r; });
       fs::create_symlink("/dev/fd/" + std::to_string(fds[1]), d / "stdout");
       return Target{(d / "stdout").string(), {}, [got, w = fds[1]] {
                       ::close(w);
                       return got->get();
                     }};
     },
     fs::file_type::symlink},
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class WriteTargets : public testing::TestWithParam<TargetCase> {};

TEST_P(WriteTargets, TheBytesArriveAndWhatStoodThereStays) {
  test::TempDir dir;
  const Target t = GetParam().make(dir.path());
  const std::string bytes = "line 1\r\nline 2\r\n\xFF\0end"s;
  EXPECT_EQ(WriteWholeFile(t.path, bytes), std::nullopt);
  EXPECT_EQ(fs::symlink_status(t.path).type(), GetParam().kindAfter);
  if (!t.file.empty()) {
    EXPECT_EQ(test::ReadFileBytes(t.file), bytes);
  }
  if (t.received) {
    EXPECT_EQ(t.received(), bytes);
  }
  for (const std::string& n : Names(dir.path())) EXPECT_FALSE(n.starts_with(".tarvik-")) << n;
}

INSTANTIATE_TEST_SUITE_P(Kinds, WriteTargets, testing::ValuesIn(kTargetCases), [](const auto& paramInfo) {
  std::string n = paramInfo.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// A device node stays a device; only root may make one, so it is skipped otherwise.
TEST(WriteWholeFile, ADeviceIsWrittenThroughAndStaysADevice) {
  test::TempDir dir;
  const std::string node = dir / "null";
  if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) GTEST_SKIP() << "no device node could be made";
  EXPECT_EQ(WriteWholeFile(node, "frame log"), std::nullopt);
  EXPECT_EQ(fs::status(node).type(), fs::file_type::character);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"null"});
}

// /dev/stdout when standard output is a file: the bytes go to the descriptor at its position,
// after what was written before, and the file is not replaced.
TEST(WriteWholeFile, TheProcesssOwnDescriptorIsWrittenAtItsPosition) {
  test::TempDir dir;
  const std::string file = dir / "stdout.txt";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "before\n", 7), 7);
  const auto before = IdentityOf(file);
  EXPECT_EQ(WriteWholeFile("/proc/self/fd/" + std::to_string(fd), "log\n"), std::nullopt);
  ASSERT_EQ(::write(fd, "after\n", 6), 6);
  ::close(fd);
  EXPECT_EQ(test::ReadFileBytes(file), "before\nlog\nafter\n");
  EXPECT_EQ(IdentityOf(file), before);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"stdout.txt"});
}

TEST(WriteWholeFile, WhatCannotBeWrittenGivesItsReasonAndStays) {
  struct Case {
    const char* name;
    std::function<std::string(const fs::path&)> make;  // the path given
    const char* reason;
  };
  const Case cases[] = {
      {"folder",
       [](const fs::path& d) {
         fs::create_directory(d / "out.csv");
         return (d / "out.csv").string();
       },
       "Is a directory"},
      {"link to a folder",
       [](const fs::path& d) {
         fs::create_directory(d / "folder");
         fs::create_directory_symlink("folder", d / "out.csv");
         return (d / "out.csv").string();
       },
       "Is a directory"},
      {"socket",
       [](const fs::path& d) {
         const std::string path = (d / "sock").string();
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
         ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
         ::close(s);
         return path;
       },
       "No such device or address"},
      {"link loop",
       [](const fs::path& d) {
         fs::create_symlink("b", d / "a");
         fs::create_symlink("a", d / "b");
         return (d / "a").string();
       },
       "Too many levels of symbolic links"},
      {"dangling link into a missing folder",
       [](const fs::path& d) {
         fs::create_symlink("missing/out.csv", d / "out.csv");
         return (d / "out.csv").string();
       },
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = c.make(dir.path());
    const auto kind = fs::symlink_status(path).type();
    const std::vector<std::string> before = Names(dir.path());
    EXPECT_EQ(WriteWholeFile(path, "x"), std::optional<std::string>(c.reason));
    EXPECT_EQ(fs::symlink_status(path).type(), kind);
    EXPECT_EQ(Names(dir.path()), before);
  }
}

TEST(OutputFile, WritesInPiecesAndAnUncommittedFileLeavesTheOldOne) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "out.csv", "old");
  {
    OutputFile f(dir / "out.csv");
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_TRUE(f.replacesFile());
    EXPECT_TRUE(f.Write("new "));
    OutputFile moved(std::move(f));
    EXPECT_TRUE(moved.Write("text"));
    EXPECT_EQ(test::ReadFileBytes(dir / "out.csv"), "old");
  }
  EXPECT_EQ(test::ReadFileBytes(dir / "out.csv"), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.csv"});

  OutputFile f(dir / "out.csv");
  EXPECT_TRUE(f.Write("new "));
  EXPECT_TRUE(f.Write("text"));
  EXPECT_EQ(f.Commit(), std::nullopt);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.csv"), "new text");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.csv"});
}

TEST(IdentityOf, FollowsLinksAndIsNothingForAMissingFile) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "a", "a");
  test::WriteFileBytes(dir / "b", "b");
  fs::create_symlink("a", dir / "link");
  ASSERT_TRUE(IdentityOf(dir / "a").has_value());
  EXPECT_EQ(IdentityOf(dir / "link"), IdentityOf(dir / "a"));
  EXPECT_NE(IdentityOf(dir / "b"), IdentityOf(dir / "a"));
  EXPECT_EQ(IdentityOf(dir / "missing"), std::nullopt);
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
