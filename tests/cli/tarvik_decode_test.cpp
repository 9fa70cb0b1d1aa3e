// Runs the built tarvik-decode as a process on generated captures and checks what it prints,
// what it writes and how it exits.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "decode/capture_reader.h"
#include "decode/kiss.h"
#include "decode/telemetry_store.h"
#include "outputs/adcs_csv.h"
#include "outputs/tlm_report.h"
#include "tools/capture_generator.h"

extern char** environ;

namespace tarvik {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exitCode = -1;  ///< -1: the process did not exit normally (killed by a signal)
  std::string out;
  std::string err;
};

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
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      if (v.starts_with("LC_ALL=") || v.starts_with("LC_NUMERIC=") || v.starts_with("LANG=") ||
          v.starts_with("LANGUAGE="))
        continue;
      envStrings.emplace_back(v);
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{TARVIK_DECODE_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const std::string outPath = stdoutPath.empty() ? (dir_ / ".stdout").string() : stdoutPath;
    const std::string errPath = (dir_ / ".stderr").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(127);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    RunResult r;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (stdoutPath.empty()) r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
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

// The output name is formed from the capture's full path: the part before its first "." and
// the extension; without any "." the extension is appended.
TEST_F(TarvikDecodeTest, OutputNamesFollowTheCapturePath) {
  WriteCapture("orbit", Counts(1, 1, 1, 1));
  WriteCapture("orbit.day2.kss", Counts(1, 1, 1, 1));
  fs::create_directory(At("sub.dir"));
  WriteCapture("sub.dir/pass.kss", Counts(1, 1, 1, 1));
  struct Case {
    std::string capture;  // as given on the command line, relative to the test folder
    std::string csv;
  };
  const std::vector<Case> cases{
      {At("orbit"), At("orbit.csv")},        {"orbit", At("orbit.csv")},          {"./orbit.day2.kss", At("orbit.csv")},
      {"sub.dir/../orbit", At("orbit.csv")}, {"sub.dir/pass.kss", At("sub.csv")},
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
      {a, "--log"},  // option without its value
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

}  // namespace
}  // namespace tarvik
