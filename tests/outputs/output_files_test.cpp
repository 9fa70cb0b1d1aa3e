// Output file names beside a capture, and whole-file writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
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
#include "outputs/read_files.h"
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
  // Only the last path component is cut, at its first dot, so "orbit.day2.kss" loses ".day2.kss".
  // Dots in folder names such as "v1.2", "caps.old" or "." are kept. A name with no dot simply
  // gets the extension appended. ".kss" keeps nothing before its dot and becomes ".tlm". Only '/'
  // separates folders.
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
  // Exactly one '/' joins folder and name, whether or not the folder ends in one. The capture's
  // own folder is dropped, and its name is cut as OutputPath cuts it.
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
  // Sorting keeps the comparisons independent of the order in which the directory is iterated.
  std::sort(n.begin(), n.end());
  return n;
}

TEST(WriteWholeFile, WritesTheBytesUnchangedAndLeavesNoOtherFile) {
  test::TempDir dir;
  // The length of 13 is given explicitly so the embedded NUL and the bytes after it are kept. CR
  // LF, 0xFF and 0xC0 show that no text conversion happens.
  const std::string bytes("a;b\r\n\0\xFF\xC0 end\n", 13);
  EXPECT_EQ(WriteWholeFile(dir / "out.csv", bytes), std::nullopt);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.csv"), bytes);
  // A single name in the folder means no temporary file stays behind after a successful write.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.csv"});
}

TEST(WriteWholeFile, ReplacesAnExistingFileWhole) {
  test::TempDir dir;
  // The 5000 old bytes are longer than the replacement, so any old byte left after "short\r\n"
  // would show in the comparison.
  test::WriteFileBytes(dir / "out.tlm", std::string(5000, 'x'));
  EXPECT_EQ(WriteWholeFile(dir / "out.tlm", "short\r\n"), std::nullopt);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.tlm"), "short\r\n");
  // An empty string leaves an empty file rather than the previous content.
  EXPECT_EQ(WriteWholeFile(dir / "out.tlm", ""), std::nullopt);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.tlm"), "");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.tlm"});
}

TEST(WriteWholeFile, AMissingFolderGivesAnError) {
  test::TempDir dir;
  const std::string path = (dir.path() / "no such folder" / "out.csv").string();
  const auto err = WriteWholeFile(path, "x");
  ASSERT_TRUE(err.has_value());
  // The error is the system's text for the failure, without the path.
  EXPECT_EQ(*err, "No such file or directory");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(Names(dir.path()).empty());
  // An empty path also fails; only the failure is checked here, not its text.
  EXPECT_TRUE(WriteWholeFile("", "x").has_value());
}

// A write stopped by the file-size limit (which stops root too), in a child process that has
// the signal's default action as a fresh program has: the write reports "File too large", the
// old file stays as it was and no partial file is left beside it.
TEST(WriteWholeFile, AWriteBeyondTheFileSizeLimitFailsAndKeepsTheOldFile) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "out.csv", "old csv");
  // The limit is set only in a child process, so the parent's own writes and checks are not
  // limited.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of SIGXFSZ ends the process. IgnoreFileSizeLimitSignal must override
    // that; otherwise the child dies by the signal, and WIFEXITED below reports it with the
    // signal's number.
    std::signal(SIGXFSZ, SIG_DFL);
    IgnoreFileSizeLimitSignal();
    rlimit small{};
    ::getrlimit(RLIMIT_FSIZE, &small);
    // Only the soft limit is lowered, and the hard limit read by getrlimit stays as it was. This
    // lets setrlimit succeed for any user.
    small.rlim_cur = 4096;
    // Exit codes: 3 when the limit cannot be set, 2 when the write gives any other result, and 0
    // for "File too large".
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(3);
    const auto err = WriteWholeFile(dir / "out.csv", std::string(100000, 'x'));
    ::_exit(err == std::optional<std::string>("File too large") ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.csv"), "old csv");
  // The old content and a single name show that the partial write of 100000 bytes left no file
  // anywhere.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.csv"});
}

/// Runs `write` in a child process as a user without privileges ("nobody" when the test runs as
/// root, which may write any file; else the test's own user) and returns what it returned.
std::optional<std::string> AsPlainUser(const std::function<std::optional<std::string>()>& write) {
  // The child's result cannot be returned across fork, so it is sent through the pipe: "ok" for no
  // error, or "!" followed by the error text.
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // The group is changed before the user, because once setuid drops root a later setgid would be
    // refused. A failed change exits with 3.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const std::optional<std::string> r = write();
    const std::string text = r ? "!" + *r : "ok";
    // The result is sent in one write whose count is not checked. The parent reads until end of
    // file.
    [[maybe_unused]] const auto n = ::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[256];
  // The parent closed its write end first, so the read sees end of file once the child's end
  // closes at exit.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A signal or any nonzero exit, including 3 from a failed privilege change, gives "the child
  // failed". No case expects that text, so the test then fails.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
  if (text == "ok") return std::nullopt;
  // The leading "!" is removed, leaving the error text as the writer returned it.
  return text.substr(1);
}

// Whether a file may be written is the file's own permission, as for a shell redirection: a
// file the user may not write is refused whatever its folder allows, and a file the user may
// write in a folder that takes no new file is written in place. As root (which may write
// anything) the writes run as "nobody"; a file of another user can only be made as root.
TEST(WriteWholeFile, TheFilesOwnPermissionDecides) {
  const bool root = ::geteuid() == 0;
  // As root, the files of User cases are given to uid 65534 and the writes run under it. Otherwise
  // the test's own uid is used.
  const uid_t plain = root ? 65534 : ::geteuid();
  const fs::perms open = fs::perms::all;
  const fs::perms readOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  const fs::perms readOnlyFile = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms ownersOnly =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  const fs::perms anyoneWrites = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
  // User: file and folder belong to the plain user. Other: the file keeps the test's owner, which
  // differs from the writer only when the test runs as root. Either: the owner does not matter,
  // because anyone may write the file.
  enum class Owner { User, Other, Either };  // of the file and its folder
  struct Case {
    const char* name;
    fs::perms folder;
    fs::perms file;
    Owner owner;
    bool link;           // written through a link in a writable folder
    const char* reason;  // nullptr: written
  };
  // The outcome follows the file's mode alone. A writable file is written in place even where the
  // folder takes no new entry, and an unwritable file is refused.
  const Case cases[] = {
      {"the user's own file of mode 0444", open, readOnlyFile, Owner::User, false, "Permission denied"},
      {"another user's file", open, ownersOnly, Owner::Other, false, "Permission denied"},
      {"a writable file in a folder that takes no new file", readOnlyFolder, anyoneWrites, Owner::Either, false,
       nullptr},
      {"the user's own file there", readOnlyFolder, ownersOnly, Owner::User, false, nullptr},
      {"a link to a writable file there", readOnlyFolder, anyoneWrites, Owner::Either, true, nullptr},
      {"a file there that the user may not write", readOnlyFolder, readOnlyFile, Owner::User, false,
       "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without root every file belongs to the writer, so an Other case cannot be built. It is
    // skipped with a printed note, and the loop goes on so the remaining cases still run.
    if (c.owner == Owner::Other && !root) {
      std::printf("[ SKIPPED  ] %s: only root can make a file of another user\n", c.name);
      continue;
    }
    test::TempDir dir;
    // The temporary folder is opened to everyone so the plain user can reach "sub" inside it.
    fs::permissions(dir.path(), open);
    const fs::path sub = dir.path() / "sub";
    fs::create_directory(sub);
    const fs::path file = sub / "out.tlm";
    test::WriteFileBytes(file, std::string(5000, 'o'));  // longer than what replaces it
    // Ownership changes before the modes are set. For User cases this makes both the file and its
    // folder belong to the uid the child runs as.
    if (root && c.owner == Owner::User) {
      ASSERT_EQ(::chown(file.c_str(), plain, plain), 0);
      ASSERT_EQ(::chown(sub.c_str(), plain, plain), 0);
    }
    fs::permissions(file, c.file);
    fs::permissions(sub, c.folder);
    // The link lives in the writable outer folder and points at the file inside "sub".
    if (c.link) fs::create_symlink(file, dir.path() / "link.tlm");
    // The file's identity is taken now, so the check after a successful write can show the same
    // file was written rather than a new one put in its place.
    const auto before = IdentityOf(file.string());
    const std::string target = c.link ? (dir.path() / "link.tlm").string() : file.string();
    const auto result = AsPlainUser([&] { return WriteWholeFile(target, "new report"); });
    // Owner permissions are given back to "sub" before the checks, so the test can list it and the
    // temporary folder can be removed.
    fs::permissions(sub, fs::perms::owner_all, fs::perm_options::add);
    if (c.reason) {
      EXPECT_EQ(result, std::optional<std::string>(c.reason));
      // A refused write must leave all 5000 old bytes.
      EXPECT_EQ(test::ReadFileBytes(file), std::string(5000, 'o'));
    } else {
      EXPECT_EQ(result, std::nullopt);
      EXPECT_EQ(test::ReadFileBytes(file), "new report");
      // The same identity shows the bytes went into the existing file. In a folder that takes no
      // new entry, that is the only way the write can succeed.
      EXPECT_EQ(IdentityOf(file.string()), before) << "written in place";
      if (c.link) {
        EXPECT_TRUE(fs::is_symlink(dir.path() / "link.tlm"));
      }
    }
    // "sub" still holds only the target, so no temporary file stays in it, whether the write
    // succeeded or was refused.
    EXPECT_EQ(Names(sub), std::vector<std::string>{"out.tlm"});
  }
}

// A folder the writer may not write to, and no file there yet: nothing is made.
TEST(WriteWholeFile, ANewFileInAnUnwritableFolderGivesAnError) {
  test::TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path sub = dir.path() / "ro";
  fs::create_directory(sub);
  // The folder allows reading and search but no writing, so no new entry can be made in it.
  fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  const auto result = AsPlainUser([&] { return WriteWholeFile((sub / "out.tlm").string(), "new report"); });
  // Write permission is given back before the checks so the folder can be removed afterwards.
  fs::permissions(sub, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(result, std::optional<std::string>("Permission denied"));
  // An empty folder shows the failed write left no partial or temporary file.
  EXPECT_TRUE(Names(sub).empty());
}

// What stands at the output's path, and where the bytes must arrive.
struct Target {
  // Each target fills either file or received: a file's bytes are read back, while a FIFO or pipe
  // hands its bytes to received.
  std::string path;                       // given to the writer
  fs::path file;                          // the file whose bytes are checked, if any
  std::function<std::string()> received;  // else: the bytes that came out at the other end
};

/// Reads a descriptor until its end in a thread of its own.
std::shared_ptr<std::future<std::string>> ReadToEnd(const std::function<int()>& open) {
  // The future is held in a shared_ptr because std::future cannot be copied, while the
  // std::function holding received must be copyable. Every copy then waits on the same reader.
  return std::make_shared<std::future<std::string>>(std::async(std::launch::async, [open] {
    // open also runs in the reader's thread, because opening a FIFO for reading blocks until a
    // writer opens it.
    const int fd = open();
    std::string got;
    char buf[4096];
    // A failed open (fd < 0) yields an empty string.
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0) ::close(fd);
    return got;
  }));
}

struct TargetCase {
  const char* name;
  Target (*make)(const fs::path&);
  // The kind is read with symlink_status, so a link must still be a link after the write.
  fs::file_type kindAfter;  // of the path given, not followed
};

constexpr TargetCase kTargetCases[] = {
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
       // The relative target is resolved from the link's own folder.
       fs::create_symlink("real/out.log", d / "out.log");
       return Target{(d / "out.log").string(), d / "real/out.log", {}};
     },
     fs::file_type::symlink},
    {"chain of relative links",
     [](const fs::path& d) {
       fs::create_directory(d / "a");
       test::WriteFileBytes(d / "target.csv", "old");
       // "../target.csv" is resolved from folder "a", and "a/second" from the top folder. Each
       // link in the chain has its own base, and both lead to target.csv.
       fs::create_symlink("../target.csv", d / "a/second");
       fs::create_symlink("a/second", d / "first");
       return Target{(d / "first").string(), d / "target.csv", {}};
     },
     fs::file_type::symlink},
    {"dangling link: the file it names is written",
     [](const fs::path& d) {
       // The link points at a name that does not exist yet. The write must create that file and
       // keep the link.
       fs::create_symlink(d / "named.tlm", d / "out.tlm");
       return Target{(d / "out.tlm").string(), d / "named.tlm", {}};
     },
     fs::file_type::symlink},
    {"FIFO with a reader",
     [](const fs::path& d) {
       const std::string fifo = (d / "fifo").string();
       ::mkfifo(fifo.c_str(), 0600);
       // The reader starts before the write, since a FIFO cannot be written to the end without
       // one.
       auto got = ReadToEnd([fifo] { return ::open(fifo.c_str(), O_RDONLY); });
       // received waits for the reader thread, which ends once the writer has closed its end of
       // the FIFO.
       return Target{fifo, {}, [got] { return got->get(); }};
     },
     fs::file_type::fifo},
    {"link to /dev/null",
     [](const fs::path& d) {
       fs::create_symlink("/dev/null", d / "null");
       // There is no file to read and no receiver here; the case checks only that the write
       // succeeds and the link stays.
       return Target{(d / "null").string(), {}, {}};
     },
     fs::file_type::symlink},
    {"/proc/self/fd/N of a pipe",
     [](const fs::path&) {
       int fds[2];
       EXPECT_EQ(::pipe(fds), 0);
       // The read end is already open, so the reader thread reads at once.
       auto got = ReadToEnd([r = fds[0]] { return r; });
       // The test's own write end is closed once the writer is done, so the reader sees the end.
       return Target{"/proc/self/fd/" + std::to_string(fds[1]), {}, [got, w = fds[1]] {
                       ::close(w);
                       // The test's write end is closed before waiting. Waiting first would block
                       // for ever, because the reader sees no end while any write end is open.
                       return got->get();
                     }};
     },
     fs::file_type::symlink},
    {"link to /dev/fd/N of a pipe, as /dev/stdout is",
     [](const fs::path& d) {
       int fds[2];
       EXPECT_EQ(::pipe(fds), 0);
       auto got = ReadToEnd([r = fds[0]] { return r; });
       // The link points at a descriptor of this process through /dev/fd.
       fs::create_symlink("/dev/fd/" + std::to_string(fds[1]), d / "stdout");
       return Target{(d / "stdout").string(), {}, [got, w = fds[1]] {
                       ::close(w);
                       return got->get();
                     }};
     },
     fs::file_type::symlink},
};

// PrintTo makes gtest show the case name in messages instead of the raw bytes of the struct.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class WriteTargets : public testing::TestWithParam<TargetCase> {};

TEST_P(WriteTargets, TheBytesArriveAndWhatStoodThereStays) {
  test::TempDir dir;
  const Target t = GetParam().make(dir.path());
  // The s suffix keeps the embedded NUL and the bytes after it.
  const std::string bytes = "line 1\r\nline 2\r\n\xFF\0end"s;
  EXPECT_EQ(WriteWholeFile(t.path, bytes), std::nullopt);
  // The path itself is examined without following it.
  EXPECT_EQ(fs::symlink_status(t.path).type(), GetParam().kindAfter);
  if (!t.file.empty()) {
    EXPECT_EQ(test::ReadFileBytes(t.file), bytes);
  }
  if (t.received) {
    EXPECT_EQ(t.received(), bytes);
  }
  // No temporary file from the writer stays in the folder.
  for (const std::string& n : Names(dir.path())) EXPECT_FALSE(n.starts_with(".tarvik-")) << n;
}

// gtest test names may hold only letters, digits and '_', so every other character of the case
// name becomes '_'.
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
  // Making a device node needs privilege; when mknod fails, the test is skipped.
  if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) GTEST_SKIP() << "no device node could be made";
  EXPECT_EQ(WriteWholeFile(node, "frame log"), std::nullopt);
  // fs::status follows the path, which is still a character device and has not been replaced by a
  // regular file.
  EXPECT_EQ(fs::status(node).type(), fs::file_type::character);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"null"});
}

// /dev/stdout when standard output is a file: the bytes go to the descriptor at its position,
// after what was written before, and the file is not replaced.
TEST(WriteWholeFile, TheProcesssOwnDescriptorIsWrittenAtItsPosition) {
  test::TempDir dir;
  const std::string file = dir / "stdout.txt";
  // The test opens its own descriptor, and /proc/self/fd/N then names that descriptor.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "before\n", 7), 7);
  const auto before = IdentityOf(file);
  // The bytes go in at the descriptor's current offset, after "before\n", instead of replacing the
  // file from its start.
  EXPECT_EQ(WriteWholeFile("/proc/self/fd/" + std::to_string(fd), "log\n"), std::nullopt);
  // The shared offset has moved past "log\n", so "after\n" lands after it.
  ASSERT_EQ(::write(fd, "after\n", 6), 6);
  ::close(fd);
  EXPECT_EQ(test::ReadFileBytes(file), "before\nlog\nafter\n");
  // The same identity shows the file was written through the descriptor, not replaced.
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
         // A link to a folder is followed and refused just like the folder itself.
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
         // addr was zeroed, and at most sizeof sun_path - 1 bytes are copied, so the path always
         // ends with a terminator.
         std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
         if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
           ADD_FAILURE() << "bind " << path << ": " << std::strerror(errno);
         ::close(s);
         // Once the socket is closed, its bound name stays behind as a socket file. Opening that
         // file gives "No such device or address".
         return path;
       },
       "No such device or address"},
      {"link loop",
       [](const fs::path& d) {
         // a and b point at each other, so resolving either never ends.
         fs::create_symlink("b", d / "a");
         fs::create_symlink("a", d / "b");
         return (d / "a").string();
       },
       "Too many levels of symbolic links"},
      {"dangling link into a missing folder",
       [](const fs::path& d) {
         // The link's target lies in a folder that does not exist, so, unlike the dangling link
         // written earlier, no file can be made for it.
         fs::create_symlink("missing/out.csv", d / "out.csv");
         return (d / "out.csv").string();
       },
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = c.make(dir.path());
    // The kind and the folder listing are taken before the write, so both can be shown unchanged
    // after it is refused.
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
    // The existing out.csv stays as it is until Commit, and replacesFile reports that a file is
    // already there.
    OutputFile f(dir / "out.csv");
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_TRUE(f.replacesFile());
    EXPECT_TRUE(f.Write("new "));
    // Moving keeps what was written so far, so "text" continues after "new " in the moved object.
    // f is not used again.
    OutputFile moved(std::move(f));
    EXPECT_TRUE(moved.Write("text"));
    // Without Commit the path still holds the old bytes, even after the pieces were written.
    EXPECT_EQ(test::ReadFileBytes(dir / "out.csv"), "old");
  }
  // Both objects were destroyed without Commit. The old file stays, and no other file is left.
  EXPECT_EQ(test::ReadFileBytes(dir / "out.csv"), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.csv"});

  OutputFile f(dir / "out.csv");
  EXPECT_TRUE(f.Write("new "));
  EXPECT_TRUE(f.Write("text"));
  // Commit returns no error and puts all the pieces, in order, at the path.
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
  // IdentityOf follows links, so a link and its target compare equal. Two separate files compare
  // unequal.
  EXPECT_EQ(IdentityOf(dir / "link"), IdentityOf(dir / "a"));
  EXPECT_NE(IdentityOf(dir / "b"), IdentityOf(dir / "a"));
  EXPECT_EQ(IdentityOf(dir / "missing"), std::nullopt);
}

TEST(WriteWholeFile, ANameNearTheLengthLimitAndTheOldPermissionsStay) {
  test::TempDir dir;
  // 250 'n' plus ".csv" makes a name of 254 characters, one under the 255 limit, and it is still
  // written.
  const std::string longName = dir / (std::string(250, 'n') + ".csv");  // 254 of 255 characters
  EXPECT_EQ(WriteWholeFile(longName, "x"), std::nullopt);
  EXPECT_EQ(test::ReadFileBytes(longName), "x");

  test::WriteFileBytes(dir / "shared.tlm", "old");
  // Mode 0660 is set on the old file; replacing its content must keep that mode.
  fs::permissions(dir / "shared.tlm",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
  EXPECT_EQ(WriteWholeFile(dir / "shared.tlm", "new"), std::nullopt);
  // The mode is masked with perms::all so that only permission bits are compared.
  EXPECT_EQ(fs::status(dir / "shared.tlm").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
}

// The window writes files only: what would hold it up (a FIFO without a reader) or is no place
// for a report (a device, a descriptor) is refused at once, with what it is.
TEST(WriteWholeFile, RegularFilesOnly) {
  struct Case {
    const char* name;
    std::function<std::string(const fs::path&)> make;  // the path given
    const char* reason;                                // nullptr: written
  };
  // The pipe is made outside the cases so the /proc/self/fd path names a live descriptor. Both
  // ends are closed after the loop.
  int pipeFds[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipeFds), 0);
  // With RegularFilesOnly, only a new path or a regular file is written. Anything else is refused
  // with its kind named, except that a folder gets the system's "Is a directory".
  const Case cases[] = {
      {"new path", [](const fs::path& d) { return (d / "new.tlm").string(); }, nullptr},
      {"regular file",
       [](const fs::path& d) {
         test::WriteFileBytes(d / "old.tlm", "old");
         return (d / "old.tlm").string();
       },
       nullptr},
      {"FIFO without a reader",
       [](const fs::path& d) {
         ::mkfifo((d / "fifo.tlm").c_str(), 0600);
         // No reader ever opens this FIFO, so a write that opened it would wait; the case expects
         // a refusal instead.
         return (d / "fifo.tlm").string();
       },
       "a FIFO, not a regular file"},
      {"link to /dev/null",
       [](const fs::path& d) {
         fs::create_symlink("/dev/null", d / "null.tlm");
         // The link is followed, and the reason names the kind of its target.
         return (d / "null.tlm").string();
       },
       "a character device, not a regular file"},
      {"/proc/self/fd/N of a pipe",
       [&pipeFds](const fs::path&) { return "/proc/self/fd/" + std::to_string(pipeFds[1]); },
       "a FIFO, not a regular file"},
      {"folder",
       [](const fs::path& d) {
         fs::create_directory(d / "dir.tlm");
         return (d / "dir.tlm").string();
       },
       "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = c.make(dir.path());
    // The write runs in its own thread, so a write stuck on the FIFO cannot hang the whole test.
    auto write = std::async(std::launch::async,
                            [path] { return WriteWholeFile(path, "report", OutputTargets::RegularFilesOnly); });
    if (write.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the write waits";
      // A non-blocking open for reading gives a stuck writer its reader. The thread can then end,
      // and wait() and the future's destructor return.
      const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);  // lets a stuck writer go
      write.wait();
      ::close(fd);
      continue;
    }
    const auto result = write.get();
    if (c.reason) {
      EXPECT_EQ(result, std::optional<std::string>(c.reason));
    } else {
      EXPECT_EQ(result, std::nullopt);
      EXPECT_EQ(test::ReadFileBytes(path), "report");
    }
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// Publish puts a file in its place before it is complete (a recording that grows there): the
// bytes so far stand at the path, later ones follow. A file that turned up meanwhile at a new
// path is not replaced.
TEST(OutputFile, PublishPutsTheFileInPlaceBeforeItIsComplete) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "old.kss", "old");
  // Both a new path and an existing file go through the same Publish, Write, Sync and Commit
  // sequence.
  for (const char* name : {"new.kss", "old.kss"}) {
    SCOPED_TRACE(name);
    OutputFile f(dir / name);
    ASSERT_TRUE(f.ok());
    EXPECT_TRUE(f.Write("first "));
    // Publish puts the bytes written so far at the path, even though the file is not complete.
    EXPECT_EQ(f.Publish(), std::nullopt);
    EXPECT_EQ(test::ReadFileBytes(dir / name), "first ");
    EXPECT_TRUE(f.Write("second"));
    // After Publish, later writes reach the file already at the path; Sync makes them readable
    // there.
    EXPECT_EQ(f.Sync(), std::nullopt);
    EXPECT_EQ(test::ReadFileBytes(dir / name), "first second");
    // Commit after Publish changes nothing in the content.
    EXPECT_EQ(f.Commit(), std::nullopt);
    EXPECT_EQ(test::ReadFileBytes(dir / name), "first second");
  }
  // Only the two targets exist, so no temporary file stays after Commit.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"new.kss", "old.kss"}));

  OutputFile late(dir / "late.kss");
  // The path was empty when late was created, and a file appears there before Publish.
  test::WriteFileBytes(dir / "late.kss", "made meanwhile");
  late.Write("recording");
  // Publish and Commit both refuse with "File exists" and keep the file that appeared meanwhile.
  EXPECT_EQ(late.Publish(), std::optional<std::string>("File exists"));
  EXPECT_EQ(late.Commit(), std::optional<std::string>("File exists"));
  EXPECT_EQ(test::ReadFileBytes(dir / "late.kss"), "made meanwhile");
  // Only three names remain, so late's own pending bytes left no file behind.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"late.kss", "new.kss", "old.kss"}));
}

// The recording and the outputs of a run are compared before the recording exists.
TEST(SameTarget, ByFileOnceThereAndByPathBefore) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "ex");
  fs::create_symlink("ex", dir.path() / "exlink");
  fs::create_symlink("ex/r.kss", dir.path() / "r-link.kss");
  const std::string d = dir.path().string();
  // Before r.kss exists, paths are compared by path: doubled slashes, "." and "..", and links in a
  // folder or at the last component all resolve to the same target.
  EXPECT_TRUE(SameTarget(d + "/ex/r.kss", d + "/ex//r.kss"));
  EXPECT_TRUE(SameTarget(d + "/ex/r.kss", d + "/ex/../ex/./r.kss"));
  EXPECT_TRUE(SameTarget(d + "/ex/r.kss", d + "/exlink/r.kss"));
  EXPECT_TRUE(SameTarget(d + "/ex/r.kss", d + "/r-link.kss"));
  EXPECT_FALSE(SameTarget(d + "/ex/r.kss", d + "/ex/r.csv"));
  // Once r.kss exists, files are compared, so a hard link under another name matches the link to
  // the original.
  test::WriteFileBytes(dir.path() / "ex/r.kss", "recording");
  fs::create_hard_link(dir.path() / "ex/r.kss", dir.path() / "hard.kss");
  EXPECT_TRUE(SameTarget(d + "/hard.kss", d + "/r-link.kss"));
  // other.kss does not exist, so it differs from the existing r.kss.
  EXPECT_FALSE(SameTarget(d + "/ex/r.kss", d + "/ex/other.kss"));
  // RegularFileAt follows links, and it is false for a folder and for a missing path.
  EXPECT_TRUE(RegularFileAt(d + "/r-link.kss"));
  EXPECT_FALSE(RegularFileAt(d + "/ex"));
  EXPECT_FALSE(RegularFileAt(d + "/missing.kss"));
}

// The outputs of a run are opened past the files it reads, whatever names reach them.
TEST(ReadFiles, AnOutputOverAFileBeingReadIsRefusedAndNothingIsOpened) {
  test::TempDir dir;
  const std::string d = dir.path().string();
  test::WriteFileBytes(dir.path() / "pass.kss", "capture");
  fs::create_symlink("pass.kss", dir.path() / "link.kss");
  // The list holds one real capture path and one empty path.
  const ReadFiles reading({d + "/pass.kss", ""});
  struct Case {
    std::string path;
    bool refused;
  };
  // The capture is refused under its own name, through a link and through a path with "."; another
  // name and the folder itself are not refused.
  for (const Case& c : {Case{d + "/pass.kss", true}, Case{d + "/link.kss", true}, Case{d + "/./pass.kss", true},
                        Case{d + "/pass.csv", false}, Case{d, false}}) {
    SCOPED_TRACE(c.path);
    // The refusal text is the path as given, followed by the default wording.
    EXPECT_EQ(reading.Refusal(c.path),
              c.refused ? std::optional<std::string>(c.path + " is a capture being read; not written") : std::nullopt);
    // When Refusal applies, PreparedOutput::Open opens no file and its failure holds the same
    // text.
    const PreparedOutput p = PreparedOutput::Open(c.path, reading);
    if (c.refused) {
      EXPECT_FALSE(p.file.has_value());
      EXPECT_EQ(p.failure, c.path + " is a capture being read; not written");
    }
  }
  // A second constructor argument replaces the wording that follows the path.
  EXPECT_EQ(ReadFiles({d + "/m.db"}, "is the archive being read; not written").Refusal(d + "/m.db"),
            std::optional<std::string>(d + "/m.db is the archive being read; not written"));
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "pass.kss"), "capture");
  // The capture is untouched, and the opens in the loop left no new file in the folder.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"link.kss", "pass.kss"}));
}

TEST(WriteWholeFile, FailureText) {
  // The failure text is the path, then "could not be written: ", then the reason.
  EXPECT_EQ(WriteFailedText("/caps/orbit.csv", "Permission denied"),
            "/caps/orbit.csv could not be written: Permission denied");
}

}  // namespace
}  // namespace tarvik
