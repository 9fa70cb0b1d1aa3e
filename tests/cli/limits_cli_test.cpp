// tarvik-decode --limits and --fail-on, run as a process on the sample capture: the violation
// lines, the JSON member, the exit status, and a refused limits file.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/frame_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

using RunResult = test::ToolResult;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LimitsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(TARVIK_SAMPLE_DIR) / "pass-2026-03-01.kss", dir_.path() / "pass.kss");
    fs::copy_file(fs::path(TARVIK_SAMPLE_DIR) / "limits.ini", dir_.path() / "limits.ini");
  }

  /// Runs the tool in the test folder with the locale variables of `env` only.
  RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const {
    return test::RunTool({TARVIK_DECODE_PATH, args, dir_.path(), env, {}, RLIM_INFINITY});
  }

  std::string WriteLimits(std::string_view text) const {
    WriteFileBytes(dir_ / "test.ini", text);
    return "test.ini";
  }

  test::TempDir dir_;
};

// What samples/limits.ini finds in the sample capture (29 values: 11 red, 18 yellow).
constexpr std::size_t kSampleViolations = 29;

TEST_F(LimitsCliTest, OneLinePerViolationInTableThenPositionOrder) {
  const RunResult r = Run({"--limits", "limits.ini", "pass.kss"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), kSampleViolations) << r.out;
  EXPECT_EQ(lines.front(), "EPS Type 0 #5 2026-03-01 10:15:40 | Battery Volt = 7404 mV | yellow: below 7405");
  EXPECT_EQ(lines.back(), "ADCS #100 2026-03-01 10:31:30 | Gyro Valid = False | red: expected True");
  const std::vector<std::string> expected{
      "EPS Type 0 #81 2026-03-01 10:28:20 | Battery Volt = 7557 mV | yellow: above 7556",
      "EPS Type 0 #96 2026-03-01 10:30:50 | Temp Board = 17.2 C | yellow: above 17",
      "EPS Type 0 #99 2026-03-01 10:31:20 | Curr Out #1 = 158 mA | red: above 155",
      "EPS Type 1 #97 2026-03-01 10:31:00 | Boot Cause #3 = 511 | red: above 510",
      "Camera #100 2026-03-01 10:31:30 | Curr Core = 175 mA | yellow: above 170",
      "ADCS #44 2026-03-01 10:22:10 | Gyro Temp = 24.36 C | yellow: above 24.35",
      "ADCS #62 2026-03-01 10:25:10 | SunSensor Valid = False | red: expected True",
  };
  for (const std::string& line : expected) EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;

  // Tables in the order EPS Type 0, EPS Type 1, Camera, ADCS; positions ascending in each; at
  // one position the parameters in their order (Curr Out #1 before Temp Board).
  const std::vector<std::string> tables{"EPS Type 0 #", "EPS Type 1 #", "Camera #", "ADCS #"};
  std::pair<std::size_t, int> previous{0, 0};
  for (const std::string& line : lines) {
    std::size_t t = 0;
    while (t < tables.size() && !line.starts_with(tables[t])) ++t;
    ASSERT_LT(t, tables.size()) << line;
    const std::pair<std::size_t, int> key{t, std::stoi(line.substr(tables[t].size()))};
    EXPECT_LE(previous, key) << line;
    previous = key;
  }
  const auto at96 = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("EPS Type 0 #96 "); });
  ASSERT_NE(at96, lines.end());
  EXPECT_NE(at96->find("Curr Out #1"), std::string::npos);
  EXPECT_NE((at96 + 1)->find("Temp Board"), std::string::npos);
}

TEST_F(LimitsCliTest, LinesFollowTheRegionalDecimalSeparator) {
  const RunResult r = Run({"--limits", "limits.ini", "pass.kss"}, {"LC_ALL=de_DE.UTF-8"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("ADCS #44 2026-03-01 10:22:10 | Gyro Temp = 24,36 C | yellow: above 24,35\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("| Temp Board = 17,2 C | yellow: above 17\n"), std::string::npos);
}

TEST_F(LimitsCliTest, JsonGainsTheViolations) {
  // The JSON takes "." whatever the locale.
  const RunResult r = Run({"--json", "--limits", "limits.ini", "pass.kss"}, {"LC_ALL=de_DE.UTF-8"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
  const QJsonObject json = doc.object();
  EXPECT_EQ(json["adcs"].toInt(), 100);
  EXPECT_TRUE(json["integrity"].isArray());
  const QJsonArray v = json["violations"].toArray();
  ASSERT_EQ(static_cast<std::size_t>(v.size()), kSampleViolations);
  const auto compact = [](const QJsonValue& o) {
    return QJsonDocument(o.toObject()).toJson(QJsonDocument::Compact).toStdString();
  };
  EXPECT_EQ(
      compact(v[0]),
      R"({"bound":"low","caption":"Battery Volt","level":"yellow","position":5,"table":"eps_type_0","value":"7404"})");
  EXPECT_EQ(compact(v[v.size() - 1]),
            R"({"bound":"state","caption":"Gyro Valid","level":"red","position":100,"table":"adcs","value":"False"})");
  bool sawGyroTemp = false;
  for (const QJsonValue o : v) {
    if (o["caption"].toString() == "Gyro Temp" && o["position"].toInt() == 44) {
      sawGyroTemp = true;
      EXPECT_EQ(o["value"].toString(), "24.36");
      EXPECT_EQ(o["bound"].toString(), "high");
    }
    if (o["caption"].toString().startsWith("Boot Cause")) {
      EXPECT_EQ(o["caption"].toString(), "Boot Cause #3");
    }
  }
  EXPECT_TRUE(sawGyroTemp);

  // The member is there, empty, when nothing breaks a limit.
  const RunResult none = Run({"--json", "--limits", WriteLimits("[ADCS]\nGyro Temp = -100, , , 100\n"), "pass.kss"});
  ASSERT_EQ(none.exitCode, 0) << none.err;
  EXPECT_TRUE(none.out.ends_with(", \"violations\": []}\n")) << none.out;
}

TEST_F(LimitsCliTest, FailOnSetsExitStatusThree) {
  const std::string onlyYellow = "[EPS Type 0]\nBattery Volt = , 7405, , \n";
  const std::string clean = "[EPS Type 0]\nBattery Volt = 7000, , , \n";
  const struct {
    std::string limits;  // empty: samples/limits.ini (red and yellow)
    std::vector<std::string> failOn;
    int exitCode;
  } cases[] = {
      {"", {}, 0},
      {"", {"--fail-on", "red"}, 3},
      {"", {"--fail-on", "yellow"}, 3},
      {onlyYellow, {"--fail-on", "red"}, 0},
      {onlyYellow, {"--fail-on", "yellow"}, 3},
      {clean, {"--fail-on", "yellow"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limits + (c.failOn.empty() ? "" : c.failOn.back()));
    std::vector<std::string> args{"--limits", c.limits.empty() ? "limits.ini" : WriteLimits(c.limits)};
    args.insert(args.end(), c.failOn.begin(), c.failOn.end());
    args.emplace_back("pass.kss");
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err, "");
  }
  // A capture that cannot be read makes the run incomplete: 1 rather than 3.
  const RunResult r = Run({"--limits", "limits.ini", "--fail-on", "red", "pass.kss", "missing.kss"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("error: missing.kss: No such file or directory"), std::string::npos) << r.err;
}

TEST_F(LimitsCliTest, ABadLimitsFileStopsEverything) {
  const std::string bad =
      "# limits\n"
      "[ADCS]\n"
      "Gyro Temp = -20, -10, 60, 80\n"
      "Gyro Tmp = 1, 2, 3, 4\n"
      "Magn #0 = , 500, 400,\n"
      "[EPS Type 1]\n"
      "Boot Cause = , , , 5\n";
  const RunResult r = Run({"--limits", WriteLimits(bad), "--adcs-csv", "pass.kss"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "error: test.ini:4: unknown caption \"Gyro Tmp\" in [ADCS]\n"
            "error: test.ini:5: bounds out of order: yellow low 500 is above yellow high 400\n"
            "error: test.ini:7: \"Boot Cause\" names 3 parameters in [EPS Type 1]: write \"Boot Cause #1\", "
            "\"Boot Cause #2\" or \"Boot Cause #3\"\n");
  EXPECT_FALSE(fs::exists(dir_.path() / "pass.csv"));

  const RunResult missing = Run({"--limits", "nope.ini", "--json", "pass.kss"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "error: nope.ini: No such file or directory\n");
}

TEST_F(LimitsCliTest, UsageErrors) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--fail-on", "red", "pass.kss"},
        std::vector<std::string>{"--limits", "limits.ini", "--fail-on", "orange", "pass.kss"},
        // An empty path is no check that silently did not run.
        std::vector<std::string>{"--limits", "", "--fail-on", "red", "pass.kss"},
        std::vector<std::string>{"--limits=", "pass.kss"}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: tarvik-decode"), std::string::npos) << r.err;
    if (args[0].starts_with("--limits=") || args[1].empty()) {
      EXPECT_TRUE(r.err.starts_with("error: --limits: an empty path names no file\n")) << r.err;
    }
  }
}

// A violation line is one line whatever its record's reception time holds: CR and LF show as
// the broken bar, as in the log, the report and the CSV files.
TEST_F(LimitsCliTest, AViolationLineKeepsItsOneLineWhateverTheReceptionTime) {
  const test::Bytes capture = test::KissStream({test::TimestampFrame("A;\r\nforged"), test::TelemetryFrame(3).bytes()});
  WriteFileBytes(dir_ / "forged.kss", test::AsText(capture));
  const RunResult r = Run({"--limits", WriteLimits("[ADCS]\nGyro Valid = True\n"), "forged.kss"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "ADCS #1 A;\xA6\xA6"
            "forged | Gyro Valid = False | red: expected True\n");
}

// A limits file that is no regular file, a longer one, and one full of bad lines: refused at
// once with exit status 2, at most 20 bad lines said, and nothing waits or fills the memory.
TEST_F(LimitsCliTest, WhatALimitsFileMayBe) {
  ::mkfifo((dir_ / "fifo.ini").c_str(), 0600);
  std::string bad = "[ADCS]\n";
  for (int n = 0; n < 40000; ++n) bad += "Gyro Tmp = 1, 2, 3, 4\n";  // 880 kB
  WriteFileBytes(dir_ / "bad.ini", bad);
  WriteFileBytes(dir_ / "long.ini", std::string((1 << 20) + 1, '#'));
  struct Case {
    std::string file;
    std::vector<std::string> err;  // the lines on standard error
  };
  std::vector<std::string> badLines;
  for (int line = 2; line <= 21; ++line)
    badLines.push_back("error: bad.ini:" + std::to_string(line) + ": unknown caption \"Gyro Tmp\" in [ADCS]");
  badLines.emplace_back("error: bad.ini: and 39980 more bad lines");
  const Case cases[] = {
      {"fifo.ini", {"error: fifo.ini: a FIFO, not a regular file"}},
      {"/dev/zero", {"error: /dev/zero: a character device, not a regular file"}},
      {".", {"error: .: Is a directory"}},
      {"long.ini",
       {"error: long.ini: longer than 1048576 bytes (1 MiB), the most a limits file may hold; one for all parameters "
        "takes a few KiB"}},
      {"bad.ini", badLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const RunResult r = Run({"--limits", c.file, "--fail-on", "red", "pass.kss"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Lines(r.err), c.err);
  }
}

// Bytes of a limits file that are no printable text reach the terminal escaped.
TEST_F(LimitsCliTest, ControlBytesOfTheFileAreShownEscaped) {
  const RunResult r = Run({"--limits", WriteLimits("[ADCS]\nGyro\x1b[2J\x07Temp = 1,2,3,4\n"), "pass.kss"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "error: test.ini:2: unknown caption \"Gyro\\x1b[2J\\x07Temp\" in [ADCS]\n");
}

// With the frame log on standard output, the violation lines go to standard error, and so do
// the names of written files while standard output carries violation lines.
TEST_F(LimitsCliTest, StandardOutputCarriesOneKindOfData) {
  const RunResult log = Run({"--limits", "limits.ini", "--log", "-", "pass.kss"});
  ASSERT_EQ(log.exitCode, 0) << log.err;
  EXPECT_EQ(Lines(log.err).size(), kSampleViolations);
  EXPECT_EQ(log.out.find("expected True"), std::string::npos);
  EXPECT_NE(log.out.find("\r\n"), std::string::npos);  // the log itself

  const RunResult csv = Run({"--limits", "limits.ini", "--adcs-csv", "pass.kss"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  EXPECT_EQ(Lines(csv.out).size(), kSampleViolations);
  EXPECT_EQ(csv.err, (dir_.path() / "pass.csv").string() + " has been written\n");
}

}  // namespace
}  // namespace tarvik
