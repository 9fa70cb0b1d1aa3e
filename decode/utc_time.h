// Reception times as UTC seconds: the text "YYYY-MM-DD hh:mm:ss" read and written (the
// reception time of timestamp frames, the archive's times, the chart's time axis), and the
// times that tarvik-archive takes on its command line. The calendar is <chrono>'s.
//
// Plain C++: no Qt here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

/// The seconds since 1970-01-01 00:00 UTC of a reception time that is a date and a time,
/// exactly "YYYY-MM-DD hh:mm:ss" (19 characters, years 0000 to 9999, a real day of the month,
/// hours 00 to 23, minutes 00 to 59, seconds 00 to 60: a leap second counts as the first
/// second of the next minute). Nothing for any other text: the time of such a frame is no date.
std::optional<std::int64_t> UtcSecondsOfText(std::string_view text);

/// "YYYY-MM-DD hh:mm:ss" of a time in seconds since 1970-01-01 00:00 UTC (years 0000 to 9999;
/// times outside are clamped to them).
std::string UtcText(std::int64_t seconds);

/// Seconds since 1970-01-01 00:00:00 UTC of a reception time that reads "YYYY-MM-DD hh:mm:ss"
/// or "YYYY-MM-DDThh:mm:ss", the latter optionally followed by "Z", as the chart's time axis
/// takes it: nothing for any other text and for a date or time of day that does not exist
/// (month 13, February 30, 24:00:00, ...), a leap second (:60) included.
std::optional<std::int64_t> ReceptionSeconds(std::string_view rxTime);

/// UtcText written at `out` (19 bytes); returns the position after it.
char* WriteUtcText(char* out, std::int64_t seconds);

/// The first and the last second a time option names: "YYYY-MM-DD hh:mm:ss" names one second,
/// "YYYY-MM-DD" the whole day (from 00:00:00 to 23:59:59). Nothing for any other text.
struct SecondSpan {
  std::int64_t first = 0;
  std::int64_t last = 0;
};
std::optional<SecondSpan> ParseTimeOption(std::string_view text);

}  // namespace tarvik
