// Limits: the verdict on single values, the limits file's rules (good and bad lines with their
// exact reasons), the keys of repeated captions, and the evaluation and search over the store.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <set>

#include "decode/limits.h"
#include "decode/telemetry_store.h"
#include "tests/support/temp_dir.h"

namespace tarvik {
namespace {

// A NaN value is red with the NotANumber bound when the parameter has limits, but it is not
// checked at all when the parameter has none.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Short names for the levels, so that each row of the tables below fits on one line.
constexpr auto kYellow = LimitLevel::Yellow;
constexpr auto kRed = LimitLevel::Red;
constexpr auto kNone = LimitLevel::None;

// The bounds are given in the file's order: red low, yellow low, yellow high, red high. An empty
// optional leaves that bound unset, and the fifth member, the expected state, is left empty, so
// these limits only apply to numeric forms.
ParameterLimits Bounds(std::optional<double> redLow, std::optional<double> yellowLow, std::optional<double> yellowHigh,
                       std::optional<double> redHigh) {
  return {redLow, yellowLow, yellowHigh, redHigh, std::nullopt};
}
// These limits are for a TrueFalse parameter: only the expected state is set and every bound stays
// empty, so a numeric parameter given them is never flagged.
ParameterLimits Expect(bool state) {
  ParameterLimits l;
  l.expected = state;
  return l;
}

constexpr int kGyroTemp = 111;   // ADCS, TwoDecimal, "C"
constexpr int kGyroValid = 132;  // ADCS, TrueFalse
constexpr int kBatteryVolt = 3;  // EPS type 0, GeneralNumber, "mV"

// One row of the table is the limits, the parameter's display form, the value, and the verdict
// EvaluateLimit must return. A default LimitResult{} means no violation.
struct EvalCase {
  ParameterLimits limits;
  DisplayForm form;
  double value;
  LimitResult expected;
};

// Red is checked before yellow, and the bound reported is the one that was crossed. With all =
// (-20, -10, 60, 80), the value -20 equals red low, so it is not red, but it lies below yellow low
// and gives yellow Low -10. The value -20.5 gives red Low -20.
TEST(Limits, EvaluationOfSingleValues) {
  const auto general = DisplayForm::GeneralNumber;
  const auto twoDecimal = DisplayForm::TwoDecimal;
  const auto trueFalse = DisplayForm::TrueFalse;
  const ParameterLimits all = Bounds(-20, -10, 60, 80);
  const EvalCase cases[] = {
      {all, twoDecimal, 0, {}},
      {all, twoDecimal, -10, {}},  // a value equal to a bound is inside
      {all, twoDecimal, 60, {}},
      {all, twoDecimal, -10.01, {kYellow, LimitBound::Low, -10}},
      {all, twoDecimal, 60.5, {kYellow, LimitBound::High, 60}},
      {all, twoDecimal, -20, {kYellow, LimitBound::Low, -10}},
      {all, twoDecimal, 80, {kYellow, LimitBound::High, 60}},
      {all, twoDecimal, -20.5, {kRed, LimitBound::Low, -20}},
      {all, twoDecimal, 80.004, {kRed, LimitBound::High, 80}},  // shows 80.00, but the stored value counts
      {all, twoDecimal, kInf, {kRed, LimitBound::High, 80}},
      {all, twoDecimal, -kInf, {kRed, LimitBound::Low, -20}},
      {all, twoDecimal, kNaN, {kRed, LimitBound::NotANumber, 0}},
      {Bounds({}, {}, 500, 600), general, -1e9, {}},
      {Bounds({}, {}, 500, 600), general, 550, {kYellow, LimitBound::High, 500}},
      {Bounds({}, {}, 500, 600), general, 601, {kRed, LimitBound::High, 600}},
      {Bounds({}, {}, 500, 600), general, kNaN, {kRed, LimitBound::NotANumber, 0}},
      {Bounds(0, {}, {}, 10), general, 5, {}},
      {Bounds(0, {}, {}, 10), general, -1, {kRed, LimitBound::Low, 0}},
      {Bounds(0, {}, {}, 10), general, 10.5, {kRed, LimitBound::High, 10}},
      {Bounds({}, 6600, {}, {}), general, 6599, {kYellow, LimitBound::Low, 6600}},
      {Bounds(3, 3, 3, 3), general, 3, {}},
      {Bounds(3, 3, 3, 3), general, 3.001, {kRed, LimitBound::High, 3}},
      {ParameterLimits{}, general, kNaN, {}},  // no limits: not checked at all
      {Expect(true), trueFalse, 0, {kRed, LimitBound::State, 1}},
      {Expect(true), trueFalse, 1, {}},
      {Expect(true), trueFalse, 2, {}},  // any value other than 0 shows True
      {Expect(true), trueFalse, -0.5, {}},
      {Expect(true), trueFalse, kNaN, {kRed, LimitBound::NotANumber, 0}},
      {Expect(false), trueFalse, 3, {kRed, LimitBound::State, 0}},
      {Expect(false), trueFalse, 0, {}},
      // Limits of the other kind than the parameter's form do not count.
      {Expect(true), general, 0, {}},
      {Bounds(1, 2, 3, 4), trueFalse, 0, {}},
  };
  for (const EvalCase& c : cases) {
    // The form is cast to int for the trace, so the message shows its number.
    SCOPED_TRACE(::testing::Message() << "value " << c.value << " form " << static_cast<int>(c.form));
    EXPECT_EQ(EvaluateLimit(c.limits, c.form, c.value), c.expected);
  }
}

// Limits::Evaluate takes the display form from the parameter index rather than from the caller. A
// parameter without limits (kGyroTemp + 1, 156 or -1) gives the empty result even for 1e9.
TEST(Limits, EvaluateUsesTheParametersDisplayForm) {
  Limits limits;
  limits.Set(kGyroValid, Expect(true));
  limits.Set(kGyroTemp, Bounds({}, {}, {}, 80));
  EXPECT_EQ(limits.Evaluate(kGyroValid, 0), (LimitResult{kRed, LimitBound::State, 1}));
  EXPECT_EQ(limits.Evaluate(kGyroTemp, 81), (LimitResult{kRed, LimitBound::High, 80}));
  EXPECT_EQ(limits.Evaluate(kGyroTemp + 1, 1e9), LimitResult{});
  EXPECT_EQ(limits.Evaluate(156, 1e9), LimitResult{});
  EXPECT_EQ(limits.Evaluate(-1, 1e9), LimitResult{});
}

// The second argument is used as the decimal separator in the bound's text: 2.5 with "," becomes
// "2,5". A State bound of 1 or 0 reads as True or False, and an empty result gives empty text.
TEST(Limits, Descriptions) {
  const struct {
    LimitResult result;
    std::string_view sep;
    std::string text;
  } cases[] = {
      {{kRed, LimitBound::High, 80}, ".", "red: above 80"},
      {{kYellow, LimitBound::Low, -10}, ".", "yellow: below -10"},
      {{kYellow, LimitBound::High, 2.5}, ",", "yellow: above 2,5"},
      {{kRed, LimitBound::State, 1}, ".", "red: expected True"},
      {{kRed, LimitBound::State, 0}, ".", "red: expected False"},
      {{kRed, LimitBound::NotANumber, 0}, ".", "red: not a number"},
      {{}, ".", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LimitDescription(c.result, c.sep), c.text);
  EXPECT_EQ(LimitLevelName(kRed), "red");
  EXPECT_EQ(LimitLevelName(kYellow), "yellow");
  EXPECT_EQ(LimitBoundName(LimitBound::State), "state");
}

// A caption shared by several parameters gets "#n" for its occurrence: indexes 41 and 69 are both
// Boot Count, so they become #1 and #2. Index 87 has a Boot Count of its own and no suffix.
// Indexes 17 and 96 share the key "Temp #1" and are told apart only by their sections.
TEST(Limits, KeysOfRepeatedCaptionsCarryTheirOccurrence) {
  const struct {
    int index;
    std::string key;
  } cases[] = {
      {41, "Boot Count #1"}, {69, "Boot Count #2"}, {48, "Boot Cause #1"}, {70, "Boot Cause #2"},
      {84, "Boot Cause #3"}, {46, "WDT CSP0 #1"},   {86, "WDT CSP0 #2"},   {87, "Boot Count"},
      {17, "Temp #1"},       {96, "Temp #1"},       {111, "Gyro Temp"},    {148, "Bdot Dmag #2"},
  };
  for (const auto& c : cases) EXPECT_EQ(LimitsKey(c.index), c.key);
}

// Every parameter's key, in its own section, names that parameter and no other.
TEST(Limits, EveryKeyNamesItsOwnParameter) {
  // Each parameter gets a one-line file under its own section. A TrueFalse parameter gets an
  // expected state, and any other parameter gets only a red high of 7, since limits of the wrong
  // kind are refused. The inner loop then checks that exactly that one parameter ended up with
  // limits.
  for (int i = 0; i < kParameterCount; ++i) {
    const std::string section(KindOf(LocateParameter(i).type).name);
    const bool state = DisplayFormOf(i) == DisplayForm::TrueFalse;
    const std::string text = "[" + section + "]\n" + LimitsKey(i) + (state ? " = False\n" : " = , , , 7\n");
    const LimitsParseResult r = ParseLimits(text);
    ASSERT_TRUE(r.limits) << text << r.errors.front().reason;
    for (int j = 0; j < kParameterCount; ++j) EXPECT_EQ(r.limits->Of(j).any(), i == j) << text << " names " << j;
  }
}

struct GoodCase {
  std::string text;
  std::vector<std::pair<int, ParameterLimits>> limits;
};

// Sections and captions match regardless of case and surrounding whitespace. Lines starting with #
// or ; are skipped, CRLF endings and a UTF-8 byte order mark are accepted, and an empty field
// leaves its bound unset. A line of four empty fields sets nothing, and an empty file parses to
// empty limits.
TEST(LimitsFile, GoodLines) {
  const GoodCase cases[] = {
      {"[ADCS]\nGyro Temp = -20, -10, 60, 80\n", {{kGyroTemp, Bounds(-20, -10, 60, 80)}}},
      {"[adcs]\n  gyro   TEMP\t= , , 500, 600  ", {{kGyroTemp, Bounds({}, {}, 500, 600)}}},
      {"[ ADCS ]\nMagn #0 = , , 500, 600", {{112, Bounds({}, {}, 500, 600)}}},
      {"[ADCS]\nGyro Valid = True", {{kGyroValid, Expect(true)}}},
      {"[ADCS]\nGyro Valid = false", {{kGyroValid, Expect(false)}}},
      {"[EPS Type 0]\nBattery Volt = 6200, 6600, ,", {{kBatteryVolt, Bounds(6200, 6600, {}, {})}}},
      {"[EPS Type 0]\nTemp Board = -1.5e1, +0.5, .5, 7.", {{23, Bounds(-15, 0.5, 0.5, 7)}}},
      // A sign in the exponent, as strtod reads it; 1E+15 is how the tool itself writes 10^15.
      {"[EPS Type 0]\nTemp Board = -1E+15, -1e+3, 2.5e-1, +1E+15", {{23, Bounds(-1e15, -1000, 0.25, 1e15)}}},
      {"[EPS Type 0]\nTemp Board = 1e+3, 1E3, 1000e-0, 1000.0E+00", {{23, Bounds(1000, 1000, 1000, 1000)}}},
      {"[EPS Type 0]\nTemp #1 = ,,,1\n[Camera]\nTemp #1 = ,,,2",
       {{17, Bounds({}, {}, {}, 1)}, {96, Bounds({}, {}, {}, 2)}}},
      {"[EPS Type 1]\nBoot Cause #2 = , , , 5\nboot cause #3 = 1,1,1,1\nWDT CSP0 #1 = ,,,9",
       {{70, Bounds({}, {}, {}, 5)}, {84, Bounds(1, 1, 1, 1)}, {46, Bounds({}, {}, {}, 9)}}},
      {"[Camera]\nBoot Count = , , , 100", {{87, Bounds({}, {}, {}, 100)}}},
      {"# comment\r\n; comment\r\n   # indented comment\r\n\r\n[ADCS]\r\nGyro Temp = 1,2,3,4\r\n",
       {{kGyroTemp, Bounds(1, 2, 3, 4)}}},
      {"\xEF\xBB\xBF[ADCS]\nGyro Temp = 1,2,3,4", {{kGyroTemp, Bounds(1, 2, 3, 4)}}},
      {"[ADCS]\nGyro Temp = ,,,1\n[Camera]\nVcc = ,,,2\n[ADCS]\nTLoop = ,,,3",
       {{kGyroTemp, Bounds({}, {}, {}, 1)}, {103, Bounds({}, {}, {}, 2)}, {142, Bounds({}, {}, {}, 3)}}},
      {"[ADCS]\nGyro Temp = , , ,", {}},
      {"", {}},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.text);
    const LimitsParseResult r = ParseLimits(c.text);
    ASSERT_TRUE(r.limits.has_value());
    EXPECT_TRUE(r.errors.empty());
    Limits expected;
    for (const auto& [i, l] : c.limits) expected.Set(i, l);
    // Every parameter is compared, not only the expected ones, so a line that also set limits on
    // another parameter would fail here.
    for (int i = 0; i < kParameterCount; ++i) EXPECT_EQ(r.limits->Of(i), expected.Of(i)) << "parameter " << i;
  }
}

struct BadCase {
  std::string text;
  std::vector<LimitsFileError> errors;
};

// ParseLimits reports each bad line with its line number, counted from 1. A single error makes the
// limits empty, even when other lines are good.
TEST(LimitsFile, BadLinesAreAllReportedAndTheFileIsRefused) {
  // This text of the four bound names appears in several of the expected messages.
  const std::string numberForm = "RED LOW, YELLOW LOW, YELLOW HIGH, RED HIGH";
  const BadCase cases[] = {
      {"[Power]",
       {{1, "unknown section \"[Power]\": the sections are [EPS Type 0], [EPS Type 1], [Camera] and [ADCS]"}}},
      // Lines under an unknown section are not looked at further.
      {"[Power]\nWhatever = 1",
       {{1, "unknown section \"[Power]\": the sections are [EPS Type 0], [EPS Type 1], [Camera] and [ADCS]"}}},
      {"[ADCS", {{1, "section line without a closing \"]\""}}},
      {"Gyro Temp = 1,2,3,4",
       {{1,
         "\"Gyro Temp\" stands before the first section: put it under [EPS Type 0], [EPS Type 1], [Camera] or "
         "[ADCS]"}}},
      {"[ADCS]\nGyro Tmp = 1,2,3,4", {{2, "unknown caption \"Gyro Tmp\" in [ADCS]"}}},
      {"[ADCS]\nBattery Volt = 1,2,3,4", {{2, "unknown caption \"Battery Volt\" in [ADCS]"}}},
      {"[EPS Type 1]\nBoot Cause = ,,,1",
       {{2,
         "\"Boot Cause\" names 3 parameters in [EPS Type 1]: write \"Boot Cause #1\", \"Boot Cause #2\" or "
         "\"Boot Cause #3\""}}},
      {"[EPS Type 1]\nWDT CSP0 = ,,,1",
       {{2, R"("WDT CSP0" names 2 parameters in [EPS Type 1]: write "WDT CSP0 #1" or "WDT CSP0 #2")"}}},
      {"[EPS Type 1]\nBoot Cause #4 = ,,,1", {{2, "unknown caption \"Boot Cause #4\" in [EPS Type 1]"}}},
      {"[Camera]\nBoot Count #1 = ,,,1", {{2, "unknown caption \"Boot Count #1\" in [Camera]"}}},
      {"[ADCS]\nGyro Temp 1,2,3,4",
       {{2, "no \"=\" in the line: write CAPTION = " + numberForm + ", or CAPTION = True or False"}}},
      {"[ADCS]\n = 1,2,3,4", {{2, "no caption before \"=\""}}},
      {"[ADCS]\nGyro Temp = 1,2,3", {{2, "4 bounds expected (" + numberForm + "), found 3"}}},
      {"[ADCS]\nGyro Temp =", {{2, "4 bounds expected (" + numberForm + "), found 1"}}},
      {"[ADCS]\nGyro Temp = 1,5, 2,5, 6, 7",
       {{2, "4 bounds expected (" + numberForm + "), found 6; numbers take \".\" as the decimal point"}}},
      {"[ADCS]\nGyro Temp = 1, x, 3, 4", {{2, "unreadable number \"x\" as yellow low"}}},
      {"[ADCS]\nGyro Temp = inf, , , ", {{2, "unreadable number \"inf\" as red low"}}},
      {"[ADCS]\nGyro Temp = , nan, , ", {{2, "unreadable number \"nan\" as yellow low"}}},
      {"[ADCS]\nGyro Temp = , , 1e999, ", {{2, "unreadable number \"1e999\" as yellow high"}}},
      {"[ADCS]\nGyro Temp = , , , 1..2", {{2, "unreadable number \"1..2\" as red high"}}},
      {"[ADCS]\nGyro Temp = +-1, , , ", {{2, "unreadable number \"+-1\" as red low"}}},
      {"[ADCS]\nGyro Temp = 0x10, , , ", {{2, "unreadable number \"0x10\" as red low"}}},
      {"[ADCS]\nGyro Temp = 1 000, , , ", {{2, "unreadable number \"1 000\" as red low"}}},
      {"[ADCS]\nGyro Temp = 1e+, , , ", {{2, "unreadable number \"1e+\" as red low"}}},
      {"[ADCS]\nGyro Temp = 1e+3e, , , ", {{2, "unreadable number \"1e+3e\" as red low"}}},
      {"[ADCS]\nGyro Temp = 0x1p3, , , ", {{2, "unreadable number \"0x1p3\" as red low"}}},
      {"[ADCS]\nGyro Temp = , , , infinity", {{2, "unreadable number \"infinity\" as red high"}}},
      {"[ADCS]\nGyro Temp = , , , -1e+400", {{2, "unreadable number \"-1e+400\" as red high"}}},
      {"[ADCS]\nGyro Temp = ++1, , , ", {{2, "unreadable number \"++1\" as red low"}}},
      {"[ADCS]\nGyro Temp = 1.5f, , , ", {{2, "unreadable number \"1.5f\" as red low"}}},
      // A text of the file is quoted up to 80 bytes.
      {"[ADCS]\n" + std::string(200, 'x') + " = 1,2,3,4",
       {{2, "unknown caption \"" + std::string(80, 'x') + "...\" in [ADCS]"}}},
      {"[ADCS]\nGyro Temp = -20, 70, 60, 80", {{2, "bounds out of order: yellow low 70 is above yellow high 60"}}},
      {"[ADCS]\nGyro Temp = 5, , , 4.5", {{2, "bounds out of order: red low 5 is above red high 4.5"}}},
      {"[ADCS]\nGyro Valid = 1",
       {{2, R"("Gyro Valid" shows True or False: write "True" or "False" as its expected state, not "1")"}}},
      {"[ADCS]\nGyro Valid =",
       {{2, R"("Gyro Valid" shows True or False: write "True" or "False" as its expected state, not "")"}}},
      {"[ADCS]\nGyro Temp = True", {{2, "\"Gyro Temp\" is a number: write " + numberForm + ", not \"True\""}}},
      {"[ADCS]\nGyro Temp = ,,,1\n[Camera]\n[ADCS]\ngyro temp = ,,,2",
       {{5, "\"gyro temp\" given twice in [ADCS]: first on line 2"}}},
      // Every bad line is reported, good lines among them do not make the file good.
      {"[ADCS]\r\nGyro Temp = ,,,1\r\nGyro Tmp = 1\r\n# fine\r\nMagn #0 = 2,1,,\r\n[Cam]\r\nVcc = 1",
       {{3, "unknown caption \"Gyro Tmp\" in [ADCS]"},
        {5, "bounds out of order: red low 2 is above yellow low 1"},
        {6, "unknown section \"[Cam]\": the sections are [EPS Type 0], [EPS Type 1], [Camera] and [ADCS]"}}},
  };
  // Errors are compared in order and their count must match exactly, so an extra or missing report
  // fails the case.
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.text);
    const LimitsParseResult r = ParseLimits(c.text);
    EXPECT_FALSE(r.limits.has_value());
    ASSERT_EQ(r.errors.size(), c.errors.size());
    for (std::size_t e = 0; e < c.errors.size(); ++e) {
      EXPECT_EQ(r.errors[e].line, c.errors[e].line);
      EXPECT_EQ(r.errors[e].reason, c.errors[e].reason);
    }
  }
}

// However many lines are bad, the result keeps the first 20 and counts the rest.
TEST(LimitsFile, AtMostTwentyBadLinesAreKept) {
  // badLines is how many bad lines are written, kept is how many errors the result holds, and more
  // is the count of the rest. For example, 21 bad lines give 20 kept and moreErrors 1, and 100000
  // give 20 and 99980.
  struct Case {
    int badLines;
    std::size_t kept;
    std::size_t more;
  };
  for (const Case& c : {Case{1, 1, 0}, Case{20, 20, 0}, Case{21, 20, 1}, Case{100000, 20, 99980}}) {
    SCOPED_TRACE(c.badLines);
    std::string text = "[ADCS]\n";
    for (int n = 0; n < c.badLines; ++n) text += "x\n";
    const LimitsParseResult r = ParseLimits(text);
    EXPECT_FALSE(r.limits.has_value());
    ASSERT_EQ(r.errors.size(), c.kept);
    EXPECT_EQ(r.moreErrors, c.more);
    EXPECT_EQ(r.errors.front().line, 2);
    EXPECT_EQ(r.errors.back().line, static_cast<int>(c.kept) + 1);
  }
}

// Only a regular file of at most 1 MiB is read, and nothing waits: a FIFO without a writer, an
// endless device and a folder are refused at once, a longer file whole.
TEST(LimitsFile, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  // The temporary folder holds the FIFO, the padded files and the link made below.
  test::TempDir dir;
  const std::string good = "[ADCS]\nGyro Temp = 1,2,3,4\n";
  // The filler is a # comment, so the file still parses as good, and the sizes add up exactly:
  // good.size() + (size - good.size() - 1) + 1 newline = size. padded(kLimitsFileMaxBytes) is
  // therefore exactly 1048576 bytes.
  const auto padded = [&](std::size_t size) { return good + std::string(size - good.size() - 1, '#') + "\n"; };
  struct Case {
    const char* name;
    std::function<std::string()> make;  // the path
    std::string error;                  // empty: the file loads
  };
  const Case cases[] = {
      {"FIFO without a writer",
       [&] {
         ::mkfifo((dir / "fifo.ini").c_str(), 0600);
         return dir / "fifo.ini";
       },
       "a FIFO, not a regular file"},
      {"endless device", [] { return std::string("/dev/zero"); }, "a character device, not a regular file"},
      {"folder", [&] { return dir.path().string(); }, "Is a directory"},
      {"exactly 1 MiB",
       [&] {
         test::WriteFileBytes(dir / "full.ini", padded(kLimitsFileMaxBytes));
         return dir / "full.ini";
       },
       ""},
      {"one byte more",
       [&] {
         test::WriteFileBytes(dir / "long.ini", padded(kLimitsFileMaxBytes + 1));
         return dir / "long.ini";
       },
       "longer than 1048576 bytes (1 MiB), the most a limits file may hold; one for all parameters takes a few KiB"},
      {"link to a file",
       [&] {
         test::WriteFileBytes(dir / "real.ini", good);
         // The link target is relative, so it resolves against the link's own folder. A link to a
         // regular file is followed and loads.
         std::filesystem::create_symlink("real.ini", dir.path() / "link.ini");
         return dir / "link.ini";
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    // The read runs on its own thread, so a read that blocks shows up as a timeout after 10
    // seconds instead of hanging the whole test.
    auto read = std::async(std::launch::async, [path] { return ReadLimitsFile(path); });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the read waits";
      // Lets a reader stuck on the FIFO go, so that the test can end.
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      // The stuck future is not waited on here; the loop moves to the next case.
      continue;
    }
    const LimitsParseResult r = read.get();
    if (c.error.empty()) {
      EXPECT_TRUE(r.limits.has_value());
      EXPECT_TRUE(r.errors.empty());
    } else {
      EXPECT_FALSE(r.limits.has_value());
      ASSERT_EQ(r.errors.size(), 1u);
      EXPECT_EQ(r.errors[0], (LimitsFileError{0, c.error}));
    }
  }
}

TEST(LimitsFile, AnUnreadableFileIsOneErrorWithoutLine) {
  const LimitsParseResult r = ReadLimitsFile("/nonexistent/limits.ini");
  EXPECT_FALSE(r.limits);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0], (LimitsFileError{0, "No such file or directory"}));
}

/// Store: EPS type 0 has 3 records, ADCS 5; ADCS positions 6..8 hold red values of an earlier
/// decoding (above the count, so never evaluated).
/// Violations: position 2 red (ADCS Gyro Temp), 3 yellow (EPS Battery Volt), 4 yellow (ADCS).
class LimitsOverStore : public ::testing::Test {
 protected:
  // Eight ADCS records with 1000 in value slot 7, which the checks below read as Gyro Temp, are
  // made first. ResetCounts is called, and the five new ADCS records then take positions 1..5,
  // which leaves stale red values at positions 6..8. Gyro Temp 90 at position 2 is red, 70 at
  // position 4 is yellow, and 6500 mV at EPS position 3 is below 6600, so it is yellow.
  void SetUp() override {
    for (int p = 1; p <= 8; ++p) store_->NewRecord(FrameType::Adcs, RxTime("old"))->values[7] = 1000;
    store_->ResetCounts();
    const double gyroTemps[] = {20, 90, 20, 70, 20};
    for (double t : gyroTemps) store_->NewRecord(FrameType::Adcs, RxTime("t"))->values[7] = t;
    const double volts[] = {7000, 7000, 6500};
    for (double v : volts) store_->NewRecord(FrameType::EpsType0, RxTime("t"))->values[3] = v;
    limits_.Set(kGyroTemp, Bounds(-20, -10, 60, 80));
    limits_.Set(kBatteryVolt, Bounds(6200, 6600, {}, {}));
  }
  std::unique_ptr<TelemetryStore> store_ = std::make_unique<TelemetryStore>();
  Limits limits_;
};

// EvaluatePosition returns one verdict per parameter, indexed by parameter number. Positions 0,
// 6..8 and 8001 hold nothing within the counts, so every verdict there is None, and the stale
// 1000s are ignored. WorstLevelAt takes the highest level over all parameters at a position.
TEST_F(LimitsOverStore, EvaluatePositionGivesEveryParameterItsVerdict) {
  const auto at2 = EvaluatePosition(limits_, *store_, 2);
  EXPECT_EQ(at2[kGyroTemp], (LimitResult{kRed, LimitBound::High, 80}));
  EXPECT_EQ(at2[kBatteryVolt], LimitResult{});
  const auto at3 = EvaluatePosition(limits_, *store_, 3);
  EXPECT_EQ(at3[kBatteryVolt], (LimitResult{kYellow, LimitBound::Low, 6600}));
  for (int p : {0, 6, 7, 8, 8001}) {
    const auto at = EvaluatePosition(limits_, *store_, p);
    for (const LimitResult& r : at) EXPECT_EQ(r.level, kNone) << "position " << p;
  }
  const struct {
    int position;
    LimitLevel worst;
  } worst[] = {{1, kNone}, {2, kRed}, {3, kYellow}, {4, kYellow}, {5, kNone}, {7, kNone}};
  for (const auto& w : worst) EXPECT_EQ(WorstLevelAt(limits_, *store_, w.position), w.worst) << w.position;
}

// The default search finds yellow or worse and does not wrap. From 9, above every count, the
// previous violation is the last one, 4. With wrap on, a forward search from 4 comes round to 2. A
// lastPosition of 3 keeps position 4 out of the search, so from 3 both directions give 2.
TEST_F(LimitsOverStore, SearchForwardAndBackward) {
  const struct {
    int from;
    ViolationSearch search;
    std::optional<int> next;
    std::optional<int> previous;
  } cases[] = {
      {0, {}, 2, {}},
      {1, {}, 2, {}},
      {2, {}, 3, {}},
      {3, {}, 4, 2},
      {4, {}, {}, 3},
      {5, {}, {}, 4},
      {9, {}, {}, 4},  // beyond the highest count
      {4, {kYellow, true, 0}, 2, 3},
      {5, {kYellow, true, 0}, 2, 4},
      {1, {kYellow, true, 0}, 2, 4},
      {2, {kRed, false, 0}, {}, {}},
      {2, {kRed, true, 0}, 2, 2},  // the only red position is found again from itself
      {5, {kRed, false, 0}, {}, 2},
      {3, {kYellow, true, 3}, 2, 2},
      {9, {kYellow, false, 3}, {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from " << c.from << " wrap " << c.search.wrap << " level "
                                      << static_cast<int>(c.search.atLeast) << " last " << c.search.lastPosition);
    EXPECT_EQ(NextViolation(limits_, *store_, c.from, c.search), c.next);
    EXPECT_EQ(PreviousViolation(limits_, *store_, c.from, c.search), c.previous);
  }
  // With no limits set, no position is a violation, so even a wrapping search returns nothing.
  EXPECT_EQ(NextViolation(Limits{}, *store_, 0, {kYellow, true, 0}), std::nullopt);
}

}  // namespace
}  // namespace tarvik
