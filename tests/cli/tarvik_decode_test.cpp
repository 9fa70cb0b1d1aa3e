// Runs the built tarvik-decode as a process on generated captures and checks what it prints,
// what it writes and how it exits.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "decode/capture_reader.h"
#include "decode/kiss.h"
#include "decode/telemetry_store.h"
#include "outputs/table_csv.h"
#include "outputs/tlm_report.h"
#include "tests/support/tool_process.h"
#include "tools/capture_generator.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

using RunResult = test::ToolResult;

// The file-size limit (ulimit -f) of the runs whose larger outputs must not fit: 64 KiB.
constexpr rlim_t kSmallFileSizeLimit = rlim_t{64} * 1024;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

/// A fresh folder per test, with the captures and whatever the tool writes beside them.
class TarvikDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvik-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = fs::canonical(pattern);  // the tool sees the folder through getcwd()
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string At(std::string_view name) const { return (dir_ / name).string(); }

  std::string WriteCapture(std::string_view name, std::string_view bytes) const {
    WriteFile(At(name), bytes);
    return At(name);
  }
  std::string WriteCapture(std::string_view name, const gen::GeneratorOptions& o) const {
    return WriteCapture(name, AsText(gen::GenerateCapture(o)));
  }

  /// Runs the tool with `args` in the test folder. The locale variables of the test's own
  /// environment are removed; `env` adds its own ("LC_ALL=de_DE.UTF-8").
  RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::string& stdoutPath = {}) const {
    return test::RunTool(Tool(args, env, stdoutPath));
  }

  /// Starts the tool as Run does and returns at once; `fileSizeLimit` (bytes) sets the
  /// process's limit on the size of the files it writes (ulimit -f).
  pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const std::string& stdoutPath = {}, rlim_t fileSizeLimit = RLIM_INFINITY) const {
    return test::StartTool(Tool(args, env, stdoutPath, fileSizeLimit));
  }

  /// Waits for a tool started by Start and collects what it printed.
  RunResult Finish(pid_t pid, const std::string& stdoutPath = {}) const {
    return test::FinishTool(pid, Tool({}, {}, stdoutPath));
  }

  test::ToolRun Tool(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::string& stdoutPath, rlim_t fileSizeLimit = RLIM_INFINITY) const {
    return {TARVIK_DECODE_PATH, args, dir_, env, stdoutPath, fileSizeLimit};
  }

  /// The names in the test folder (for "nothing left behind").
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

/// What the core itself makes of captures read in the given order: the tool must agree.
struct CoreDecode {
  std::unique_ptr<TelemetryStore> store = std::make_unique<TelemetryStore>();
  CaptureReader reader{*store};
  std::string log;

  explicit CoreDecode(const std::vector<std::string>& pathsInOrder) {
    reader.setFrameLogSink([this](std::string_view lines) { log.append(lines); });
    for (const auto& p : pathsInOrder) reader.DecodeCaptureFile(p);
  }
};

using gen::Counts;

QJsonObject ParseJson(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << text;
  EXPECT_TRUE(doc.isObject());
  return doc.object();
}

TEST_F(TarvikDecodeTest, SummaryCountsTheRecordsOfAllCapturesTogether) {
  const std::string a = WriteCapture("a.kss", Counts(3, 2, 1, 4));
  const std::string b = WriteCapture("b.kss", Counts(1, 0, 5, 0));
  const RunResult r = Run({b, a});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "EPS Type 0: 4\nEPS Type 1: 2\nCamera: 6\nADCS: 4\nframes: 16\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(TarvikDecodeTest, CapturesAreReadInPathOrderWithoutRegardToCase) {
  // Each capture starts its timestamps a day later than the one before it in sorted order.
  const std::string a = WriteCapture("a.kss", Counts(1, 0, 0, 0, 1772360100));
  const std::string b = WriteCapture("B.kss", Counts(1, 0, 0, 0, 1772360100 + 86400));
  const std::string c = WriteCapture("c.kss", Counts(1, 0, 0, 0, 1772360100 + 2 * 86400));
  const RunResult r = Run({c, b, a, "--log", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, CoreDecode({a, b, c}).log);
  EXPECT_LT(r.out.find("2026-03-01 "), r.out.find("2026-03-02 "));
  EXPECT_LT(r.out.find("2026-03-02 "), r.out.find("2026-03-03 "));
}

TEST_F(TarvikDecodeTest, LogToStandardOutputPrintsOnlyTheLog) {
  const std::string a = WriteCapture("pass.kss", Counts(2, 3, 4, 5));
  const RunResult r = Run({"--log", "-", a});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, CoreDecode({a}).log);
  EXPECT_EQ(Count(r.out, "\r\n"), 14u);
  EXPECT_EQ(Count(r.out, "\n"), 14u);  // CR LF only, and no summary
}

// Every file option writes exactly what the core builds for the same captures, and names it
// on stdout.
TEST_F(TarvikDecodeTest, FileOutputsAreWhatTheCoreBuilds) {
  const std::string first = WriteCapture("day1.kss", Counts(5, 4, 3, 7));
  const std::string last = WriteCapture("day2.kss", Counts(2, 2, 2, 2, 1772460100));
  const CoreDecode core({first, last});
  struct Case {
    std::vector<std::string> args;
    std::string written;
    std::string expected;
  };
  const std::vector<Case> cases{
      {{"--adcs-csv"}, At("day2.csv"), BuildAdcsCsv(*core.store, ".")},
      {{"--tlm", "1"}, At("day2.tlm"), BuildTlmReport(PanelTextsForRecord(*core.store, 1, "."))},
      {{"--tlm", "6"}, At("day2.tlm"), BuildTlmReport(PanelTextsForRecord(*core.store, 6, "."))},
      {{"--tlm", "8000"}, At("day2.tlm"), BuildTlmReport(PanelTextsForRecord(*core.store, 8000, "."))},
      {{"--log", At("frames.log")}, At("frames.log"), core.log},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args = c.args;
    args.push_back(last);
    args.push_back(first);
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.written + " has been written\n");
    EXPECT_EQ(ReadFile(c.written), c.expected);
    fs::remove(c.written);
  }
}

TEST_F(TarvikDecodeTest, ExportCreatesTheFolderAndWritesOneCsvPerTable) {
  const std::string a = WriteCapture("pass.kss", Counts(6, 5, 4, 3));
  const CoreDecode core({a});
  const std::string exportDir = At("exports/pass-1");
  const RunResult r = Run({"--export", exportDir, a});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string status;
  for (const FrameKind& k : kFrameKinds) {
    const std::string file = exportDir + "/" + std::string(k.fileStem) + ".csv";
    status += file + " has been written\n";
    EXPECT_EQ(ReadFile(file), BuildTableCsv(*core.store, k.type, ".")) << file;
  }
  EXPECT_EQ(r.out, status);
  EXPECT_EQ(std::distance(fs::directory_iterator(exportDir), fs::directory_iterator()), 4);
}

// The output name is formed from the capture's full path: its folder whole, its file name up
// to the first "." of the name, and the extension; a name without "." gets the extension.
TEST_F(TarvikDecodeTest, OutputNamesFollowTheCapturePath) {
  WriteCapture("orbit", Counts(1, 1, 1, 1));
  WriteCapture("orbit.day2.kss", Counts(1, 1, 1, 1));
  fs::create_directory(At("sub.dir"));
  WriteCapture("sub.dir/pass.kss", Counts(1, 1, 1, 1));
  WriteCapture("sub.dir/pass.day2.kss", Counts(1, 1, 1, 1));
  struct Case {
    std::string capture;  // as given on the command line, relative to the test folder
    std::string csv;
  };
  const std::vector<Case> cases{
      {At("orbit"), At("orbit.csv")},
      {"orbit", At("orbit.csv")},
      {"./orbit.day2.kss", At("orbit.csv")},
      {"sub.dir/../orbit", At("orbit.csv")},
      {"sub.dir/pass.kss", At("sub.dir/pass.csv")},
      {At("sub.dir/pass.day2.kss"), At("sub.dir/pass.csv")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capture);
    const RunResult r = Run({"--adcs-csv", c.capture});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, c.csv + " has been written\n");
    EXPECT_TRUE(fs::is_regular_file(c.csv));
    fs::remove(c.csv);
  }
}

TEST_F(TarvikDecodeTest, JsonGivesTheCountsAndWhatEachCaptureHeld) {
  // A capture with a bit of everything that is not a stored telemetry frame.
  std::vector<std::uint8_t> odd = gen::GenerateCapture(Counts(1, 0, 0, 2));
  const std::vector<std::uint8_t> big(600, 0x41);
  gen::AppendKissFrame(odd, big);                                    // over 512 bytes
  for (std::uint8_t b : {0x00, 0xDB, 0x41, 0xC0}) odd.push_back(b);  // FESC before 0x41
  for (std::uint8_t b : {0x10, 0x20, 0x30}) odd.push_back(b);        // no closing FEND
  const std::string oddPath = WriteCapture("odd.kss", AsText(odd));
  const std::string fullPath = WriteCapture("full.kss", Counts(0, 0, 0, 8003));

  // --adcs-csv along with --json: the status line moves to stderr, stdout holds the JSON alone.
  const RunResult r = Run({"--json", "--adcs-csv", fullPath, oddPath});
  EXPECT_EQ(r.exitCode, 0);
  const QJsonObject j = ParseJson(r.out);
  EXPECT_EQ(j["eps_type_0"].toInt(), 1);
  EXPECT_EQ(j["eps_type_1"].toInt(), 0);
  EXPECT_EQ(j["camera"].toInt(), 0);
  EXPECT_EQ(j["adcs"].toInt(), 8000);
  EXPECT_EQ(j["frames"].toInt(), 8006);

  const QJsonArray integrity = j["integrity"].toArray();
  ASSERT_EQ(integrity.size(), 2);
  const QJsonObject full = integrity[0].toObject();  // "full.kss" sorts before "odd.kss"
  const QJsonObject oddInfo = integrity[1].toObject();
  EXPECT_EQ(full["path"].toString().toStdString(), fullPath);
  EXPECT_EQ(oddInfo["path"].toString().toStdString(), oddPath);
  EXPECT_TRUE(full["read_error"].isNull());
  EXPECT_EQ(full["telemetry_frames"].toInt(), 8003);
  EXPECT_EQ(full["not_stored"].toObject()["adcs"].toInt(), 3);
  EXPECT_EQ(full["trailing_bytes"].toInt(), 0);
  struct Field {
    const char* key;
    int expected;
  };
  for (const Field& f : {Field{"bytes", static_cast<int>(odd.size())}, Field{"telemetry_frames", 3},
                         Field{"timestamp_frames", 2}, Field{"unclassified_frames", 2}, Field{"oversize_frames", 1},
                         Field{"trailing_bytes", 3}, Field{"odd_escapes", 1}}) {
    EXPECT_EQ(oddInfo[f.key].toInt(), f.expected) << f.key;
  }
  for (const char* key : {"eps_type_0", "eps_type_1", "camera", "adcs"})
    EXPECT_EQ(oddInfo["not_stored"].toObject()[key].toInt(), key == std::string("adcs") ? 2 : 0) << key;

  EXPECT_EQ(r.err, "warning: " + fullPath + ": 3 ADCS frames not stored: the table holds 8000 records\n" +
                       "warning: " + oddPath + ": 3 bytes after the last FEND dropped: no FEND closes them\n" +
                       "warning: " + oddPath + ": 2 ADCS frames not stored: the table holds 8000 records\n" +
                       At("odd.csv") + " has been written\n");
}

TEST_F(TarvikDecodeTest, UnreadableCaptureFailsButTheOthersAreStillRead) {
  const std::string good = WriteCapture("good.kss", Counts(2, 2, 2, 2));
  fs::create_directory(At("folder.kss"));
  const RunResult r = Run({At("missing.kss"), good, "folder.kss"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "EPS Type 0: 2\nEPS Type 1: 2\nCamera: 2\nADCS: 2\nframes: 8\n");
  EXPECT_EQ(r.err, "error: folder.kss: Is a directory\nerror: " + At("missing.kss") + ": No such file or directory\n");

  const RunResult j = Run({"--json", "missing.kss"});
  EXPECT_EQ(j.exitCode, 1);
  EXPECT_EQ(ParseJson(j.out)["integrity"].toArray()[0].toObject()["read_error"].toString().toStdString(),
            "No such file or directory");
}

TEST_F(TarvikDecodeTest, BadUsageExitsWithTwo) {
  const std::string a = WriteCapture("pass.kss", Counts(1, 1, 1, 1));
  const std::vector<std::vector<std::string>> cases{
      {},                   // no capture
      {"--adcs-csv"},       // options but no capture
      {"--frobnicate", a},  // unknown option
      {"--tlm", "0", a},    // outside 1..8000
      {"--tlm", "8001", a},
      {"--tlm", "-3", a},
      {"--tlm", "1.5", a},  // not a whole number
      {"--tlm", "two", a},
      {"--tlm", "", a},
      {a, "--log"},                // option without its value
      {"--output-dir", "out", a},  // a folder for no CSV file or report
      // An empty path switches nothing off silently.
      {"--log", "", a},
      {"--log=", "--adcs-csv", a},
      {"--export", "", a},
      {"--limits", "", a},
      {"--output-dir", "", "--adcs-csv", a},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& s : args) shown += "[" + s + "] ";
    SCOPED_TRACE(shown);
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
    EXPECT_NE(r.err.find("usage: tarvik-decode [OPTIONS] CAPTURE..."), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(At("pass.tlm")));
  }
}

// A capture's name with bytes that are no printable text (ESC, a line end, a C1 control) reaches
// the terminal escaped, in errors and in the names of written files alike.
TEST_F(TarvikDecodeTest, NamesWithControlBytesAreShownEscaped) {
  const RunResult missing = Run({"a\x1b[2Jb.kss", "x\ny.kss"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err,
            "error: a\\x1b[2Jb.kss: No such file or directory\n"
            "error: x\\x0ay.kss: No such file or directory\n");

  WriteCapture("e\x1b]0;owned\x07.kss", Counts(1, 1, 1, 1));
  const RunResult written = Run({"--adcs-csv", "e\x1b]0;owned\x07.kss"});
  EXPECT_EQ(written.exitCode, 0) << written.err;
  EXPECT_EQ(written.out, At("e\\x1b]0;owned\\x07.csv") + " has been written\n");
  EXPECT_TRUE(fs::exists(At("e\x1b]0;owned\x07.csv")));
}

TEST_F(TarvikDecodeTest, HelpAndVersionExitWithZero) {
  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--adcs-csv", "--tlm", "--log", "--export", "--json", "--version", "CAPTURE"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(Run({"-h"}).out, help.out);

  const RunResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.starts_with("tarvik-decode ")) << version.out;
}

TEST_F(TarvikDecodeTest, OutputThatCannotBeWrittenFailsWithOne) {
  const std::string a = WriteCapture("pass.kss", Counts(1, 1, 1, 1));
  fs::create_directory(At("pass.csv"));  // a folder where the CSV file should go
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases{
      {{"--adcs-csv"}, "error: " + At("pass.csv") + " could not be written: Is a directory\n"},
      {{"--log", At("no/such/folder/frames.log")},
       "error: " + At("no/such/folder/frames.log") + " could not be written: No such file or directory\n"},
      {{"--export", a + "/out"}, "error: " + a + "/out: the folder could not be created: Not a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args = c.args;
    args.push_back(a);
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
  }

  // The other outputs of the same run are still written.
  const RunResult r = Run({"--adcs-csv", "--tlm", "1", a});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, At("pass.tlm") + " has been written\n");

  // A full standard output fails whatever was to be printed there.
  for (const auto& args : std::vector<std::vector<std::string>>{{a}, {"--log", "-", a}, {"--json", a}}) {
    SCOPED_TRACE(args.front());
    const RunResult full = Run(args, {}, "/dev/full");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_TRUE(full.err.starts_with("error: ")) << full.err;
  }
}

// A capture in a folder the user may not write to (root included): the CSV file and the report
// beside it fail with exit status 1; --output-dir puts them, under the same names, into a
// folder of the user's, made when missing.
TEST_F(TarvikDecodeTest, OutputDirTakesTheFilesOfACaptureInAFolderNotWritable) {
  fs::create_directory(At("ro"));
  const std::string capture = WriteCapture("ro/orbit.day2.kss", Counts(2, 1, 1, 3));
  const CoreDecode core({capture});
  const std::string csv = BuildAdcsCsv(*core.store, ".");
  const std::string tlm = BuildTlmReport(PanelTextsForRecord(*core.store, 2, "."));
  WriteFile(At("file"), "not a folder");
  fs::permissions(At("ro"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  struct Case {
    std::vector<std::string> options;
    int exitCode;
    std::string out;
    std::string err;
    std::string folder;  // where the two files are expected; empty: none written
  };
  const std::string refused = " could not be written: Permission denied\n";
  const std::string written = " has been written\n";
  const std::vector<Case> cases{
      {{}, 1, "", "error: " + At("ro/orbit.csv") + refused + "error: " + At("ro/orbit.tlm") + refused, ""},
      {{"--output-dir", "reports/day2"},
       0,
       "reports/day2/orbit.csv" + written + "reports/day2/orbit.tlm" + written,
       "",
       At("reports/day2")},
      {{"--output-dir", At("reports") + "/"},
       0,
       At("reports/orbit.csv") + written + At("reports/orbit.tlm") + written,
       "",
       At("reports")},
      {{"--output-dir", "file/sub"}, 1, "", "error: file/sub: the folder could not be created: Not a directory\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "beside the capture" : c.options.back());
    std::vector<std::string> args{"--adcs-csv", "--tlm", "2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(capture);
    test::ToolRun run = Tool(args, {}, {});
    run.withoutFileOverride = true;
    const RunResult r = test::RunTool(run);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    if (!c.folder.empty()) {
      EXPECT_EQ(ReadFile(fs::path(c.folder) / "orbit.csv"), csv);
      EXPECT_EQ(ReadFile(fs::path(c.folder) / "orbit.tlm"), tlm);
    }
  }
  fs::permissions(At("ro"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(Names(), (std::vector<std::string>{".stderr", ".stdout", "file", "reports", "ro"}));
  // Nothing was left beside the capture, no temporary file either.
  EXPECT_EQ(std::distance(fs::directory_iterator(At("ro")), fs::directory_iterator()), 1);
}

// What stands at an output's path is followed or written through, never replaced by a file:
// /dev/stdout reaches standard output, a link stays and the file it names gets the bytes.
TEST_F(TarvikDecodeTest, OutputsFollowLinksAndWriteThroughWhatIsNoFile) {
  const std::string a = WriteCapture("pass.kss", Counts(2, 1, 1, 3));
  const CoreDecode core({a});

  const RunResult r = Run({"--log", "/dev/stdout", a});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, core.log + "/dev/stdout has been written\n");

  fs::create_directory(At("real"));
  fs::create_symlink("real/frames.log", At("frames.log"));  // names a file not yet there
  WriteFile(At("real/pass.csv"), "old");
  fs::create_symlink("real/pass.csv", At("pass.csv"));
  fs::create_symlink("/dev/null", At("null.tlm"));
  const RunResult l = Run({"--log", "frames.log", "--adcs-csv", "--export", "exports", a});
  EXPECT_EQ(l.exitCode, 0) << l.err;
  EXPECT_TRUE(fs::is_symlink(At("frames.log")));
  EXPECT_TRUE(fs::is_symlink(At("pass.csv")));
  EXPECT_EQ(ReadFile(At("real/frames.log")), core.log);
  EXPECT_EQ(ReadFile(At("real/pass.csv")), BuildAdcsCsv(*core.store, "."));

  const RunResult n = Run({"--log", "null.tlm", a});
  EXPECT_EQ(n.exitCode, 0) << n.err;
  EXPECT_TRUE(fs::is_symlink(At("null.tlm")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_FALSE(e.path().filename().string().starts_with(".tarvik-")) << e.path();
}

// The file-size limit (ulimit -f) stops the write: the tool says so, exits with 1 and leaves
// no temporary file, instead of being ended by SIGXFSZ without a word.
TEST_F(TarvikDecodeTest, AWriteBeyondTheFileSizeLimitIsReported) {
  const std::string a = WriteCapture("pass.kss", Counts(0, 0, 0, 1000));
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = kSmallFileSizeLimit;
  const auto oldHandler = std::signal(SIGXFSZ, SIG_DFL);  // as a fresh shell hands it on
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const RunResult r = Run({"--adcs-csv", a});
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "error: " + At("pass.csv") + " could not be written: File too large\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".stderr", ".stdout", "pass.kss"}));
}

// The decimal separator comes from LC_ALL, else LC_NUMERIC, else LANG; a locale the program
// does not know gives ".".
TEST_F(TarvikDecodeTest, DecimalSeparatorFollowsTheLocaleVariables) {
  std::vector<double> eps0(39, 0.0), adcs(52, 0.0);
  eps0[23] = 235;  // Temp Board, divided by 10
  adcs[0] = 1.25;  // Ext Mag Temp, two decimals
  adcs[8] = 0.5;   // Magn #0
  std::vector<std::uint8_t> bytes{kFend};
  gen::AppendKissFrame(bytes, gen::BuildTimestampFrame("2026-03-01 10:15:00"));
  gen::AppendKissFrame(bytes, gen::BuildTelemetryFrame(FrameType::EpsType0, eps0));
  gen::AppendKissFrame(bytes, gen::BuildTelemetryFrame(FrameType::Adcs, adcs));
  const std::string a = WriteCapture("sep.kss", AsText(bytes));

  struct Case {
    std::vector<std::string> env;
    std::string sep;
  };
  const std::vector<Case> cases{
      {{}, "."},
      {{"LC_ALL=de_DE.UTF-8"}, ","},
      {{"LC_ALL=xx_QQ.UTF-8"}, "."},
      {{"LC_ALL=C"}, "."},
      {{"LC_NUMERIC=de_DE.UTF-8"}, ","},
      {{"LANG=de_DE.UTF-8"}, ","},
      {{"LC_ALL=en_US.UTF-8", "LC_NUMERIC=de_DE.UTF-8"}, "."},
      {{"LC_NUMERIC=fr_FR.UTF-8", "LANG=en_GB.UTF-8"}, ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? std::string("no locale variable") : c.env.front());
    const RunResult r = Run({"--adcs-csv", "--tlm", "1", a}, c.env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string report = ReadFile(At("sep.tlm"));
    EXPECT_NE(report.find("Temp Board        : 23" + c.sep + "5        C   \r\n"), std::string::npos);
    EXPECT_NE(report.find("Ext Mag Temp      : 1" + c.sep + "25        C   \r\n"), std::string::npos);
    const std::string csv = ReadFile(At("sep.csv"));
    EXPECT_NE(csv.find("\r\n2026-03-01 10:15:00;1" + c.sep + "25;0;0;0;0;0;0;0;0" + c.sep + "5;"), std::string::npos)
        << csv;
  }
}

// Whatever the bytes, the tool ends normally and accounts for them.
TEST_F(TarvikDecodeTest, OddCapturesNeverCrashTheTool) {
  std::string noise(20000, '\0');
  std::uint32_t s = 7;
  for (char& ch : noise) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    const std::uint32_t r = s % 16;
    ch = static_cast<char>(r == 0 ? 0xC0 : r == 1 ? 0xDB : r == 2 ? 0x09 : (s >> 8) & 0xFF);
  }
  const std::vector<std::pair<std::string, std::string>> captures{
      {"empty.kss", ""},
      {"fends.kss", std::string(3, '\xC0')},
      {"noframe.kss", "no frame end here"},
      {"escape-last.kss", std::string("\x00\x01\xDB\xC0", 4)},
      {"long-stamp.kss", "\x09" + std::string(700, '7') + "\xC0"},
      {"noise.kss", noise},
  };
  std::vector<std::string> args{"--json", "--log", At("frames.log"), "--tlm", "1", "--export", At("out")};
  for (const auto& [name, bytes] : captures) args.push_back(WriteCapture(name, bytes));
  const RunResult r = Run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ParseJson(r.out)["integrity"].toArray().size(), static_cast<int>(captures.size()));
}

// An output whose target is one of the captures of the run (the same file, by any name or
// link) is refused and the capture stays as it was; the other outputs are still written.
TEST_F(TarvikDecodeTest, OutputOverACaptureIsRefused) {
  const std::string bytes(AsText(gen::GenerateCapture(Counts(2, 2, 2, 2))));
  struct Case {
    std::string what;
    std::vector<std::string> args;  // the options; the captures follow
    std::vector<std::string> captures;
    std::string refused;  // the target named in the error
  };
  const std::vector<Case> cases{
      {"csv over the capture", {"--adcs-csv", "--tlm", "1"}, {"cap.csv"}, At("cap.csv")},
      {"report over the capture", {"--tlm", "1", "--adcs-csv"}, {"cap.tlm"}, At("cap.tlm")},
      {"csv over an earlier capture", {"--adcs-csv", "--tlm", "1"}, {"a.csv", "a.kss"}, At("a.csv")},
      {"log over the capture", {"--log", "a.kss", "--adcs-csv"}, {"a.kss"}, "a.kss"},
      {"log through a link", {"--log", At("link.log"), "--adcs-csv"}, {"a.kss"}, At("link.log")},
      {"log at a hard link", {"--log", "hard.log", "--adcs-csv"}, {"a.kss"}, "hard.log"},
      {"export file", {"--export", "exp"}, {"a.kss", "exp/adcs.csv"}, "exp/adcs.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directory(At("exp"));
    for (const std::string& name : c.captures) WriteCapture(name, bytes);
    fs::create_symlink(At("a.kss"), At("link.log"));
    if (fs::exists(At("a.kss"))) fs::create_hard_link(At("a.kss"), At("hard.log"));
    const std::vector<std::string> before = Names();

    std::vector<std::string> args = c.args;
    args.insert(args.end(), c.captures.begin(), c.captures.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "error: " + c.refused + " is a capture being read; not written\n");
    for (const std::string& name : c.captures) EXPECT_EQ(ReadFile(At(name)), bytes) << name;
    EXPECT_EQ(Count(r.out, " has been written\n"), c.args.front() == "--export" ? 3u : 1u) << r.out;
    EXPECT_EQ(r.out.find(c.refused + " has been written"), std::string::npos);
    // Nothing left beside the captures but the outputs that were written.
    for (const std::string& name : Names())
      EXPECT_TRUE(std::find(before.begin(), before.end(), name) != before.end() || name == ".stdout" ||
                  name == ".stderr" || r.out.find(At(name) + " has been written") != std::string::npos)
          << name;

    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
  }
}

// Any bytes in a capture's name give JSON that is valid UTF-8: a byte outside a valid UTF-8
// sequence is written as \u00XX, a valid sequence passes unchanged.
TEST_F(TarvikDecodeTest, JsonIsValidUtf8WhateverTheCaptureNames) {
  struct Case {
    std::string name;
    std::string inJson;  // how the name stands in the JSON text
    QString parsed;      // what a JSON parser reads from it
  };
  const std::vector<Case> cases{
      {"x\xF8\x88\x80.kss", R"(x\u00f8\u0088\u0080.kss)", QString::fromUtf16(u"x\u00F8\u0088\u0080.kss")},
      {"caf\xE9.kss", R"(caf\u00e9.kss)", QString::fromUtf16(u"caf\u00E9.kss")},
      {"\xED\xA0\x80.kss", R"(\u00ed\u00a0\u0080.kss)", QString::fromUtf16(u"\u00ED\u00A0\u0080.kss")},
      {"caf\xC3\xA9.kss", "caf\xC3\xA9.kss", QString::fromUtf16(u"caf\u00E9.kss")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inJson);
    WriteCapture(c.name, Counts(1, 0, 0, 0));
    const RunResult r = Run({"--json", c.name});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"path\": \"" + c.inJson + "\""), std::string::npos) << r.out;
    // Outside the valid name, the JSON text is plain ASCII.
    std::string rest = r.out;
    rest.erase(rest.find(c.inJson), c.inJson.size());
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
    EXPECT_EQ(ParseJson(r.out)["integrity"].toArray()[0].toObject()["path"].toString(), c.parsed);
    fs::remove(At(c.name));
  }
}

// A file that fails while it is written, or cannot be completed, is reported as an error and
// never announced; a regular file is not left half-written, nor is a temporary file left over.
TEST_F(TarvikDecodeTest, FailedWriteIsNeverAnnounced) {
  const std::string capture = WriteCapture("pass.kss", Counts(300, 300, 300, 300));
  struct Case {
    std::string what;
    std::vector<std::string> args;
    rlim_t fileSizeLimit;
    std::string target;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"log to a full device", {"--log", "/dev/full"}, RLIM_INFINITY, "/dev/full", "No space left on device"},
      {"log beyond the file-size limit",
       {"--log", At("frames.log")},
       kSmallFileSizeLimit,
       At("frames.log"),
       "File too large"},
      {"csv beyond the file-size limit", {"--adcs-csv"}, kSmallFileSizeLimit, At("pass.csv"), "File too large"},
      {"export beyond the file-size limit",
       {"--export", At("exp")},
       kSmallFileSizeLimit,
       At("exp/adcs.csv"),
       "File too large"},  // the three smaller tables fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back(capture);
    const RunResult r = Finish(Start(args, {}, {}, c.fileSizeLimit));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("error: " + c.target + " could not be written: " + c.reason + "\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find(c.target + " has been written"), std::string::npos) << r.out;
    if (c.target.starts_with(dir_.string())) {
      EXPECT_FALSE(fs::exists(c.target));
    }
    if (c.args.front() == "--export") {
      EXPECT_EQ(Names(), (std::vector<std::string>{".stderr", ".stdout", "exp", "pass.kss"}));
      std::vector<std::string> exported;
      for (const auto& e : fs::directory_iterator(At("exp"))) exported.push_back(e.path().filename().string());
      std::sort(exported.begin(), exported.end());
      EXPECT_EQ(exported, (std::vector<std::string>{"camera.csv", "eps-type-0.csv", "eps-type-1.csv"}));
      fs::remove_all(At("exp"));
    } else {
      EXPECT_EQ(Names(), (std::vector<std::string>{".stderr", ".stdout", "pass.kss"}));
    }
  }
}

// The export writes its tables side by side, yet says what became of each file in the tables'
// order: a file that could not be opened, one that failed while being written by the same
// thread as the three smaller tables, one that failed on the thread of its own (the ADCS table).
TEST_F(TarvikDecodeTest, ExportReportsEachFileInTableOrder) {
  const std::string capture = WriteCapture("pass.kss", Counts(1000, 10, 10, 1000));
  fs::create_directories(At("exp/eps-type-1.csv"));  // a folder where a file should go
  const RunResult r = Finish(Start({"--export", At("exp"), capture}, {}, {}, kSmallFileSizeLimit));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "error: " + At("exp/eps-type-0.csv") + " could not be written: File too large\n" +
                       "error: " + At("exp/eps-type-1.csv") + " could not be written: Is a directory\n" +
                       "error: " + At("exp/adcs.csv") + " could not be written: File too large\n");
  EXPECT_EQ(r.out, At("exp/camera.csv") + " has been written\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(At("exp"))) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"camera.csv", "eps-type-1.csv"}));
}

/// Writes all of `bytes` to `fd`.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

/// Reads from `fd` into `into` until it holds at least `size` bytes or the end comes; false
/// after 20 s without them.
bool ReadAtLeast(int fd, std::string& into, std::size_t size) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[65536];
  while (into.size() < size) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return n == 0 && into.size() >= size;
    into.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// The frame log reaches its file as the captures are read: the lines of a capture are there
// while the tool still waits for the next capture's bytes, and the lines of a capture arrive
// while that capture is still being read.
TEST_F(TarvikDecodeTest, FrameLogIsStreamedToItsFile) {
  const std::string first = WriteCapture("a.kss", Counts(20, 20, 20, 20));
  // Large enough that its first half fills more than one block of the reader.
  const std::string secondBytes(AsText(gen::GenerateCapture(Counts(5000, 5000, 5000, 5000, 1772460100))));
  const std::string secondCopy = WriteCapture("copy.kss", secondBytes);
  const std::string secondFifo = At("z.kss");  // read last
  const std::string logFifo = At("frames.log");
  ASSERT_EQ(::mkfifo(secondFifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(logFifo.c_str(), 0600), 0);
  const std::string firstLog = CoreDecode({first}).log;
  const std::string wholeLog = CoreDecode({first, secondCopy}).log;

  ::signal(SIGPIPE, SIG_IGN);  // a write to the capture's FIFO after a failure fails, no more
  const pid_t pid = Start({"--log", logFifo, secondFifo, first});
  const int log = ::open(logFifo.c_str(), O_RDONLY);
  ASSERT_GE(log, 0);
  std::string got;
  EXPECT_TRUE(ReadAtLeast(log, got, firstLog.size())) << "the first capture's lines did not come";
  EXPECT_TRUE(got == firstLog) << got.size() << " bytes of the first capture's " << firstLog.size();

  // The second capture: its first half, then the rest once its lines have been seen.
  std::promise<void> rest;
  std::thread writer([&, restComes = rest.get_future()]() mutable {
    const int fd = ::open(secondFifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::size_t half = secondBytes.size() / 2;
    if (WriteAll(fd, std::string_view(secondBytes).substr(0, half))) {
      restComes.wait();
      WriteAll(fd, std::string_view(secondBytes).substr(half));
    }
    ::close(fd);
  });
  // A quarter of the second capture's lines, while its second half is still to come.
  const bool streamed = ReadAtLeast(log, got, firstLog.size() + (wholeLog.size() - firstLog.size()) / 4);
  EXPECT_TRUE(streamed) << "no lines of the capture being read";
  if (!streamed) {
    ::kill(pid, SIGKILL);
    ::close(::open(secondFifo.c_str(), O_RDONLY | O_NONBLOCK));  // lets a waiting writer go on
  }
  rest.set_value();
  ReadAtLeast(log, got, wholeLog.size() + 1);  // to the end
  ::close(log);
  writer.join();

  const RunResult r = Finish(pid);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(got == wholeLog) << got.size() << " bytes of the log's " << wholeLog.size();
  EXPECT_EQ(r.out, logFifo + " has been written\n");
}

}  // namespace
}  // namespace tarvik
