// The spacing of records on the chart's time axis (their times from ReceptionSeconds). Plain C++.
#pragma once

#include <vector>

namespace tarvik {

/// The usual distance between neighbouring records on a time axis: the median of the positive
/// differences between consecutive `sortedTimes` (ascending); 0 when there is no such difference.
/// Of an even number of differences the lower middle one counts.
double MedianSpacing(const std::vector<double>& sortedTimes);

/// A line between two neighbouring records of a time axis is left out (the records lie in
/// different passes) when they are more than this many median spacings apart.
inline constexpr double kGapSpacings = 5.0;

}  // namespace tarvik
