// Live sessions of tarvik-decode against a KISS server on the loopback interface: the stream in
// pieces of every size, keep-alives, a server that closes or drops the link in the middle of a
// frame, the frame limit, the recording reopened, and the tool run as a process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/live_capture.h"
#include "cli/live_client.h"
#include "decode/capture_reader.h"
#include "decode/kiss.h"
#include "decode/telemetry_store.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/kiss_server.h"
#include "tests/support/temp_dir.h"
#include "tools/capture_generator.h"

namespace tarvik {
namespace {

using test::Bytes;
using test::KissServer;
using Session = KissServer::Session;
using namespace std::chrono_literals;

constexpr std::int64_t kT0 = 1772360100;

Bytes Generated(int each) { return gen::GenerateCapture(gen::Counts(each, each, each, each)); }

/// Telemetry frames without any timestamp frame, with FEND-only keep-alives between them.
Bytes UnstampedWithKeepAlives() {
  Bytes out{kFend, kFend};
  std::uint32_t rng = 3;
  int n = 0;
  for (FrameType t : {FrameType::EpsType0, FrameType::Camera, FrameType::Adcs, FrameType::EpsType1}) {
    gen::AppendKissFrame(out, gen::BuildTelemetryFrame(t, gen::PlausibleValues(t, n++, kT0, rng), {0xC0, 0xDB, 1, 2}));
    out.insert(out.end(), {kFend, kFend, kFend});
  }
  return out;
}

/// What the core makes of a capture, for comparing the live tables with the recording's.
struct Decoded {
  std::unique_ptr<TelemetryStore> store = std::make_unique<TelemetryStore>();
  std::unique_ptr<CaptureReader> reader;
  std::string log;
  CaptureIntegrity integrity;
  bool failed = false;

  Decoded() { Reset(); }
  Decoded(Decoded&&) = delete;

  /// Empty tables and a fresh reader (the tables are large: they are made once and reused).
  void Reset() {
    store->ResetCounts();
    reader = std::make_unique<CaptureReader>(*store);
    log.clear();
    reader->setFrameLogSink([this](std::string_view lines) { log.append(lines); });
  }
};

void Live(Decoded& d, std::uint16_t port, const std::string& record = {}, std::size_t frames = 0) {
  d.Reset();
  LiveOptions o;
  o.connect = "127.0.0.1:" + std::to_string(port);
  o.recordPath = record;
  o.frames = frames;
  const LiveResult r = RunLiveCapture(o, *d.reader, nullptr);
  d.integrity = r.integrity;
  d.failed = r.failed;
}

void FromFile(Decoded& d, const std::string& path) {
  d.Reset();
  d.integrity = d.reader->DecodeCaptureFile(path);
}

/// Same counts, reception times and values in all four tables, and the same log.
void ExpectSameTables(const Decoded& a, const Decoded& b) {
  for (const FrameKind& k : kFrameKinds) {
    ASSERT_EQ(a.store->RecordCount(k.type), b.store->RecordCount(k.type)) << k.name;
    for (int p = 1; p <= a.store->RecordCount(k.type); ++p) {
      const auto x = a.store->RecordAt(k.type, p);
      const auto y = b.store->RecordAt(k.type, p);
      ASSERT_EQ(x->rxTime.bytes(), y->rxTime.bytes()) << k.name << " " << p;
      ASSERT_TRUE(std::equal(x->values.begin(), x->values.end(), y->values.begin())) << k.name << " " << p;
    }
  }
  EXPECT_EQ(a.log, b.log);
}

TEST(HostPort, TheFormsOfAnAddress) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    const char* port;
  };
  const Case cases[] = {
      {"127.0.0.1:8001", true, "127.0.0.1", "8001"},
      {"localhost:8100", true, "localhost", "8100"},
      {"[::1]:8001", true, "::1", "8001"},
      {"tnc.local:1", true, "tnc.local", "1"},
      {"127.0.0.1", false, "", ""},
      {":8001", false, "", ""},
      {"host:0", false, "", ""},
      {"host:65536", false, "", ""},
      {"host:80a", false, "", ""},
      {"host:", false, "", ""},
      {"::1:8001", false, "", ""},
      {"[::1]8001", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto hp = ParseHostPort(c.text, error);
    ASSERT_EQ(hp.has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(hp->host, c.host);
    EXPECT_EQ(hp->port, c.port);
    EXPECT_EQ(hp->text(), c.text);
  }
}

TEST(LiveCapture, EveryCutOfTheStreamGivesWhatTheWholeStreamGives) {
  test::TempDir dir;
  const Bytes stream = UnstampedWithKeepAlives();
  Decoded live, file;
  for (std::size_t cut = 1; cut < stream.size(); cut += 1) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    KissServer server({{stream, {cut}, 1ms}});
    const std::string record = dir / ("cut-" + std::to_string(cut) + ".kss");
    Live(live, server.port(), record);
    EXPECT_FALSE(live.failed);
    EXPECT_EQ(live.integrity.telemetryFrames, 4u);
    EXPECT_EQ(live.integrity.trailingBytes, 0u);
    // Arrival times may differ between runs; each run agrees with its own recording.
    FromFile(file, record);
    ExpectSameTables(live, file);
    if (HasFatalFailure()) return;
  }
}

TEST(LiveCapture, EachByteInAPieceOfItsOwn) {
  test::TempDir dir;
  const Bytes stream = Generated(3);
  KissServer server({{stream, KissServer::EveryByte(stream.size()), 100us}});
  Decoded live, file;
  Live(live, server.port(), dir / "bytes.kss");
  EXPECT_FALSE(live.failed);
  // A stream that brings its own timestamp frames is recorded byte for byte.
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "bytes.kss"), std::string(stream.begin(), stream.end()));
  FromFile(file, dir / "bytes.kss");
  ExpectSameTables(live, file);
  EXPECT_EQ(live.integrity.telemetryFrames, 12u);
  EXPECT_EQ(live.integrity.timestampFrames, file.integrity.timestampFrames);
}

TEST(LiveCapture, TheServerClosingInAFrameLeavesTrailingBytesInTheRecording) {
  test::TempDir dir;
  Bytes stream = Generated(2);
  const std::size_t tail = 30;
  stream.resize(stream.size() - tail);  // the last frame is cut
  Decoded live, file;
  for (Session::End end : {Session::End::Close, Session::End::Reset}) {
    KissServer server({{stream, {stream.size() / 2}, 5ms, end}});
    const std::string record = dir / (end == Session::End::Close ? "closed.kss" : "reset.kss");
    Live(live, server.port(), record);
    EXPECT_EQ(live.failed, end == Session::End::Reset) << "a dropped link is an error, a closed one is not";
    EXPECT_EQ(test::ReadFileBytes(record), std::string(stream.begin(), stream.end()));
    FromFile(file, record);
    ExpectSameTables(live, file);
    EXPECT_EQ(live.integrity.telemetryFrames, 7u);
    EXPECT_GT(live.integrity.trailingBytes, 0u);
    EXPECT_EQ(live.integrity.trailingBytes, file.integrity.trailingBytes);
  }
}

TEST(LiveCapture, TheFrameLimitEndsTheSessionAndTheRecordingAtItsFrame) {
  test::TempDir dir;
  const Bytes stream = Generated(5);  // 20 telemetry frames, sent in one piece
  KissServer server({{stream, {}, 0us, Session::End::HoldOpen}});
  Decoded live, file;
  Live(live, server.port(), dir / "limit.kss", 7);
  EXPECT_FALSE(live.failed);
  EXPECT_EQ(live.integrity.telemetryFrames, 7u);
  FromFile(file, dir / "limit.kss");
  ExpectSameTables(live, file);
  EXPECT_EQ(file.integrity.trailingBytes, 0u);
  const std::string recorded = test::ReadFileBytes(dir.path() / "limit.kss");
  EXPECT_EQ(static_cast<std::uint8_t>(recorded.back()), kFend);
}

TEST(LiveCapture, ARefusedConnectionFailsAndStillWritesTheRecording) {
  test::TempDir dir;
  std::uint16_t port = 0;
  {
    KissServer gone({});
    port = gone.port();
  }  // nobody listens there any more
  Decoded live;
  Live(live, port, dir / "refused.kss");
  EXPECT_TRUE(live.failed);
  EXPECT_EQ(live.integrity.telemetryFrames, 0u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "refused.kss"));
}

TEST(LiveUsage, WhatCannotGoTogether) {
  struct Case {
    const char* name;
    LiveOptions live;
    bool captures;
    bool namedOutputs;
    bool ok;
  };
  const Case cases[] = {
      {"captures", {}, true, true, true},
      {"nothing at all", {}, false, false, false},
      {"live", {"127.0.0.1:8001", "", 0}, false, false, true},
      {"live with captures", {"127.0.0.1:8001", "", 0}, true, false, false},
      {"live, named outputs, no recording", {"127.0.0.1:8001", "", 0}, false, true, false},
      {"live, named outputs, recording", {"127.0.0.1:8001", "r.kss", 0}, false, true, true},
      {"bad address", {"8001", "", 0}, false, false, false},
      {"record without connect", {"", "r.kss", 0}, true, false, false},
      {"frames without connect", {"", "", 5}, true, false, false},
  };
  for (const Case& c : cases) {
    bool threw = false;
    try {
      CheckLiveUsage(c.live, c.captures, c.namedOutputs);
    } catch (const CLI::ParseError&) {
      threw = true;
    }
    EXPECT_EQ(!threw, c.ok) << c.name;
  }
}

// ---- the tool as a process ------------------------------------------------------------------

struct Process {
  pid_t pid = -1;
  int out = -1;  // read end of its standard output
  std::string errPath;
};

/// `fileSizeLimit` (bytes) sets the limit on the size of the files the tool writes (ulimit -f).
Process Start(const std::vector<std::string>& args, const std::string& dir, rlim_t fileSizeLimit = RLIM_INFINITY) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  Process p;
  p.errPath = dir + "/.stderr";
  std::vector<std::string> argStrings{TARVIK_DECODE_PATH};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  p.pid = ::fork();
  if (p.pid == 0) {
    std::vector<char*> argv;
    argv.reserve(argStrings.size() + 1);
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int err = ::open(p.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || ::dup2(pipeFds[1], 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = fileSizeLimit;
    if (fileSizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    ::close(pipeFds[0]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  p.out = pipeFds[0];
  return p;
}

/// Reads standard output until it holds `lines` lines or `limit` passes.
std::string ReadLines(const Process& p, std::size_t lines, std::chrono::milliseconds limit) {
  std::string text;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < lines &&
         std::chrono::steady_clock::now() < until) {
    pollfd fd{p.out, POLLIN, 0};
    if (::poll(&fd, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(p.out, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

/// Waits for the end, at most `limit`; the exit status (-2 when the tool had to be killed), with
/// the rest of standard output appended to `out`.
int FinishWithin(Process& p, std::string& out, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    if (::waitpid(p.pid, &status, WNOHANG) == p.pid) break;
    if (std::chrono::steady_clock::now() > until) {
      ::kill(p.pid, SIGKILL);
      ::waitpid(p.pid, &status, 0);
      ::close(p.out);
      return -2;
    }
    out += ReadLines(p, static_cast<std::size_t>(-1), 50ms);
  }
  out += ReadLines(p, static_cast<std::size_t>(-1), 100ms);
  ::close(p.out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The names in a folder that a write left behind: hidden temporary files.
std::vector<std::string> TemporaryFiles(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".tarvik-")) found.push_back(e.path().filename().string());
  return found;
}

/// Waits for the end; the exit status, with the rest of standard output appended to `out`.
int Finish(Process& p, std::string& out) {
  char buf[4096];
  ssize_t n;
  while ((n = ::read(p.out, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(p.out);
  int status = 0;
  ::waitpid(p.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LiveTool, LogLinesComeAsFramesArriveAndSigintEndsTheSessionNormally) {
  test::TempDir dir;
  const Bytes stream = Generated(1);  // 4 telemetry frames, then the server says nothing more
  KissServer server({{stream, {}, 0us, Session::End::HoldOpen}});
  Process p = Start(
      {"--connect", "127.0.0.1:" + std::to_string(server.port()), "--record", "pass.kss", "--log", "-", "--adcs-csv"},
      dir.path().string());
  std::string out = ReadLines(p, 4, 10s);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << "the lines come while the link is still open";
  ::kill(p.pid, SIGINT);
  EXPECT_EQ(Finish(p, out), 0);
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "pass.kss"), std::string(stream.begin(), stream.end()));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "pass.csv"));
  EXPECT_EQ(test::ReadFileBytes(dir.path() / ".stderr"), (dir / "pass.csv") + " has been written\n");
}

TEST(LiveTool, ARefusedConnectionExitsWithOneAndSaysWhy) {
  test::TempDir dir;
  std::uint16_t port = 0;
  {
    KissServer gone({});
    port = gone.port();
  }
  const std::string where = "127.0.0.1:" + std::to_string(port);
  Process p = Start({"--connect", where, "--record", "r.kss", "--json"}, dir.path().string());
  std::string out;
  EXPECT_EQ(Finish(p, out), 1);
  EXPECT_EQ(test::ReadFileBytes(dir.path() / ".stderr"), "error: " + where + ": Connection refused\n");
  EXPECT_NE(out.find("\"frames\": 0"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "r.kss"));
}

TEST(LiveTool, ASummaryAfterTheServerClosesAndBadUsageExitsWithTwo) {
  test::TempDir dir;
  KissServer server({{Generated(2), {}, 0us}});
  const std::string where = "127.0.0.1:" + std::to_string(server.port());
  Process p = Start({"--connect", where}, dir.path().string());
  std::string out;
  EXPECT_EQ(Finish(p, out), 0);
  EXPECT_EQ(out, "EPS Type 0: 2\nEPS Type 1: 2\nCamera: 2\nADCS: 2\nframes: 8\n");

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--connect", where, "x.kss"}, {"--connect", where, "--tlm", "1"}, {"--record", "r.kss", "x.kss"}}) {
    Process bad = Start(args, dir.path().string());
    std::string o;
    EXPECT_EQ(Finish(bad, o), 2) << args[0] << " " << args[2];
    EXPECT_EQ(o, "");
  }
}

// An existing file at the recording's path is primary data: refused without --force (nothing
// is read), and with it kept as it was until the first bytes arrive.
TEST(LiveTool, AnExistingFileAtTheRecordingsPath) {
  const Bytes stream = Generated(2);
  const std::string pass(stream.begin(), stream.end());
  const std::string old = "an earlier pass";
  struct Case {
    const char* name;
    bool force;
    bool serverListens;
    bool link;
    int exit;
    bool replaced;
  };
  const Case cases[] = {
      {"refused without --force", false, true, false, 2, false},
      {"--force, a refused connection", true, false, false, 1, false},
      {"--force, a pass arrives", true, true, false, 0, true},
      {"--force through a link, a pass arrives", true, true, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::WriteFileBytes(dir / "keep.kss", old);
    if (c.link) std::filesystem::create_symlink("keep.kss", dir.path() / "link.kss");
    std::optional<KissServer> server;
    std::uint16_t port = 0;
    if (c.serverListens) {
      server.emplace(std::vector<Session>{{stream, {}, 0us}});
      port = server->port();
    } else {
      KissServer gone({});
      port = gone.port();
    }
    const std::string where = "127.0.0.1:" + std::to_string(port);
    std::vector<std::string> args{"--connect", where, "--record", c.link ? "link.kss" : "keep.kss"};
    if (c.force) args.emplace_back("--force");
    Process p = Start(args, dir.path().string());
    std::string out;
    EXPECT_EQ(FinishWithin(p, out, 20s), c.exit);
    const std::string err = test::ReadFileBytes(dir.path() / ".stderr");
    if (!c.force) {
      EXPECT_EQ(err, "error: keep.kss exists already; a recording replaces a file only with --force\n");
      EXPECT_EQ(out, "");
      EXPECT_EQ(server->accepted(), 0) << "nothing is read";
    } else if (!c.serverListens) {
      EXPECT_EQ(err, "error: " + where + ": Connection refused\n");
    } else {
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(test::ReadFileBytes(dir.path() / "keep.kss"), c.replaced ? pass : old);
    if (c.link) {
      EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.kss"));
    }
    EXPECT_TRUE(TemporaryFiles(dir.path()).empty());
  }
}

// The live recording is a capture being read: an output that would go over it is refused as one
// over a capture file is, and the recording stays whole.
TEST(LiveTool, NoOutputOverTheRecording) {
  const Bytes stream = Generated(2);
  struct Case {
    std::vector<std::string> args;  // after --connect HOST:PORT
    std::string refused;            // as the error names it; relative to the folder
    bool absolute;
    std::size_t written;  // other outputs
  };
  const Case cases[] = {
      {{"--record", "r.csv", "--adcs-csv"}, "r.csv", true, 0},
      {{"--record", "r.kss", "--log", "r.kss"}, "r.kss", false, 0},
      {{"--record", "r.kss", "--log", "./sub/../r.kss", "--tlm", "1"}, "./sub/../r.kss", false, 1},
      {{"--record", "ex/adcs.csv", "--export", "ex"}, "ex/adcs.csv", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "ex");
    std::filesystem::create_directory(dir.path() / "sub");
    KissServer server({{stream, {}, 0us}});
    std::vector<std::string> args{"--connect", "127.0.0.1:" + std::to_string(server.port())};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Process p = Start(args, dir.path().string());
    std::string out;
    EXPECT_EQ(FinishWithin(p, out, 20s), 1);
    const std::string refused = c.absolute ? dir / c.refused : c.refused;
    EXPECT_EQ(test::ReadFileBytes(dir.path() / ".stderr"),
              "error: " + refused + " is a capture being read; not written\n");
    EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')), c.written) << out;
    EXPECT_EQ(test::ReadFileBytes(dir.path() / c.args[1]), std::string(stream.begin(), stream.end()));
  }
}

// A recording that cannot be written (a full disk, the file-size limit) is said at once, while
// the server still sends, and ends the session: the other outputs are then written and the exit
// status is 1. What could be written stays in the recording.
TEST(LiveTool, AFailedWriteOfTheRecordingIsSaidAtOnceAndEndsTheSession) {
  const Bytes stream = Generated(40);  // about 25 kB
  struct Case {
    const char* record;
    rlim_t fileSizeLimit;
    const char* reason;
    std::size_t recorded;  // bytes left in the recording (a file)
  };
  const Case cases[] = {
      {"/dev/full", RLIM_INFINITY, "No space left on device", 0},
      {"pass.kss", 8192, "File too large", 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    test::TempDir dir;
    // The server keeps the link open: only the failed write can end the session.
    KissServer server({{stream, {}, 0us, Session::End::HoldOpen}});
    Process p = Start(
        {"--connect", "127.0.0.1:" + std::to_string(server.port()), "--record", c.record, "--json", "--export", "ex"},
        dir.path().string(), c.fileSizeLimit);
    std::string out;
    ASSERT_EQ(FinishWithin(p, out, 20s), 1) << "the session ends by itself";
    const std::string err = test::ReadFileBytes(dir.path() / ".stderr");
    const std::string first =
        "error: " + std::string(c.record) + " could not be written: " + c.reason + "; the live session ends here\n";
    EXPECT_TRUE(err.starts_with(first)) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << "and the four tables are written:\n" << err;
    EXPECT_NE(out.find("\"frames\": "), std::string::npos) << out;
    if (c.recorded > 0) {
      EXPECT_EQ(test::ReadFileBytes(dir.path() / c.record), std::string(stream.begin(), stream.begin() + 8192));
      EXPECT_TRUE(TemporaryFiles(dir.path()).empty());
    }
  }
}

}  // namespace
}  // namespace tarvik
