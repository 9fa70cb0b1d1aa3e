// The three ways a stored value becomes display text, and which parameter uses which; the
// reception time as lines and CSV fields show it.
#pragma once

#include <cstddef>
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
/// WriteGeneralNumberText of a value that is not a whole number below 10^15 in magnitude.
char* WriteGeneralNumberTextNotWhole(char* out, double x, std::string_view decimalSeparator);
/// The same text for any value made the slow way only, from std::to_chars: what the fast ways
/// are checked against.
char* WriteGeneralNumberTextByToChars(char* out, double x, std::string_view decimalSeparator);
}  // namespace detail

/// GeneralNumberText written at `out` (kMaxGeneralNumberChars and the separator of room).
char* WriteGeneralNumberText(char* out, double x, std::string_view decimalSeparator);
/// TwoDecimalText written at `out` (kMaxTwoDecimalChars and the separator of room).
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
