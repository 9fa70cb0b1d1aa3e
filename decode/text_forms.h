// The three ways a stored value becomes display text, and which parameter uses which.
#pragma once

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

}  // namespace tarvik
