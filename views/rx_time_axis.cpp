#include "views/rx_time_axis.h"

#include <algorithm>

namespace tarvik {

namespace {

// The number of `count` digits at `from`, or -1 when one of them is no digit.
int Digits(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromEpoch(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::optional<std::int64_t> ReceptionSeconds(std::string_view rxTime) {
  constexpr std::size_t kLength = 19;  // YYYY-MM-DD hh:mm:ss
  if (rxTime.size() == kLength + 1 && rxTime[10] == 'T' && rxTime[kLength] == 'Z') rxTime.remove_suffix(1);
  if (rxTime.size() != kLength) return std::nullopt;
  if (rxTime[4] != '-' || rxTime[7] != '-' || (rxTime[10] != ' ' && rxTime[10] != 'T') || rxTime[13] != ':' ||
      rxTime[16] != ':')
    return std::nullopt;
  const int year = Digits(rxTime, 0, 4);
  const int month = Digits(rxTime, 5, 2);
  const int day = Digits(rxTime, 8, 2);
  const int hour = Digits(rxTime, 11, 2);
  const int minute = Digits(rxTime, 14, 2);
  const int second = Digits(rxTime, 17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  return DaysFromEpoch(year, month, day) * 86400 + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
}

double MedianSpacing(const std::vector<double>& sortedTimes) {
  std::vector<double> steps;
  steps.reserve(sortedTimes.size());
  for (std::size_t i = 1; i < sortedTimes.size(); ++i)
    if (const double step = sortedTimes[i] - sortedTimes[i - 1]; step > 0) steps.push_back(step);
  if (steps.empty()) return 0;
  const auto middle = steps.begin() + static_cast<std::ptrdiff_t>((steps.size() - 1) / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  return *middle;
}

}  // namespace tarvik
