// The four telemetry frame layouts copied from their layout tables: for every ParameterIndex
// its caption, unit, first frame position, field encoding and divisor. The tests compare the
// decoder's own parameter table and its decoding with this one, so it must never be derived
// from the code.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarvik::test {

enum class Field { U8, U16, S16, U32, F32 };

struct LayoutRow {
  int index;
  std::string_view caption;
  std::string_view unit;  // empty: no unit
  int position;           // 1-based frame position of the most significant byte
  Field field;
  int divisor;  // 1: stored as read
};

inline constexpr int FieldWidth(Field f) { return f == Field::U8 ? 1 : (f == Field::U16 || f == Field::S16) ? 2 : 4; }

// clang-format off
inline constexpr std::array<LayoutRow, 156> kLayout = [] {
  using F = Field;
  return std::array<LayoutRow, 156>{{
    // EPS type 0, 97 bytes
    {  0, "VBoost #0",       "mV",     11, F::U16,  1},  // positions 11..12
    {  1, "VBoost #1",       "mV",     13, F::U16,  1},  // positions 13..14
    {  2, "VBoost #2",       "mV",     15, F::U16,  1},  // positions 15..16
    {  3, "Battery Volt",    "mV",     17, F::U16,  1},  // positions 17..18
    {  4, "Curr Out #0",     "mA",     19, F::U16,  1},  // positions 19..20
    {  5, "Curr Out #1",     "mA",     21, F::U16,  1},  // positions 21..22
    {  6, "Curr Out #2",     "mA",     23, F::U16,  1},  // positions 23..24
    {  7, "Curr Out #3",     "mA",     25, F::U16,  1},  // positions 25..26
    {  8, "Curr Out #4",     "mA",     27, F::U16,  1},  // positions 27..28
    {  9, "Curr Out #5",     "mA",     29, F::U16,  1},  // positions 29..30
    { 10, "Curr Out #6",     "mA",     31, F::U16,  1},  // positions 31..32
    { 11, "Curr In #0",      "mA",     33, F::U16,  1},  // positions 33..34
    { 12, "Curr In #1",      "mA",     35, F::U16,  1},  // positions 35..36
    { 13, "Curr In #2",      "mA",     37, F::U16,  1},  // positions 37..38
    { 14, "Curr Sun",        "mA",     39, F::U16,  1},  // positions 39..40
    { 15, "Curr Sys",        "mA",     41, F::U16,  1},  // positions 41..42
    { 16, "Temp #0",         "C",      43, F::S16,  1},  // positions 43..44
    { 17, "Temp #1",         "C",      45, F::S16,  1},  // positions 45..46
    { 18, "Temp #2",         "C",      47, F::S16,  1},  // positions 47..48
    { 19, "Temp #3",         "C",      49, F::S16,  1},  // positions 49..50
    { 20, "Temp #4",         "C",      51, F::S16,  1},  // positions 51..52
    { 21, "Temp #5",         "C",      53, F::S16,  1},  // positions 53..54
    { 22, "Battery Mode",    "",       55, F::U8,   1},  // position 55
    { 23, "Temp Board",      "C",      60, F::S16, 10},  // positions 60..61
    { 24, "Temp PA",         "C",      62, F::S16, 10},  // positions 62..63
    { 25, "Last RSSI",       "dB",     64, F::S16,  1},  // positions 64..65
    { 26, "Last RF Err",     "Hz",     66, F::S16,  1},  // positions 66..67
    { 27, "Bgnd RSI",        "dB",     68, F::S16,  1},  // positions 68..69
    { 28, "Curr GSSB1",      "mA",     74, F::U16,  1},  // positions 74..75
    { 29, "Curr GSSB2",      "mA",     76, F::U16,  1},  // positions 76..77
    { 30, "Curr FLASH",      "mA",     78, F::U16,  1},  // positions 78..79
    { 31, "Curr PWM",        "mA",     80, F::U16,  1},  // positions 80..81
    { 32, "Curr GPS",        "mA",     82, F::U16,  1},  // positions 82..83
    { 33, "Curr WDE",        "mA",     84, F::U16,  1},  // positions 84..85
    { 34, "Temp A",          "C",      86, F::S16, 10},  // positions 86..87
    { 35, "Temp B",          "C",      88, F::S16, 10},  // positions 88..89
    { 36, "Timestamp EPS",   "",        7, F::U32,  1},  // positions 7..10
    { 37, "Timestamp COM",   "",       56, F::U32,  1},  // positions 56..59
    { 38, "Timestamp OBC",   "",       70, F::U32,  1},  // positions 70..73
    // EPS type 1, 137 bytes
    { 39, "WDT I2C",         "",       11, F::U32,  1},  // positions 11..14
    { 40, "WDT GND",         "",       15, F::U32,  1},  // positions 15..18
    { 41, "Boot Count",      "",       19, F::U32,  1},  // positions 19..22
    { 42, "WDT I2C Count",   "",       23, F::U32,  1},  // positions 23..26
    { 43, "WDT GND Count",   "",       27, F::U32,  1},  // positions 27..30
    { 44, "WDT CSP0 Count",  "",       31, F::U32,  1},  // positions 31..34
    { 45, "WDT CSP1 Count",  "",       35, F::U32,  1},  // positions 35..38
    { 46, "WDT CSP0",        "",       39, F::U8,   1},  // position 39
    { 47, "WDT CSP1",        "",       40, F::U8,   1},  // position 40
    { 48, "Boot Cause",      "",       41, F::U8,   1},  // position 41
    { 49, "LatchUp #0",      "",       42, F::U16,  1},  // positions 42..43
    { 50, "LatchUp #1",      "",       44, F::U16,  1},  // positions 44..45
    { 51, "LatchUp #2",      "",       46, F::U16,  1},  // positions 46..47
    { 52, "LatchUp #3",      "",       48, F::U16,  1},  // positions 48..49
    { 53, "LatchUp #4",      "",       50, F::U16,  1},  // positions 50..51
    { 54, "LatchUp #5",      "",       52, F::U16,  1},  // positions 52..53
    { 55, "Out Valid0 Cam",  "",       54, F::U8,   1},  // position 54
    { 56, "Out Valid1",      "",       55, F::U8,   1},  // position 55
    { 57, "Out Valid2",      "",       56, F::U8,   1},  // position 56
    { 58, "Out Valid3 Rad",  "",       57, F::U8,   1},  // position 57
    { 59, "Out Valid4",      "",       58, F::U8,   1},  // position 58
    { 60, "Out Valid5 OBC",  "",       59, F::U8,   1},  // position 59
    { 61, "Out Valid6",      "",       60, F::U8,   1},  // position 60
    { 62, "Out Valid7",      "",       61, F::U8,   1},  // position 61
    { 63, "PPT Mode",        "",       62, F::U8,   1},  // position 62
    { 64, "TX Duty",         "",       67, F::U8,   1},  // position 67
    { 65, "Total TX Count",  "",       68, F::U32,  1},  // positions 68..71
    { 66, "Total RX Cont",   "",       72, F::U32,  1},  // positions 72..75
    { 67, "Total TX Bytes",  "",       76, F::U32,  1},  // positions 76..79
    { 68, "Total RX Bytes",  "",       80, F::U32,  1},  // positions 80..83
    { 69, "Boot Count",      "",       84, F::U16,  1},  // positions 84..85
    { 70, "Boot Cause",      "",       86, F::U32,  1},  // positions 86..89
    { 71, "TX Bytes",        "",       90, F::U32,  1},  // positions 90..93
    { 72, "RX Bytes",        "",       94, F::U32,  1},  // positions 94..97
    { 73, "Active Config",   "",       98, F::U8,   1},  // position 98
    { 74, "TX Count",        "",       99, F::U32,  1},  // positions 99..102
    { 75, "RX Count",        "",      103, F::U32,  1},  // positions 103..106
    { 76, "PWR GSSB1",       "",      111, F::U8,   1},  // position 111
    { 77, "PWR GSSB2",       "",      112, F::U8,   1},  // position 112
    { 78, "PWR FLASH",       "",      113, F::U8,   1},  // position 113
    { 79, "PWR PWM",         "",      114, F::U8,   1},  // position 114
    { 80, "PWR GPS",         "",      115, F::U8,   1},  // position 115
    { 81, "PWR WDE",         "",      116, F::U8,   1},  // position 116
    { 82, "SW Load Count",   "",      117, F::U16,  1},  // positions 117..118
    { 83, "FS mounted",      "",      119, F::U32,  1},  // positions 119..122
    { 84, "Boot Cause",      "",      123, F::U16,  1},  // positions 123..124
    { 85, "Clock",           "",      125, F::U32,  1},  // positions 125..128
    { 86, "WDT CSP0",        "",      129, F::U32,  1},  // positions 129..132
    // Camera, 63 bytes
    { 87, "Boot Count",      "",       11, F::U32,  1},  // positions 11..14
    { 88, "Image Count",     "",       15, F::U32,  1},  // positions 15..18
    { 89, "UNIXTIME",        "",       19, F::U32,  1},  // positions 19..22
    { 90, "Uptime",          "",       27, F::U32,  1},  // positions 27..30
    { 91, "Loads #0",        "",       31, F::U8,   1},  // position 31
    { 92, "Loads #1",        "",       32, F::U8,   1},  // position 32
    { 93, "Loads #2",        "",       33, F::U8,   1},  // position 33
    { 94, "Free RAM",        "",       34, F::U32,  1},  // positions 34..37
    { 95, "Procs",           "",       36, F::U16,  1},  // positions 36..37
    { 96, "Temp #1",         "",       38, F::U16,  1},  // positions 38..39
    { 97, "Temp #2",         "",       40, F::U16,  1},  // positions 40..41
    { 98, "Curr Core",       "mA",     42, F::U16,  1},  // positions 42..43
    { 99, "Curr DDR",        "mA",     44, F::U16,  1},  // positions 44..45
    {100, "Curr Vcc",        "mA",     46, F::U16,  1},  // positions 46..47
    {101, "Vdd Core",        "mV",     48, F::U16,  1},  // positions 48..49
    {102, "Vdd IO DDR",      "mV",     50, F::U16,  1},  // positions 50..51
    {103, "Vcc",             "mV",     52, F::U16,  1},  // positions 52..53
    // ADCS, 175 bytes
    {104, "Ext Mag Temp",    "C",      11, F::F32,  1},  // positions 11..14
    {105, "SunSen Temp #0",  "C",      15, F::F32,  1},  // positions 15..18
    {106, "SunSen Temp #1",  "C",      19, F::F32,  1},  // positions 19..22
    {107, "SunSen Temp #2",  "C",      23, F::F32,  1},  // positions 23..26
    {108, "SunSen Temp #3",  "C",      27, F::F32,  1},  // positions 27..30
    {109, "SunSen Temp #4",  "C",      31, F::F32,  1},  // positions 31..34
    {110, "SunSen Temp #5",  "C",      35, F::F32,  1},  // positions 35..38
    {111, "Gyro Temp",       "C",      39, F::F32,  1},  // positions 39..42
    {112, "Magn #0",         "mG",     43, F::F32,  1},  // positions 43..46
    {113, "Magn #1",         "mG",     47, F::F32,  1},  // positions 47..50
    {114, "Magn #2",         "mG",     51, F::F32,  1},  // positions 51..54
    {115, "Magn Valid",      "",       55, F::U8,   1},  // position 55
    {116, "Ext Magn #0",     "",       56, F::F32,  1},  // positions 56..59
    {117, "Ext Magn #1",     "",       60, F::F32,  1},  // positions 60..63
    {118, "Ext Magn #2",     "",       64, F::F32,  1},  // positions 64..67
    {119, "Ext Magn Valid",  "",       68, F::U8,   1},  // position 68
    {120, "SunSensor #0",    "",       69, F::F32,  1},  // positions 69..72
    {121, "SunSensor #1",    "",       73, F::F32,  1},  // positions 73..76
    {122, "SunSensor #3",    "",       77, F::F32,  1},  // positions 77..80
    {123, "SunSensor #4",    "",       81, F::F32,  1},  // positions 81..84
    {124, "SunSensor #5",    "",       85, F::F32,  1},  // positions 85..88
    {125, "SunSensor Valid", "",       89, F::U8,   1},  // position 89
    {126, "Gyro #0",         "deg/s",  90, F::F32,  1},  // positions 90..93
    {127, "Gyro #1",         "deg/s",  94, F::F32,  1},  // positions 94..97
    {128, "Gyro #2",         "deg/s",  98, F::F32,  1},  // positions 98..101
    {129, "Gyro Trend #0",   "",      102, F::F32,  1},  // positions 102..105
    {130, "Gyro Trend #1",   "",      106, F::F32,  1},  // positions 106..109
    {131, "Gyro Trend #2",   "",      110, F::F32,  1},  // positions 110..113
    {132, "Gyro Valid",      "",      114, F::U8,   1},  // position 114
    {133, "Torq Duty #0",    "",      115, F::F32,  1},  // positions 115..118
    {134, "Torq Duty #1",    "",      119, F::F32,  1},  // positions 119..122
    {135, "Torq Duty #2",    "",      123, F::F32,  1},  // positions 123..126
    {136, "Status Magn",     "",      131, F::U8,   1},  // position 131
    {137, "Status Ext Magn", "",      132, F::U8,   1},  // position 132
    {138, "Status CSS",      "",      133, F::U8,   1},  // position 133
    {139, "Status Gyro",     "",      134, F::U8,   1},  // position 134
    {140, "Status Bdot",     "",      135, F::U8,   1},  // position 135
    {141, "Status Run",      "",      136, F::U8,   1},  // position 136
    {142, "TLoop",           "ms",    137, F::U16,  1},  // positions 137..138
    {143, "Max TLoop",       "ms",    139, F::U16,  1},  // positions 139..140
    {144, "Bdot Rate #0",    "deg/s", 141, F::F32,  1},  // positions 141..144
    {145, "Bdot Rate #1",    "deg/s", 145, F::F32,  1},  // positions 145..148
    {146, "Bdot DMag #0",    "",      149, F::F32,  1},  // positions 149..152
    {147, "Bdot DMag #1",    "",      153, F::F32,  1},  // positions 153..156
    {148, "Bdot Dmag #2",    "",      157, F::F32,  1},  // positions 157..160
    {149, "Bdot Detumbled",  "",      161, F::U8,   1},  // position 161
    {150, "ACS Mode",        "",      162, F::U8,   1},  // position 162
    {151, "ACS DMode",       "",      163, F::U8,   1},  // position 163
    {152, "ADS Mode",        "",      164, F::U8,   1},  // position 164
    {153, "ADS DMode",       "",      165, F::U8,   1},  // position 165
    {154, "Ephem Mode",      "",      166, F::U8,   1},  // position 166
    {155, "Ephem DMode",     "",      167, F::U8,   1},  // position 167
  }};
}();
// clang-format on

/// The frame type of a ParameterIndex and its first index, by the ranges 0..38, 39..86,
/// 87..103 and 104..155.
inline constexpr int FrameTypeOfIndex(int i) { return i <= 38 ? 0 : i <= 86 ? 1 : i <= 103 ? 2 : 3; }
inline constexpr int kFirstIndexOfType[4] = {0, 39, 87, 104};
inline constexpr int kValueCountOfType[4] = {39, 48, 17, 52};

/// The value a field holds in `frame` (bytes at positions 1..n), worked out from its bytes:
/// big-endian, two's complement for S16, IEEE single precision for F32, then divided.
inline double ExpectedFieldValue(std::span<const std::uint8_t> frame, const LayoutRow& row) {
  auto b = [&](int q) -> std::uint32_t { return frame[static_cast<std::size_t>(q - 1)]; };
  const int p = row.position;
  double v = 0;
  switch (row.field) {
    case Field::U8:
      v = b(p);
      break;
    case Field::U16:
      v = b(p) * 256.0 + b(p + 1);
      break;
    case Field::S16:
      v = b(p) * 256.0 + b(p + 1) - (b(p) >= 128 ? 65536.0 : 0.0);
      break;
    case Field::U32:
      v = ((b(p) * 256.0 + b(p + 1)) * 256.0 + b(p + 2)) * 256.0 + b(p + 3);
      break;
    case Field::F32:
      v = std::bit_cast<float>(b(p) << 24 | b(p + 1) << 16 | b(p + 2) << 8 | b(p + 3));
      break;
  }
  return row.divisor == 1 ? v : v / row.divisor;
}

}  // namespace tarvik::test
