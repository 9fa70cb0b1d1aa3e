// Reception times as UTC seconds and back, by <chrono>'s calendar: the archive's exact form, the
// chart's forms with "T" and "Z", and the time options of tarvik-archive.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "decode/utc_time.h"

namespace tarvik {
namespace {

// One input text with its expected UTC seconds; nullopt means the text is rejected.
struct TextCase {
  std::string text;
  std::optional<std::int64_t> seconds;
};

// UtcSecondsOfText takes only the exact 19-character form "YYYY-MM-DD HH:MM:SS" for years
// 0000..9999. Times before 1970 give negative seconds. The cases reject impossible dates such as
// 2023-02-29, a "T" separator, surrounding spaces, fields of the wrong width and a sign.
TEST(UtcTimeTest, DatesAndTimes) {
  const std::vector<TextCase> cases = {
      {"1970-01-01 00:00:00", 0},
      {"2026-03-01 10:15:00", 1772360100},
      {"2024-02-29 23:59:59", 1709251199},
      {"2000-03-01 00:00:00", 951868800},
      {"1969-12-31 23:59:59", -1},
      {"0000-01-01 00:00:00", -62167219200},
      {"9999-12-31 23:59:59", 253402300799},
      {"2026-06-30 23:59:60", 1782864000},  // a leap second: the next minute's first second
      {"2023-02-29 00:00:00", std::nullopt},
      {"2026-13-01 00:00:00", std::nullopt},
      {"2026-04-31 00:00:00", std::nullopt},
      {"2026-03-01 24:00:00", std::nullopt},
      {"2026-03-01 10:60:00", std::nullopt},
      {"2026-03-01 10:15:61", std::nullopt},
      {"2026-03-01T10:15:00", std::nullopt},
      {"2026-03-01 10:15:0", std::nullopt},
      {"2026-03-01 10:15:000", std::nullopt},
      {" 2026-03-01 10:15:0", std::nullopt},
      {"2026-3-01 10:15:00 ", std::nullopt},
      {"+026-03-01 10:15:00", std::nullopt},
      {"", std::nullopt},
      {"10:15:00", std::nullopt},
  };
  for (const TextCase& c : cases) EXPECT_EQ(UtcSecondsOfText(c.text), c.seconds) << c.text;
}

TEST(UtcTimeTest, TextOfSecondsAndReadBack) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  // Each case pairs a second count with its text; 951782400 is the leap day of 2000, a century
  // year that is still a leap year.
  for (const Case& c : {Case{0, "1970-01-01 00:00:00"}, Case{59, "1970-01-01 00:00:59"},
                        Case{951782400, "2000-02-29 00:00:00"}, Case{1772360100, "2026-03-01 10:15:00"},
                        Case{253402300799, "9999-12-31 23:59:59"}, Case{-62167219200, "0000-01-01 00:00:00"}})
    EXPECT_EQ(UtcText(c.seconds), c.text);
  // The step of 987654321 seconds, about 31 years, samples the whole range from year 0000 up to
  // the end of 9999, and each text must read back to the same second.
  for (std::int64_t t = -62167219200; t < 253402300799; t += 987654321) EXPECT_EQ(UtcSecondsOfText(UtcText(t)), t);
  // A negative count goes back to the previous day, giving 1969-12-31 23:59:59 for -1.
  EXPECT_EQ(UtcText(-1), "1969-12-31 23:59:59");
  // The largest int64 comes out as the last second of year 9999.
  EXPECT_EQ(UtcText(std::numeric_limits<std::int64_t>::max()), "9999-12-31 23:59:59");
}

TEST(UtcTimeTest, TimeOptions) {
  // A bare date covers its whole day: first is midnight (1772323200) and last is 86399 seconds
  // later, one second before the next midnight.
  EXPECT_EQ(ParseTimeOption("2026-03-01")->first, 1772323200);
  EXPECT_EQ(ParseTimeOption("2026-03-01")->last, 1772323200 + 86399);
  // A full time gives a range of that one second only.
  EXPECT_EQ(ParseTimeOption("2026-03-01 10:15:00")->first, 1772360100);
  EXPECT_EQ(ParseTimeOption("2026-03-01 10:15:00")->last, 1772360100);
  for (const char* bad : {"2026-03-32", "2026-03-01 10:15", "yesterday", "", "2026-03-01 "})
    EXPECT_FALSE(ParseTimeOption(bad).has_value()) << bad;
}

// 1772323200 for midnight plus 10 × 3600 gives 1772359200.
constexpr std::int64_t kMarch1At10 = 1772359200;  // 2026-03-01 10:00:00 UTC

// ReceptionSeconds also accepts a "T" separator, and a trailing "Z" only together with "T". Unlike
// UtcSecondsOfText it rejects second 60, and it rejects 1900-02-29 because 1900 is a century year
// that is not a leap year.
TEST(UtcTimeTest, ReceptionTimesOfTheChart) {
  struct Case {
    const char* name;
    std::string rxTime;
    std::optional<std::int64_t> seconds;  // nothing: not a time
  };
  const Case cases[] = {
      {"space", "2026-03-01 10:00:00", kMarch1At10},
      {"T", "2026-03-01T10:00:00", kMarch1At10},
      {"T and Z", "2026-03-01T10:00:00Z", kMarch1At10},
      {"epoch", "1970-01-01 00:00:00", 0},
      {"before the epoch", "1969-12-31 23:59:59", -1},
      {"leap day 2024", "2024-02-29 12:00:00", 1709208000},
      {"year 2000 is a leap year", "2000-02-29 00:00:00", 951782400},
      {"end of a year", "2025-12-31 23:59:59", 1767225599},
      {"space and Z", "2026-03-01 10:00:00Z", std::nullopt},
      {"empty", "", std::nullopt},
      {"time of day only", "10:00:00", std::nullopt},
      {"no seconds", "2026-03-01 10:00", std::nullopt},
      {"trailing space", "2026-03-01 10:00:00 ", std::nullopt},
      {"slashes", "2026/03/01 10:00:00", std::nullopt},
      {"letter in a number", "2026-03-0a 10:00:00", std::nullopt},
      {"sign in a number", "2026-03-01 -1:00:00", std::nullopt},
      {"month 13", "2026-13-01 10:00:00", std::nullopt},
      {"month 0", "2026-00-01 10:00:00", std::nullopt},
      {"day 0", "2026-03-00 10:00:00", std::nullopt},
      {"February 29 of 2026", "2026-02-29 10:00:00", std::nullopt},
      {"February 29 of 1900", "1900-02-29 10:00:00", std::nullopt},
      {"April 31", "2026-04-31 10:00:00", std::nullopt},
      {"hour 24", "2026-03-01 24:00:00", std::nullopt},
      {"minute 60", "2026-03-01 10:60:00", std::nullopt},
      {"second 60", "2026-03-01 10:00:60", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReceptionSeconds(c.rxTime), c.seconds) << c.name;
}

}  // namespace
}  // namespace tarvik
