// The value axis of a chart with bounds: the values' span, widened to take in the bounds that
// lie near it and padded. The record chart's adapter follows the same rule; the Mission chart
// uses this one.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

#include "views/chart_adapter.h"

namespace tarvik {

/// A bound widens the value axis only while the axis then spans at most this many times the
/// values' own span: a far bound would squeeze the values flat.
inline constexpr double kBoundReach = 3.0;

/// The value axis for values from `lo` to `hi` (lo > hi: none, the axis shows 0 to 1) with
/// `bounds`: the bounds within reach taken in, a single value given room, 5 % free at both ends.
inline std::pair<double, double> ValueAxisSpan(double lo, double hi, const ValueBounds& bounds) {
  if (lo > hi) {
    lo = 0;
    hi = 1;
  }
  const double span = std::max(hi - lo, 1e-12);
  for (const auto& bound : {bounds.redLow, bounds.yellowLow, bounds.yellowHigh, bounds.redHigh})
    if (bound && std::max(hi, *bound) - std::min(lo, *bound) <= kBoundReach * span) {
      lo = std::min(lo, *bound);
      hi = std::max(hi, *bound);
    }
  if (lo == hi) {
    const double pad = lo == 0 ? 1 : std::abs(lo) * 0.1;
    lo -= pad;
    hi += pad;
  }
  const double pad = (hi - lo) * 0.05;
  return {lo - pad, hi + pad};
}

}  // namespace tarvik
