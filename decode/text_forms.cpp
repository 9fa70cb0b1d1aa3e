#include "decode/text_forms.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tarvik {

namespace {

// Text for the values that have no digits; empty for a finite value.
std::string_view NonFiniteText(double x) {
  if (std::isnan(x)) return kNanText;
  if (std::isinf(x)) return x > 0 ? kInfText : kNegInfText;
  return {};
}

char* Put(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

char* PutZeros(char* out, std::size_t n) {
  std::memset(out, '0', n);
  return out + n;
}

// Every byte of `rx` with the marked ones replaced.
template <bool Csv>
char* WriteMarked(char* out, std::string_view rx) {
  for (char c : rx) *out++ = (c == '\r' || c == '\n' || (Csv && c == ';')) ? kRxTimeMark : c;
  return out;
}

}  // namespace

char* WriteGeneralNumberText(char* out, double x, std::string_view sep) {
  if (auto t = NonFiniteText(x); !t.empty()) return Put(out, t);
  if (x == 0.0) {  // also -0
    *out++ = '0';
    return out;
  }
  // A whole number of at most 15 digits is its own 15-digit rounding.
  if (std::fabs(x) < 1e15 && x == std::trunc(x))
    return std::to_chars(out, out + kMaxGeneralNumberChars, static_cast<std::int64_t>(x)).ptr;

  // Round to 15 significant digits: d.dddddddddddddde±XX. std::to_chars, unlike printf, does
  // not follow the process's numeric locale, which a Qt program sets from the user's settings.
  char buf[40];
  const char* const end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14).ptr;
  const char* p = buf;
  if (*p == '-') *out++ = *p++;
  char digits[16];
  std::size_t n = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  const char* expText = p + 1;  // after the 'e'
  if (expText < end && *expText == '+') ++expText;
  int exponent = 0;
  std::from_chars(expText, end, exponent);
  while (n > 1 && digits[n - 1] == '0') --n;

  const std::string_view d(digits, n);
  if (exponent >= 15 || exponent < -4) {
    *out++ = d[0];
    if (n > 1) out = Put(Put(out, sep), d.substr(1));
    *out++ = 'E';
    *out++ = exponent < 0 ? '-' : '+';
    const int a = exponent < 0 ? -exponent : exponent;
    if (a < 10) *out++ = '0';
    return std::to_chars(out, out + 4, a).ptr;
  }
  if (exponent >= 0) {
    const auto intDigits = static_cast<std::size_t>(exponent) + 1;
    if (n <= intDigits) return PutZeros(Put(out, d), intDigits - n);
    return Put(Put(Put(out, d.substr(0, intDigits)), sep), d.substr(intDigits));
  }
  *out++ = '0';
  out = Put(out, sep);
  out = PutZeros(out, static_cast<std::size_t>(-exponent - 1));
  return Put(out, d);
}

char* WriteTwoDecimalText(char* out, double x, std::string_view sep) {
  if (auto t = NonFiniteText(x); !t.empty()) return Put(out, t);
  char buf[kMaxTwoDecimalChars];
  const char* const end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2).ptr;
  const char* p = buf;
  // "-0.00": a negative value that rounds to zero reads "0.00".
  if (*p == '-' && end - buf == 5 && buf[1] == '0' && buf[3] == '0' && buf[4] == '0') ++p;
  const char* dot = end - 3;
  out = Put(out, std::string_view(p, static_cast<std::size_t>(dot - p)));
  out = Put(out, sep);
  return Put(out, std::string_view(dot + 1, 2));
}

std::string GeneralNumberText(double x, std::string_view sep) {
  char buf[kMaxGeneralNumberChars + 8];
  if (sep.size() <= 8) return {buf, WriteGeneralNumberText(buf, x, sep)};
  std::string s(kMaxGeneralNumberChars + sep.size(), '\0');
  s.resize(static_cast<std::size_t>(WriteGeneralNumberText(s.data(), x, sep) - s.data()));
  return s;
}

std::string TwoDecimalText(double x, std::string_view sep) {
  std::string s(kMaxTwoDecimalChars + sep.size(), '\0');
  s.resize(static_cast<std::size_t>(WriteTwoDecimalText(s.data(), x, sep) - s.data()));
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

std::string RxTimeForLine(std::string_view rx) {
  std::string s(rx);
  WriteMarked<false>(s.data(), rx);
  return s;
}

std::string RxTimeForCsv(std::string_view rx) {
  std::string s(rx);
  WriteMarked<true>(s.data(), rx);
  return s;
}

char* WriteRxTimeForCsv(char* out, std::string_view rx) { return WriteMarked<true>(out, rx); }

}  // namespace tarvik
