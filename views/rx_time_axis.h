// Reception times as points in time, for the chart's time axis. Plain C++.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvik {

/// Seconds since 1970-01-01 00:00:00 UTC of a reception time that reads "YYYY-MM-DD hh:mm:ss"
/// or "YYYY-MM-DDThh:mm:ss", the latter optionally followed by "Z"; nothing for any other text
/// and for a date or time of day that does not exist (month 13, February 30, 24:00:00, ...).
std::optional<std::int64_t> ReceptionSeconds(std::string_view rxTime);

/// The usual distance between neighbouring records on a time axis: the median of the positive
/// differences between consecutive `sortedTimes` (ascending); 0 when there is no such difference.
/// Of an even number of differences the lower middle one counts.
double MedianSpacing(const std::vector<double>& sortedTimes);

/// A line between two neighbouring records of a time axis is left out (the records lie in
/// different passes) when they are more than this many median spacings apart.
inline constexpr double kGapSpacings = 5.0;

}  // namespace tarvik
