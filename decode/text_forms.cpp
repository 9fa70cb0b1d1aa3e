#include "decode/text_forms.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvik {

namespace {

// Text for the values that have no digits; empty for a finite value.
std::string_view NonFiniteText(double x) {
  if (std::isnan(x)) return kNanText;
  if (std::isinf(x)) return x > 0 ? kInfText : kNegInfText;
  return {};
}

}  // namespace

std::string GeneralNumberText(double x, std::string_view sep) {
  if (auto t = NonFiniteText(x); !t.empty()) return std::string(t);
  if (x == 0.0) return "0";  // also -0

  // Round to 15 significant digits: d.dddddddddddddde±XX. std::to_chars, unlike printf, does
  // not follow the process's numeric locale, which a Qt program sets from the user's settings.
  char buf[40];
  const char* const end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14).ptr;
  const bool negative = buf[0] == '-';
  const char* p = buf + (negative ? 1 : 0);
  std::string digits;
  digits.reserve(15);
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits.push_back(*p);
  const char* e = p + 1;  // after the 'e'
  if (e < end && *e == '+') ++e;
  int exponent = 0;
  std::from_chars(e, end, exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (negative) out.push_back('-');
  if (exponent >= 15 || exponent < -4) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.append(sep);
      out.append(digits, 1, std::string::npos);
    }
    char e[16];
    std::snprintf(e, sizeof e, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out.append(e);
  } else if (exponent >= 0) {
    const auto intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out.append(digits);
      out.append(intDigits - digits.size(), '0');
    } else {
      out.append(digits, 0, intDigits);
      out.append(sep);
      out.append(digits, intDigits, std::string::npos);
    }
  } else {
    out.push_back('0');
    out.append(sep);
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
  }
  return out;
}

std::string TwoDecimalText(double x, std::string_view sep) {
  if (auto t = NonFiniteText(x); !t.empty()) return std::string(t);
  char buf[400];  // the largest double has 309 digits before the point
  std::string s(buf, std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2).ptr);
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);  // "-0.00"
  if (sep != ".") {
    const auto dot = s.find('.');
    s.replace(dot, 1, sep);
  }
  return s;
}

std::string TrueFalseText(double x) { return x != 0.0 ? "True" : "False"; }

std::string FormText(DisplayForm form, double x, std::string_view sep) {
  switch (form) {
    case DisplayForm::TwoDecimal:
      return TwoDecimalText(x, sep);
    case DisplayForm::TrueFalse:
      return TrueFalseText(x);
    case DisplayForm::GeneralNumber:
      break;
  }
  return GeneralNumberText(x, sep);
}

std::string DisplayText(int parameterIndex, double x, std::string_view sep) {
  return FormText(DisplayFormOf(parameterIndex), x, sep);
}

}  // namespace tarvik
