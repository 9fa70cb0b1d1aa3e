/*
 * Collects the positive steps between neighbouring times and picks their median with nth_element,
 * which only partly reorders the local copy.
 */
#include "views/rx_time_axis.h"

#include <algorithm>

namespace tarvik {

double MedianSpacing(const std::vector<double>& sortedTimes) {
  std::vector<double> steps;
  steps.reserve(sortedTimes.size());
  for (std::size_t i = 1; i < sortedTimes.size(); ++i)
    if (const double step = sortedTimes[i] - sortedTimes[i - 1]; step > 0) steps.push_back(step);
  if (steps.empty()) return 0;
  // With four steps this is index 1, the lower middle.
  const auto middle = steps.begin() + static_cast<std::ptrdiff_t>((steps.size() - 1) / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  return *middle;
}

}  // namespace tarvik
