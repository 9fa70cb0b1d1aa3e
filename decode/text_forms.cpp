#include "decode/text_forms.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvik {

namespace {

constexpr auto kDigitPairs = [] {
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

constexpr auto kPowersOf10 = PowersOf<10, 20>();

/// The number of decimal digits of v (1 for 0).
std::size_t DigitCount(std::uint64_t v) {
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

// The decimal digits of v, two at a time from the last (WriteUnsignedBelow1e16 on a big-endian
// processor; unused elsewhere).
[[maybe_unused]] char* WriteUnsigned(char* out, std::uint64_t v) {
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

// The text of each number below 10^4, its characters in memory order on a little-endian
// machine, padded with zero bytes to four.
constexpr std::array<std::uint32_t, 10000> kSmallNumberTexts = [] {
  std::array<std::uint32_t, 10000> t{};
  for (std::uint32_t v = 0; v < t.size(); ++v) {
    const int n = v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1;
    std::uint32_t text = 0;
    std::uint32_t rest = v;
    for (int i = n - 1; i >= 0; --i, rest /= 10) text |= ('0' + rest % 10) << (8 * i);
    t[v] = text;
  }
  return t;
}();

/// The decimal digits of v < 10^16 written as whole words of four or eight characters (up to
/// eight bytes past the end of the text).
char* WriteUnsignedBelow1e16(char* out, std::uint64_t v) {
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

}  // namespace

char* WriteGeneralNumberText(char* out, double x, std::string_view decimalSeparator) {
  // Most values of a table are whole numbers of at most 15 digits (their own 15-digit
  // rounding; -0 reads "0").
  if (x > -1e15 && x < 1e15) {  // false for NaN
    const auto whole = static_cast<std::int64_t>(x);
    if (static_cast<double>(whole) == x) {
      if (whole < 0) *out++ = '-';
      return WriteUnsignedBelow1e16(out, static_cast<std::uint64_t>(whole < 0 ? -whole : whole));
    }
  }
  return detail::WriteGeneralNumberTextNotWhole(out, x, decimalSeparator);
}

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

// Every byte of `rx` with the marked ones replaced (CR and LF, and in CSV fields ";").
template <bool Csv>
char* WriteMarked(char* out, std::string_view rx) {
#if defined(__SSE2__)
  // A time of 16 to 32 bytes (the usual "YYYY-MM-DD hh:mm:ss") in two overlapping lanes, copied
  // as it is when neither holds a byte to mark.
  if (rx.size() >= 16 && rx.size() <= 32) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rx.data()));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rx.data() + rx.size() - 16));
    const auto marked = [](__m128i v) {
      const __m128i breaks =
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
      return Csv ? _mm_or_si128(breaks, _mm_cmpeq_epi8(v, _mm_set1_epi8(';'))) : breaks;
    };
    if (_mm_movemask_epi8(_mm_or_si128(marked(head), marked(tail))) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), head);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + rx.size() - 16), tail);
      return out + rx.size();
    }
  }
#endif
  for (char c : rx) *out++ = (c == '\r' || c == '\n' || (Csv && c == ';')) ? kRxTimeMark : c;
  return out;
}

// 15 significant digits of |x|: |x| ≈ digits × 10^(exponent - 14), 10^14 <= digits < 10^15.
struct Rounded15 {
  std::uint64_t digits;
  int exponent;
};

__extension__ using Uint128 = unsigned __int128;

// 5^k for k = 0..27, the powers that fit in 64 bits.
constexpr auto kPowersOf5 = PowersOf<5, 28>();

// The doubles nearest to 10^k for the k that RoundTo15Digits meets, from 10^kLeastPowerOf10Double.
constexpr int kLeastPowerOf10Double = -13;
constexpr std::array<double, 30> kPowersOf10Double = {1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4,
                                                      1e-3,  1e-2,  1e-1,  1e0,   1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                                      1e7,   1e8,   1e9,   1e10,  1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

// The correctly rounded 15 significant digits of a finite, normal x with 2^-40 <= |x| < 10^15,
// computed exactly in 128-bit integers: |x| = m × 2^-s and 10^k = 5^k × 2^k, so
// |x| × 10^k = m × 5^k / 2^(s - k), one 64 × 64-bit product. Nothing for other values (left to
// the slow way).
std::optional<Rounded15> RoundTo15Digits(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const auto biased = static_cast<int>(bits >> 52 & 0x7FF);
  if (biased == 0 || biased == 0x7FF) return std::nullopt;  // zero, subnormal, Inf, NaN
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
  const int binaryExponent = biased - 1023;  // 2^binaryExponent <= |x| < 2^(binaryExponent + 1)
  const int s = 52 - binaryExponent;
  if (binaryExponent < -40 || binaryExponent > 49) return std::nullopt;
  // floor(log10 |x|) is this or one more; a compare with the nearest double to the next power
  // of ten picks the right one but for values within a rounding of that power, which the
  // checks below catch.
  int e10 = (binaryExponent * 78913) >> 18;
  if (std::fabs(x) >= kPowersOf10Double[static_cast<std::size_t>(e10 + 1 - kLeastPowerOf10Double)]) ++e10;
  constexpr auto kLow = static_cast<std::uint64_t>(1e14), kHigh = static_cast<std::uint64_t>(1e15);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int k = 14 - e10;
    if (k < 0 || k >= static_cast<int>(kPowersOf5.size())) return std::nullopt;
    const Uint128 product = Uint128{m} * kPowersOf5[static_cast<std::size_t>(k)];
    const int shift = s - k;  // 2 to 68 for these exponents
    if (shift < 1 || shift > 127) return std::nullopt;
    const auto whole = static_cast<std::uint64_t>(product >> shift);
    if (whole < kLow) {
      --e10;
      continue;
    }
    if (whole >= kHigh) {
      ++e10;
      continue;
    }
    // The bits below the whole part, moved to the top: the first of them has the weight of
    // one half.
    const Uint128 rest = product << (128 - shift);
    constexpr Uint128 kHalf = Uint128{1} << 127;
    // Above one half up, an exact half to the even digit (as std::to_chars rounds).
    std::uint64_t digits = whole + (rest > kHalf || (rest == kHalf && (whole & 1) != 0) ? 1 : 0);
    int exponent = e10;
    if (digits == kHigh) {
      digits = kLow;
      ++exponent;
    }
    return Rounded15{digits, exponent};
  }
  return std::nullopt;
}

std::size_t Digits15Slow(double x, char*& out, char* digits, int& exponent);
char* PutDigits(char* out, std::string_view d, int exponent, std::string_view sep);

}  // namespace

namespace {

static_assert(EightDigitChars(12345678) == 0x3837363534333231);
static_assert(EightDigitChars(90000001) == 0x3130303030303039);

// The fast layout of Rounded15 digits for a one-character separator: the digits are made as
// 16 characters in two words and placed with copies of fixed size, which may write up to
// kMaxGeneralNumberChars bytes past `out` whatever the length of the text.
char* PutRounded15(char* out, const Rounded15& r, char sep) {
  // d[0] is a spare '0' (the high part has seven digits), d[1..15] the digits, then '0's.
  char d[32];
  const std::uint64_t high = EightDigitChars(static_cast<std::uint32_t>(r.digits / 100000000));
  const std::uint64_t low = EightDigitChars(static_cast<std::uint32_t>(r.digits % 100000000));
  constexpr std::uint64_t kZeros = 0x3030303030303030;
  std::memcpy(d, &high, 8);
  std::memcpy(d + 8, &low, 8);
  std::memcpy(d + 16, &kZeros, 8);
  std::memcpy(d + 24, &kZeros, 8);
  // The count of digits without the trailing zeros: the position of the last byte that is not
  // '0' (d[1] never is).
  const std::uint64_t lowNonZero = low ^ kZeros;
  const auto n = static_cast<std::size_t>(lowNonZero != 0 ? 8 + (63 - std::countl_zero(lowNonZero)) / 8
                                                          : (63 - std::countl_zero(high ^ kZeros)) / 8);
  const char* const digits = d + 1;
  const int exponent = r.exponent;
  if (exponent >= 15 || exponent < -4) {
    *out = digits[0];
    char* p = out + 1;
    if (n > 1) {
      *p++ = sep;
      std::memcpy(p, digits + 1, 16);
      p += n - 1;
    }
    const int a = exponent < 0 ? -exponent : exponent;  // at most 15 here
    p[0] = 'E';
    p[1] = exponent < 0 ? '-' : '+';
    std::memcpy(p + 2, kDigitPairs[static_cast<std::size_t>(a)].data(), 2);
    return p + 4;
  }
  if (exponent >= 0) {
    const auto intDigits = static_cast<std::size_t>(exponent) + 1;
    std::memcpy(out, digits, 16);  // the whole part (and, when there is no fraction, zeros)
    if (n <= intDigits) return out + intDigits;
    out[intDigits] = sep;
    std::memcpy(out + intDigits + 1, digits + intDigits, 16);
    return out + n + 1;
  }
  // "0", the separator, -exponent - 1 zeros (at most three), the digits.
  const auto zeros = static_cast<std::size_t>(-exponent - 1);
  out[0] = '0';
  out[1] = sep;
  std::memcpy(out + 2, &kZeros, 4);
  std::memcpy(out + 2 + zeros, digits, 16);
  return out + 2 + zeros + n;
}

}  // namespace

char* detail::WriteGeneralNumberTextNotWhole(char* out, double x, std::string_view sep) {
  if (auto t = NonFiniteText(x); !t.empty()) return Put(out, t);

  char digits[16];
  std::size_t n = 0;
  int exponent = 0;
  if (const std::optional<Rounded15> r = RoundTo15Digits(x)) {
    if (x < 0) *out++ = '-';
    if constexpr (std::endian::native == std::endian::little) {
      if (sep.size() == 1) return PutRounded15(out, *r, sep[0]);
    }
    // Seven digits, then eight, two at a time.
    auto high = static_cast<std::uint32_t>(r->digits / 100000000);
    auto low = static_cast<std::uint32_t>(r->digits % 100000000);
    for (std::size_t i = 15; i > 7; i -= 2, low /= 100) std::memcpy(digits + i - 2, kDigitPairs[low % 100].data(), 2);
    for (std::size_t i = 7; i > 1; i -= 2, high /= 100) std::memcpy(digits + i - 2, kDigitPairs[high % 100].data(), 2);
    digits[0] = static_cast<char>('0' + high);
    n = 15;
    exponent = r->exponent;
  } else {
    n = Digits15Slow(x, out, digits, exponent);
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  return PutDigits(out, std::string_view(digits, n), exponent, sep);
}

char* detail::WriteGeneralNumberTextByToChars(char* out, double x, std::string_view sep) {
  if (auto t = NonFiniteText(x); !t.empty()) return Put(out, t);
  if (x == 0) {
    *out = '0';
    return out + 1;
  }
  char digits[16];
  int exponent = 0;
  std::size_t n = Digits15Slow(x, out, digits, exponent);
  while (n > 1 && digits[n - 1] == '0') --n;
  return PutDigits(out, std::string_view(digits, n), exponent, sep);
}

namespace {

// The slow way to the 15 significant digits of x (any finite x): its sign written at `out`,
// the digits (up to 15) into `digits`; returns their count.
std::size_t Digits15Slow(double x, char*& out, char* digits, int& exponent) {
  // Round to 15 significant digits: d.dddddddddddddde±XX. std::to_chars, unlike printf, does
  // not follow the process's numeric locale, which a Qt program sets from the user's settings.
  char buf[40];
  const char* const end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14).ptr;
  const char* p = buf;
  if (*p == '-') *out++ = *p++;
  std::size_t n = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  const char* expText = p + 1;  // after the 'e'
  if (expText < end && *expText == '+') ++expText;
  std::from_chars(expText, end, exponent);
  return n;
}

}  // namespace

namespace {

// The digits d (no trailing zeros) of a value d[0].d[1..] × 10^exponent in the general form.
char* PutDigits(char* out, std::string_view d, int exponent, std::string_view sep) {
  const std::size_t n = d.size();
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

}  // namespace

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

char* WriteRxTimeForLine(char* out, std::string_view rx) { return WriteMarked<false>(out, rx); }

char* WriteRxTimeForCsv(char* out, std::string_view rx) { return WriteMarked<true>(out, rx); }

}  // namespace tarvik
