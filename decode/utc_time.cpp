/*
 * Converts between UTC times in the form "YYYY-MM-DD hh:mm:ss" and whole seconds since 1970, using
 * std::chrono's civil calendar for day numbers. Parsing goes through DayOfText for the date and
 * SecondsOfText for the clock. Both check fixed positions of separators and digits and reject
 * dates the calendar lacks. The public parsers differ only in the separator they accept at
 * position 10 and in the largest second. WriteUtcText goes the other way, clamping so that the
 * text always has 19 characters.
 */
#include "decode/utc_time.h"

#include <algorithm>
#include <chrono>

namespace tarvik {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::size_t kTextLength = 19;  // YYYY-MM-DD hh:mm:ss
// 0000-01-01 00:00:00 and 9999-12-31 23:59:59 UTC.
constexpr std::int64_t kFirstSecond = -62167219200;
constexpr std::int64_t kLastSecond = 253402300799;

// The number of `n` digits at `p`, or -1 when one of them is no digit.
int Digits(std::string_view text, std::size_t p, std::size_t n) {
  // Callers guarantee that p + n is within text, because every text's length is checked before any
  // digit is read.
  int v = 0;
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
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  const year_month_day date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                            std::chrono::day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;  // month 13, February 29 of 2023, April 31, ...
  return sys_days{date}.time_since_epoch().count();
}

// The seconds of "YYYY-MM-DD?hh:mm:ss" (`text` of kTextLength characters, the date and the time
// separated by any character), seconds up to `lastSecond`.
std::optional<std::int64_t> SecondsOfText(std::string_view text, int lastSecond) {
  if (text[13] != ':' || text[16] != ':') return std::nullopt;
  const std::optional<std::int64_t> day = DayOfText(text);
  const int h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
  // The day is checked here with the clock fields, so that a bad date and a bad time both give
  // nothing.
  if (!day || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > lastSecond) return std::nullopt;
  return *day * kSecondsPerDay + std::int64_t{h} * 3600 + std::int64_t{mi} * 60 + s;
}

void Put2(char* out, unsigned v) {
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

std::optional<std::int64_t> UtcSecondsOfText(std::string_view text) {
  if (text.size() != kTextLength || text[10] != ' ') return std::nullopt;
  // Second 60 is accepted and counts as the next minute's first second: "1970-01-01 23:59:60"
  // gives 86400, the same as the next midnight.
  return SecondsOfText(text, 60);
}

char* WriteUtcText(char* out, std::int64_t seconds) {
  // Keeps the year within 0000..9999, so the four year digits and the 19-byte layout always hold;
  // no terminator is written.
  seconds = std::clamp(seconds, kFirstSecond, kLastSecond);
  std::int64_t day = seconds / kSecondsPerDay;
  std::int64_t rest = seconds % kSecondsPerDay;
  // Division truncates toward zero, so -1 gives day 0 and rest -1; this moves it to day -1 with
  // rest 86399, which reads "1969-12-31 23:59:59".
  if (rest < 0) {
    rest += kSecondsPerDay;
    --day;
  }
  const year_month_day date{sys_days{days{day}}};
  const auto y = static_cast<unsigned>(static_cast<int>(date.year()));
  Put2(out, y / 100);
  Put2(out + 2, y % 100);
  out[4] = '-';
  Put2(out + 5, static_cast<unsigned>(date.month()));
  out[7] = '-';
  Put2(out + 8, static_cast<unsigned>(date.day()));
  out[10] = ' ';
  const auto r = static_cast<unsigned>(rest);
  Put2(out + 11, r / 3600);
  out[13] = ':';
  Put2(out + 14, r / 60 % 60);
  out[16] = ':';
  Put2(out + 17, r % 60);
  return out + kTextLength;
}

std::string UtcText(std::int64_t seconds) {
  std::string s(kTextLength, ' ');
  WriteUtcText(s.data(), seconds);
  return s;
}

std::optional<std::int64_t> ReceptionSeconds(std::string_view rxTime) {
  // A trailing 'Z' is dropped only after a 'T', so "YYYY-MM-DD hh:mm:ssZ" keeps 20 characters and
  // is rejected below.
  if (rxTime.size() == kTextLength + 1 && rxTime[10] == 'T' && rxTime[kTextLength] == 'Z') rxTime.remove_suffix(1);
  if (rxTime.size() != kTextLength || (rxTime[10] != ' ' && rxTime[10] != 'T')) return std::nullopt;
  return SecondsOfText(rxTime, 59);
}

std::optional<SecondSpan> ParseTimeOption(std::string_view text) {
  if (text.size() == 10) {
    const std::optional<std::int64_t> day = DayOfText(text);
    if (!day) return std::nullopt;
    // A bare date covers its whole day: "1970-01-02" gives 86400..172799.
    return SecondSpan{*day * kSecondsPerDay, *day * kSecondsPerDay + kSecondsPerDay - 1};
  }
  const std::optional<std::int64_t> t = UtcSecondsOfText(text);
  if (!t) return std::nullopt;
  return SecondSpan{*t, *t};
}

}  // namespace tarvik
