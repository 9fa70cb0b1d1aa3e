/*
 * Converts between seconds since 1970-01-01 UTC and "YYYY-MM-DD HH:MM:SS" text, and turns a date
 * or a date-time into an inclusive span of seconds. Parsing runs through DayOfText, which checks
 * dashes, digits and the day of month before DaysFromCivil turns the date into a day number;
 * UtcSecondsOfText then adds the time of day. Writing splits seconds into a day and a second of
 * day, turns the day back into a date with CivilFromDays, and prints each field as two digits.
 */
#include "archive/utc_time.h"

#include <algorithm>
#include <array>

namespace tarvik {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// 0000-01-01 00:00:00 and 9999-12-31 23:59:59 UTC.
constexpr std::int64_t kFirstSecond = -62167219200;
constexpr std::int64_t kLastSecond = 253402300799;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the civil-calendar
// conversions of H. Hinnant's date algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and the leap
  // day falls at its end.
  y -= m <= 2;
  // Floor division into 400-year eras of 146097 days; subtracting 399 first makes negative years
  // round down.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Example: 2000-03-01 gives era 5, yoe 0, doy 0, so 5 * 146097 - 719468 = 11017 days.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

Civil CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted in the March-based year before, so they add one back.
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool IsLeapYear(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

unsigned DaysInMonth(std::int64_t y, unsigned m) {
  constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must lie in 1..12, since it indexes kDays at m - 1.
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// The number of `n` digits at `p`, or -1 when one of them is no digit.
int Digits(std::string_view text, std::size_t p, std::size_t n) {
  int v = 0;
  // Callers keep p + n within `text`; at most four digits, so `v` never overflows.
  for (std::size_t i = p; i < p + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// The day of "YYYY-MM-DD" at the start of `text` (at least 10 characters), in days since 1970.
std::optional<std::int64_t> DayOfText(std::string_view text) {
  if (text[4] != '-' || text[7] != '-') return std::nullopt;
  const int y = Digits(text, 0, 4), m = Digits(text, 5, 2), d = Digits(text, 8, 2);
  if (y < 0 || m < 1 || m > 12 || d < 1 || static_cast<unsigned>(d) > DaysInMonth(y, static_cast<unsigned>(m)))
    return std::nullopt;
  return DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
}

void Put2(char* out, unsigned v) {
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

std::optional<std::int64_t> UtcSecondsOfText(std::string_view text) {
  // Exactly 19 characters, which also gives DayOfText the 10 it needs.
  if (text.size() != 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':') return std::nullopt;
  const std::optional<std::int64_t> day = DayOfText(text);
  const int h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
  // A second of 60 is accepted, so "23:59:60" yields the same value as the next day's 00:00:00.
  if (!day || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60) return std::nullopt;
  return *day * kSecondsPerDay + h * 3600 + mi * 60 + s;
}

char* WriteUtcText(char* out, std::int64_t seconds) {
  // The clamp keeps the year within 0..9999, so it is never negative and always fits four digits.
  seconds = std::clamp(seconds, kFirstSecond, kLastSecond);
  std::int64_t day = seconds / kSecondsPerDay;
  std::int64_t rest = seconds % kSecondsPerDay;
  // Division truncates toward zero, so -1 gives day 0 and rest -1, corrected to day -1 and rest
  // 86399, which is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --day;
  }
  const Civil c = CivilFromDays(day);
  const auto y = static_cast<unsigned>(c.year);
  Put2(out, y / 100);
  Put2(out + 2, y % 100);
  out[4] = '-';
  Put2(out + 5, c.month);
  out[7] = '-';
  Put2(out + 8, c.day);
  out[10] = ' ';
  const auto r = static_cast<unsigned>(rest);
  Put2(out + 11, r / 3600);
  out[13] = ':';
  Put2(out + 14, r / 60 % 60);
  out[16] = ':';
  Put2(out + 17, r % 60);
  // Writes exactly 19 characters with no terminator and returns the position just past them.
  return out + 19;
}

std::string UtcText(std::int64_t seconds) {
  std::string s(19, ' ');
  WriteUtcText(s.data(), seconds);
  return s;
}

std::optional<SecondSpan> ParseTimeOption(std::string_view text) {
  // A bare date covers the whole day inclusively, e.g. "1970-01-02" gives 86400 to 172799.
  if (text.size() == 10) {
    const std::optional<std::int64_t> day = DayOfText(text);
    if (!day) return std::nullopt;
    return SecondSpan{*day * kSecondsPerDay, *day * kSecondsPerDay + kSecondsPerDay - 1};
  }
  const std::optional<std::int64_t> t = UtcSecondsOfText(text);
  if (!t) return std::nullopt;
  return SecondSpan{*t, *t};
}

}  // namespace tarvik
