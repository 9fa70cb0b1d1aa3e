// The three ways a stored value becomes display text, and which parameter uses which; the
// reception time as lines and CSV fields show it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "decode/parameters.h"

namespace tarvik {

/// Texts of values that are no number, used by every form.
inline constexpr std::string_view kNanText = "NaN";
inline constexpr std::string_view kInfText = "Inf";
inline constexpr std::string_view kNegInfText = "-Inf";

/// Shortest text with at most 15 significant digits; no trailing zeros; scientific form
/// ("1E+15", "1.5E-07") from 10^15 up and below 10^-4; negative zero reads "0".
std::string GeneralNumberText(double x, std::string_view decimalSeparator = ".");

/// Pattern "0.00": two decimals, at least one digit before the separator; "-0.00" reads "0.00".
std::string TwoDecimalText(double x, std::string_view decimalSeparator = ".");

/// "True" for any value other than 0, else "False".
std::string TrueFalseText(double x);

/// The text of `x` in the display form of `parameterIndex`.
std::string DisplayText(int parameterIndex, double x, std::string_view decimalSeparator = ".");

/// Text of `x` in `form`.
std::string FormText(DisplayForm form, double x, std::string_view decimalSeparator = ".");

// Writers of the same texts straight into a caller's buffer, for files of many values. Each
// returns the position after what it wrote; the buffer must have room for the longest text.

/// Room WriteGeneralNumberText needs besides the separator: more than its longest text (22
/// characters), as it places digits with copies of fixed size.
inline constexpr std::size_t kMaxGeneralNumberChars = 40;
/// Room TwoDecimalText needs besides the separator (the largest double has 309 digits).
inline constexpr std::size_t kMaxTwoDecimalChars = 320;

namespace detail {
inline constexpr auto kDigitPairs = [] {
  std::array<std::array<char, 2>, 100> t{};
  for (int i = 0; i < 100; ++i)
    t[static_cast<std::size_t>(i)] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
  return t;
}();

/// base^0, base^1, ... base^(N - 1).
template <std::uint64_t Base, std::size_t N>
constexpr std::array<std::uint64_t, N> PowersOf() {
  std::array<std::uint64_t, N> t{};
  std::uint64_t v = 1;
  for (auto& p : t) {
    p = v;
    v *= Base;
  }
  return t;
}

inline constexpr auto kPowersOf10 = PowersOf<10, 20>();

/// The number of decimal digits of v (1 for 0).
inline std::size_t DigitCount(std::uint64_t v) {
  // From the bit width (1233 / 4096 is about log10 2), corrected by one compare.
  auto n = static_cast<std::size_t>((std::bit_width(v | 1) * 1233) >> 12);
  if (n < kPowersOf10.size() && v >= kPowersOf10[n]) ++n;
  return n == 0 ? 1 : n;
}

/// The eight decimal digits of n < 10^8 as eight characters, the first digit in the lowest
/// byte (the order in memory on a little-endian machine): two lanes of four digits, then four
/// of two, then eight of one, each split by a multiplication instead of a division.
constexpr std::uint64_t EightDigitChars(std::uint32_t n) {
  std::uint64_t x = n / 10000 | std::uint64_t{n % 10000} << 32;
  const std::uint64_t hundreds = (x * 10486 >> 20) & 0x0000007F0000007F;  // lane / 100
  x = hundreds | (x - hundreds * 100) << 16;
  const std::uint64_t tens = (x * 103 >> 10) & 0x000F000F000F000F;  // lane / 10
  x = tens | (x - tens * 10) << 8;
  return x + 0x3030303030303030;
}

// The decimal digits of v, two at a time from the last.
inline char* WriteUnsigned(char* out, std::uint64_t v) {
  const std::size_t n = DigitCount(v);
  char* p = out + n;
  while (v >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs[v % 100].data(), 2);
    v /= 100;
  }
  if (v >= 10) {
    std::memcpy(p - 2, kDigitPairs[v].data(), 2);
  } else {
    p[-1] = static_cast<char>('0' + v);
  }
  return out + n;
}

/// The text of each number below 10^4, its characters in memory order on a little-endian
/// machine, padded with zero bytes to four.
extern const std::array<std::uint32_t, 10000> kSmallNumberTexts;

/// The decimal digits of v < 10^16 written as whole words of four or eight characters (up to
/// eight bytes past the end of the text).
inline char* WriteUnsignedBelow1e16(char* out, std::uint64_t v) {
  if constexpr (std::endian::native != std::endian::little) return WriteUnsigned(out, v);
  if (v < 10000) {  // most values of a table: one look-up
    const std::uint32_t text = kSmallNumberTexts[static_cast<std::size_t>(v)];
    std::memcpy(out, &text, 4);
    return out + ((std::bit_width(text) + 7) >> 3);  // its length: up to its last byte that is not zero
  }
  const std::size_t n = DigitCount(v);
  if (n <= 8) {
    const std::uint64_t chars = EightDigitChars(static_cast<std::uint32_t>(v)) >> (8 * (8 - n));
    std::memcpy(out, &chars, 8);
    return out + n;
  }
  const std::uint64_t high = EightDigitChars(static_cast<std::uint32_t>(v / 100000000)) >> (8 * (16 - n));
  const std::uint64_t low = EightDigitChars(static_cast<std::uint32_t>(v % 100000000));
  std::memcpy(out, &high, 8);
  std::memcpy(out + n - 8, &low, 8);
  return out + n;
}

/// WriteGeneralNumberText of a value that is not a whole number below 10^15 in magnitude.
char* WriteGeneralNumberTextNotWhole(char* out, double x, std::string_view decimalSeparator);
/// The same text for any value made the slow way only, from std::to_chars: what the fast ways
/// are checked against.
char* WriteGeneralNumberTextByToChars(char* out, double x, std::string_view decimalSeparator);
}  // namespace detail

/// Inline for the common case, a whole number (of at most 15 digits: its own 15-digit
/// rounding; -0 reads "0").
inline char* WriteGeneralNumberText(char* out, double x, std::string_view decimalSeparator) {
  if (x > -1e15 && x < 1e15) {  // false for NaN
    const auto whole = static_cast<std::int64_t>(x);
    if (static_cast<double>(whole) == x) {
      if (whole < 0) *out++ = '-';
      return detail::WriteUnsignedBelow1e16(out, static_cast<std::uint64_t>(whole < 0 ? -whole : whole));
    }
  }
  return detail::WriteGeneralNumberTextNotWhole(out, x, decimalSeparator);
}
char* WriteTwoDecimalText(char* out, double x, std::string_view decimalSeparator);

/// The character that stands for a CR or LF byte (and in CSV fields for ";") of a reception
/// time wherever it is shown or written: a timestamp frame's text cannot break a line or add
/// a field. Latin-1 0xA6, the broken bar.
inline constexpr char kRxTimeMark = '\xA6';

/// The reception time as a line shows it (frame log, report, labels): CR and LF become
/// kRxTimeMark, every other byte stays as it is.
std::string RxTimeForLine(std::string_view rxTime);

/// The reception time as a CSV field: CR, LF and ";" become kRxTimeMark, every other byte
/// stays as it is.
std::string RxTimeForCsv(std::string_view rxTime);

/// RxTimeForLine written at `out` (rxTime.size() bytes).
char* WriteRxTimeForLine(char* out, std::string_view rxTime);

/// RxTimeForCsv written at `out` (rxTime.size() bytes).
char* WriteRxTimeForCsv(char* out, std::string_view rxTime);

}  // namespace tarvik
