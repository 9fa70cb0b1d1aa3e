// The three display forms of a stored value, with both decimal separators.
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "decode/text_forms.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace tarvik {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string WithComma(std::string s) {
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

struct NumberCase {
  double x;
  const char* general;     // with "." as separator
  const char* twoDecimal;  // nullptr: not checked (an exact half, whose rounding is free)
};

const NumberCase kNumberCases[] = {
    {0.0, "0", "0.00"},
    {-0.0, "0", "0.00"},
    {12.5, "12.5", "12.50"},
    {-3, "-3", "-3.00"},
    {3, "3", "3.00"},
    {0.5, "0.5", "0.50"},
    {1.0 / 3.0, "0.333333333333333", "0.33"},
    {2.0 / 3.0, "0.666666666666667", "0.67"},
    {-2.0 / 3.0, "-0.666666666666667", "-0.67"},
    {0.1 + 0.2, "0.3", "0.30"},
    {12.345678901234567, "12.3456789012346", "12.35"},
    {-0.456, "-0.456", "-0.46"},
    {-0.001, "-0.001", "0.00"},
    {-0.004, "-0.004", "0.00"},
    {0.004, "0.004", "0.00"},
    {0.006, "0.006", "0.01"},
    {-0.006, "-0.006", "-0.01"},
    {25.7, "25.7", "25.70"},
    {-123456.789, "-123456.789", "-123456.79"},
    {65535, "65535", "65535.00"},
    {-32768, "-32768", "-32768.00"},
    {4294967295.0, "4294967295", "4294967295.00"},
    {100, "100", "100.00"},
    {1e14, "100000000000000", "100000000000000.00"},
    {123456789012345.0, "123456789012345", "123456789012345.00"},
    {-123456789012345.0, "-123456789012345", "-123456789012345.00"},
    {999999999999999.0, "999999999999999", "999999999999999.00"},
    {-999999999999999.0, "-999999999999999", "-999999999999999.00"},
    {999999999999999.5, "1E+15", "999999999999999.50"},
    {1e15, "1E+15", "1000000000000000.00"},
    {-1e15, "-1E+15", "-1000000000000000.00"},
    {1.5e15, "1.5E+15", "1500000000000000.00"},
    {9999999999999995.0, "1E+16", nullptr},
    {1234567890123456789.0, "1.23456789012346E+18", nullptr},
    {1e100, "1E+100", nullptr},
    {std::numeric_limits<double>::max(), "1.79769313486232E+308", nullptr},
    {0.0001, "0.0001", "0.00"},
    {0.00012345, "0.00012345", "0.00"},
    {1e-5, "1E-05", "0.00"},
    {-1e-5, "-1E-05", "0.00"},
    {-1.5e-7, "-1.5E-07", "0.00"},
    {-1e-300, "-1E-300", "0.00"},
    {static_cast<double>(std::numeric_limits<float>::denorm_min()), "1.40129846432482E-45", "0.00"},
    {kInf, "Inf", "Inf"},
    {-kInf, "-Inf", "-Inf"},
    {kNaN, "NaN", "NaN"},
};

TEST(TextForms, GeneralNumberAndTwoDecimalWithBothSeparators) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(testing::Message() << "value " << c.general);
    EXPECT_EQ(GeneralNumberText(c.x, "."), c.general);
    EXPECT_EQ(GeneralNumberText(c.x, ","), WithComma(c.general));
    if (!c.twoDecimal) continue;
    EXPECT_EQ(TwoDecimalText(c.x, "."), c.twoDecimal);
    EXPECT_EQ(TwoDecimalText(c.x, ","), WithComma(c.twoDecimal));
  }
}

// The general form is printf's "%.15G" (15 significant digits, correctly rounded, trailing
// zeros dropped, the exponent form from 10^15 up and below 10^-4) in the "C" locale. Checked
// against it over values of every kind the tables hold: whole numbers, tenths and hundredths of
// integer fields, single-precision values widened, powers of ten and their neighbours, values
// whose 16th digit is a 5, and random bit patterns.
TEST(TextForms, GeneralNumberIsPrintfsFifteenSignificantDigits) {
  std::vector<double> values;
  std::uint64_t state = 0x9E3779B97F4A7C15;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 40000; ++i) {
    const std::uint64_t r = next();
    values.push_back(static_cast<double>(static_cast<std::int32_t>(r)));
    values.push_back(static_cast<double>(static_cast<std::int16_t>(r)) / 10.0);
    values.push_back(static_cast<double>(static_cast<std::uint16_t>(r >> 16)) / 100.0);
    values.push_back(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(r >> 32))));
    values.push_back(std::bit_cast<double>(next()));
    values.push_back(std::ldexp(static_cast<double>(r >> 11), -static_cast<int>(next() % 100)));
  }
  for (int e = -320; e <= 308; ++e) {
    const double p = std::pow(10.0, e);
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL), p * 9.999999999999995, p * 0.5})
      values.push_back(v);
  }
  for (int i = 1; i < 2000; ++i) values.push_back(i + 0.5), values.push_back(99999999999999.95 + i * 0.01);
  std::size_t differ = 0;
  for (double v : values) {
    if (!std::isfinite(v) || v == 0.0) continue;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.15G", v);
    if (GeneralNumberText(v) != expected && ++differ <= 5)
      ADD_FAILURE() << expected << " gave " << GeneralNumberText(v);
  }
  EXPECT_EQ(differ, 0u);
}

// The writer's fast ways (whole numbers, and 15 digits found in 128-bit integers then placed
// in blocks) against the slow way from std::to_chars alone, with one- and two-character
// separators; and the writer stays inside the room it asks for.
TEST(TextForms, GeneralNumberWriterAgreesWithTheToCharsWay) {
  std::vector<double> values = {0.0,
                                -0.0,
                                kInf,
                                -kInf,
                                kNaN,
                                -kNaN,
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest()};
  std::uint64_t state = 0x2545F4914F6CDD1D;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t r = next();
    values.push_back(std::bit_cast<double>(r));  // every magnitude, subnormals and NaNs among them
    values.push_back(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(r))));
    // Magnitudes from 10^-10 to 10^17, where the fast ways work.
    values.push_back(static_cast<double>(r >> 11) * 0x1p-53 * std::pow(10.0, static_cast<int>(next() % 28) - 10));
    values.push_back(-static_cast<double>(static_cast<std::uint16_t>(r)) / 1000.0);
    // Whole numbers of every length, with either sign.
    const auto whole = static_cast<double>(static_cast<std::int64_t>(next()) >> (next() % 64));
    values.push_back(whole);
    values.push_back(whole + 0.25);
  }
  // Every small whole number, which has a table of its own, and the first ones past it.
  for (int v = 0; v <= 10001; ++v) {
    values.push_back(v);
    values.push_back(-v);
  }
  // Values whose 16th significant digit is a 5, and their neighbours: rounding up, down or to
  // the even digit depends on the last bits.
  for (int e = -9; e <= 16; ++e) {
    for (int i = 0; i < 300; ++i) {
      const double d = (static_cast<double>(next() % 900000000000000 + 100000000000000) + 0.5) * std::pow(10.0, e - 14);
      for (double v : {d, std::nextafter(d, 0.0), std::nextafter(d, HUGE_VAL), -d}) values.push_back(v);
    }
  }
  for (int e = -320; e <= 308; ++e) {
    const double p = std::pow(10.0, e);
    for (double v : {p, -p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL), p * 9.999999999999995, p * 0.5})
      values.push_back(v);
  }

  for (std::string_view sep : {std::string_view("."), std::string_view(","), std::string_view("||")}) {
    std::size_t differ = 0;
    for (double v : values) {
      char reference[64];
      const std::string_view expected(
          reference, static_cast<std::size_t>(detail::WriteGeneralNumberTextByToChars(reference, v, sep) - reference));
      const std::size_t room = kMaxGeneralNumberChars + sep.size();
      std::string buffer(room + 16, '#');
      const char* const end = WriteGeneralNumberText(buffer.data(), v, sep);
      const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
      const bool outside = buffer.find_first_not_of('#', room) != std::string::npos;
      if ((text != expected || outside) && ++differ <= 5)
        ADD_FAILURE() << std::bit_cast<std::uint64_t>(v) << " with \"" << sep << "\": " << expected << " gave " << text
                      << (outside ? " and wrote past its room" : "");
    }
    EXPECT_EQ(differ, 0u) << "separator " << sep;
  }
}

TEST(TextForms, TrueFalse) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "False"}, {-0.0, "False"}, {1, "True"},     {2, "True"},      {255, "True"},
      {-1, "True"},   {0.5, "True"},   {-0.25, "True"}, {1e-300, "True"}, {kInf, "True"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(TrueFalseText(x), text) << x;
}

TEST(TextForms, EachParameterInItsDisplayForm) {
  struct Case {
    int index;
    double x;
    const char* point;
    const char* comma;
  };
  const Case cases[] = {
      {5, 3, "3", "3"},
      {23, 23.5, "23.5", "23,5"},
      {38, 4294967295.0, "4294967295", "4294967295"},
      {86, 7, "7", "7"},
      {103, 3300, "3300", "3300"},
      {104, 25, "25.00", "25,00"},
      {114, -0.456, "-0.46", "-0,46"},
      {115, -0.5, "True", "True"},
      {119, 0, "False", "False"},
      {124, 3, "3.00", "3,00"},
      {125, 2, "True", "True"},
      {132, 1, "True", "True"},
      {135, 0.25, "0.25", "0,25"},
      {136, 2, "2", "2"},
      {142, 300, "300", "300"},
      {143, 12.5, "12.5", "12,5"},
      {148, -10, "-10.00", "-10,00"},
      {149, 1, "1", "1"},
      {155, 9, "9", "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ParameterIndex " << c.index);
    EXPECT_EQ(DisplayText(c.index, c.x, "."), c.point);
    EXPECT_EQ(DisplayText(c.index, c.x, ","), c.comma);
  }
}

// Sets the C library's numeric locale to one with a decimal comma, as a Qt program does at
// start-up under German regional settings, and back to "C" at the end. When no such locale is
// installed it compiles one from the system's locale sources if it can.
class CommaNumericLocale {
 public:
  CommaNumericLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
      if (Use(name)) return;
    if (std::filesystem::exists("/usr/share/i18n/locales/de_DE")) {
      const std::string out = (dir_.path() / "de_DE.UTF-8").string();
      // localedef may report warnings through its exit status; the setlocale below decides.
      const int status =
          test::RunCommand({"localedef", "-i", "de_DE", "-f", "UTF-8", out}, test::CommandOutput::Quiet).exitCode;
      if (status == -1 || status == 127) return;  // no localedef
      ::setenv("LOCPATH", dir_.path().c_str(), 1);
      locpathSet_ = true;
      Use("de_DE.UTF-8");
    }
  }
  ~CommaNumericLocale() {
    std::setlocale(LC_NUMERIC, "C");
    if (locpathSet_) ::unsetenv("LOCPATH");
  }
  bool active() const { return active_; }

 private:
  bool Use(const char* name) {
    if (!std::setlocale(LC_NUMERIC, name)) return false;
    if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
      std::setlocale(LC_NUMERIC, "C");
      return false;
    }
    return active_ = true;
  }
  test::TempDir dir_;
  bool locpathSet_ = false;
  bool active_ = false;
};

TEST(TextForms, TheProcessNumericLocaleDoesNotChangeTheTexts) {
  CommaNumericLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed or can be built here";
  EXPECT_EQ(GeneralNumberText(12.5, ","), "12,5");
  EXPECT_EQ(GeneralNumberText(12.5, "."), "12.5");
  EXPECT_EQ(GeneralNumberText(1.5e15, "."), "1.5E+15");
  EXPECT_EQ(GeneralNumberText(1.0 / 3.0, ","), "0,333333333333333");
  EXPECT_EQ(TwoDecimalText(-0.456, ","), "-0,46");
  EXPECT_EQ(TwoDecimalText(3, "."), "3.00");
  EXPECT_EQ(TwoDecimalText(-0.001, ","), "0,00");
}

struct RxTimeCase {
  std::string received;
  std::string line;
  std::string csv;
};

TEST(RxTimeText, LineBreaksAndFieldSeparatorsBecomeTheMark) {
  const std::string m(1, kRxTimeMark);
  const RxTimeCase cases[] = {
      {"2026-03-01 10:15:00", "2026-03-01 10:15:00", "2026-03-01 10:15:00"},
      {"", "", ""},
      {"A;\r\nforged", "A;" + m + m + "forged", "A" + m + m + m + "forged"},
      {"\n", m, m},
      {";;", ";;", m + m},
      {std::string("\0\t\xE4\xC0\x7F", 5), std::string("\0\t\xE4\xC0\x7F", 5), std::string("\0\t\xE4\xC0\x7F", 5)},
      // Times of 16 and more bytes, marked bytes at either end and in the middle.
      {"2026-03-01 10:15", "2026-03-01 10:15", "2026-03-01 10:15"},
      {";026-03-01 10:15:0\n", ";026-03-01 10:15:0" + m, m + "026-03-01 10:15:0" + m},
      {"2026-03-01;10:15:00", "2026-03-01;10:15:00", "2026-03-01" + m + "10:15:00"},
      {"2026-03-01 10:15:00\r", "2026-03-01 10:15:00" + m, "2026-03-01 10:15:00" + m},
  };
  for (const RxTimeCase& c : cases) {
    SCOPED_TRACE(c.received);
    EXPECT_EQ(RxTimeForLine(c.received), c.line);
    EXPECT_EQ(RxTimeForCsv(c.received), c.csv);
    std::string written(c.received.size() + 16, '\x7F');
    EXPECT_EQ(WriteRxTimeForCsv(written.data(), c.received) - written.data(),
              static_cast<std::ptrdiff_t>(c.received.size()));
    EXPECT_EQ(written.substr(0, c.received.size()), c.csv);
    EXPECT_EQ(RxTimeForLine(c.line), c.line);  // shown twice, shown the same
  }
}

}  // namespace
}  // namespace tarvik
