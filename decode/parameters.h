// The 156 telemetry parameters of the four frame kinds as one table. The decoder, the panel's
// captions and units, the display forms, the report and the CSV headers all read this table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarvik {

enum class FrameType : std::uint8_t { EpsType0 = 0, EpsType1 = 1, Camera = 2, Adcs = 3 };
inline constexpr int kFrameTypeCount = 4;

enum class ReaderKind : std::uint8_t { U8, U16, S16, U32, F32 };
enum class DisplayForm : std::uint8_t { GeneralNumber, TwoDecimal, TrueFalse };

/// One telemetry parameter: where it lies in its frame and how it is shown.
struct ParamDef {
  std::string_view caption;
  std::string_view unit;  ///< empty: the unit label stays empty
  int position;           ///< 1-based frame position of the field's first byte
  ReaderKind reader;
  double divisor;  ///< the reader's result is divided by this (1: not scaled)
  DisplayForm form;
};

/// One frame kind: its length, its type byte and its run of parameters.
struct FrameKind {
  FrameType type;
  std::string_view name;      ///< "EPS Type 0", ...
  std::string_view fileStem;  ///< "eps-type-0", ...
  std::string_view jsonKey;   ///< "eps_type_0", ...
  int frameLength;            ///< unescaped length, command byte included
  int firstParameter;         ///< ParameterIndex of values slot 0
  int valueCount;
};

inline constexpr std::array<FrameKind, kFrameTypeCount> kFrameKinds{{
    {FrameType::EpsType0, "EPS Type 0", "eps-type-0", "eps_type_0", 97, 0, 39},
    {FrameType::EpsType1, "EPS Type 1", "eps-type-1", "eps_type_1", 137, 39, 48},
    {FrameType::Camera, "Camera", "camera", "camera", 63, 87, 17},
    {FrameType::Adcs, "ADCS", "adcs", "adcs", 175, 104, 52},
}};

inline constexpr const FrameKind& KindOf(FrameType t) { return kFrameKinds[static_cast<int>(t)]; }

inline constexpr int kParameterCount = 156;

namespace param_table {
using enum ReaderKind;
inline constexpr auto G = DisplayForm::GeneralNumber;
inline constexpr auto D2 = DisplayForm::TwoDecimal;
inline constexpr auto TF = DisplayForm::TrueFalse;
}  // namespace param_table

// clang-format off
inline constexpr std::array<ParamDef, kParameterCount> kParameters = [] {
  using namespace param_table;
  return std::array<ParamDef, kParameterCount>{{
    // EPS type 0, 97 bytes: ParameterIndex 0..38
    {"VBoost #0",       "mV",    11, U16, 1,  G},   //   0
    {"VBoost #1",       "mV",    13, U16, 1,  G},
    {"VBoost #2",       "mV",    15, U16, 1,  G},
    {"Battery Volt",    "mV",    17, U16, 1,  G},
    {"Curr Out #0",     "mA",    19, U16, 1,  G},
    {"Curr Out #1",     "mA",    21, U16, 1,  G},   //   5
    {"Curr Out #2",     "mA",    23, U16, 1,  G},
    {"Curr Out #3",     "mA",    25, U16, 1,  G},
    {"Curr Out #4",     "mA",    27, U16, 1,  G},
    {"Curr Out #5",     "mA",    29, U16, 1,  G},
    {"Curr Out #6",     "mA",    31, U16, 1,  G},   //  10
    {"Curr In #0",      "mA",    33, U16, 1,  G},
    {"Curr In #1",      "mA",    35, U16, 1,  G},
    {"Curr In #2",      "mA",    37, U16, 1,  G},
    {"Curr Sun",        "mA",    39, U16, 1,  G},
    {"Curr Sys",        "mA",    41, U16, 1,  G},   //  15
    {"Temp #0",         "C",     43, S16, 1,  G},
    {"Temp #1",         "C",     45, S16, 1,  G},
    {"Temp #2",         "C",     47, S16, 1,  G},
    {"Temp #3",         "C",     49, S16, 1,  G},
    {"Temp #4",         "C",     51, S16, 1,  G},   //  20
    {"Temp #5",         "C",     53, S16, 1,  G},
    {"Battery Mode",    "",      55, U8,  1,  G},
    {"Temp Board",      "C",     60, S16, 10, G},
    {"Temp PA",         "C",     62, S16, 10, G},
    {"Last RSSI",       "dB",    64, S16, 1,  G},   //  25
    {"Last RF Err",     "Hz",    66, S16, 1,  G},
    {"Bgnd RSI",        "dB",    68, S16, 1,  G},
    {"Curr GSSB1",      "mA",    74, U16, 1,  G},
    {"Curr GSSB2",      "mA",    76, U16, 1,  G},
    {"Curr FLASH",      "mA",    78, U16, 1,  G},   //  30
    {"Curr PWM",        "mA",    80, U16, 1,  G},
    {"Curr GPS",        "mA",    82, U16, 1,  G},
    {"Curr WDE",        "mA",    84, U16, 1,  G},
    {"Temp A",          "C",     86, S16, 10, G},
    {"Temp B",          "C",     88, S16, 10, G},   //  35
    {"Timestamp EPS",   "",       7, U32, 1,  G},
    {"Timestamp COM",   "",      56, U32, 1,  G},
    {"Timestamp OBC",   "",      70, U32, 1,  G},
    // EPS type 1, 137 bytes: ParameterIndex 39..86
    {"WDT I2C",         "",      11, U32, 1,  G},   //  39
    {"WDT GND",         "",      15, U32, 1,  G},   //  40
    {"Boot Count",      "",      19, U32, 1,  G},
    {"WDT I2C Count",   "",      23, U32, 1,  G},
    {"WDT GND Count",   "",      27, U32, 1,  G},
    {"WDT CSP0 Count",  "",      31, U32, 1,  G},
    {"WDT CSP1 Count",  "",      35, U32, 1,  G},   //  45
    {"WDT CSP0",        "",      39, U8,  1,  G},
    {"WDT CSP1",        "",      40, U8,  1,  G},
    {"Boot Cause",      "",      41, U8,  1,  G},
    {"LatchUp #0",      "",      42, U16, 1,  G},
    {"LatchUp #1",      "",      44, U16, 1,  G},   //  50
    {"LatchUp #2",      "",      46, U16, 1,  G},
    {"LatchUp #3",      "",      48, U16, 1,  G},
    {"LatchUp #4",      "",      50, U16, 1,  G},
    {"LatchUp #5",      "",      52, U16, 1,  G},
    {"Out Valid0 Cam",  "",      54, U8,  1,  G},   //  55
    {"Out Valid1",      "",      55, U8,  1,  G},
    {"Out Valid2",      "",      56, U8,  1,  G},
    {"Out Valid3 Rad",  "",      57, U8,  1,  G},
    {"Out Valid4",      "",      58, U8,  1,  G},
    {"Out Valid5 OBC",  "",      59, U8,  1,  G},   //  60
    {"Out Valid6",      "",      60, U8,  1,  G},
    {"Out Valid7",      "",      61, U8,  1,  G},
    {"PPT Mode",        "",      62, U8,  1,  G},
    {"TX Duty",         "",      67, U8,  1,  G},
    {"Total TX Count",  "",      68, U32, 1,  G},   //  65
    {"Total RX Cont",   "",      72, U32, 1,  G},
    {"Total TX Bytes",  "",      76, U32, 1,  G},
    {"Total RX Bytes",  "",      80, U32, 1,  G},
    {"Boot Count",      "",      84, U16, 1,  G},
    {"Boot Cause",      "",      86, U32, 1,  G},   //  70
    {"TX Bytes",        "",      90, U32, 1,  G},
    {"RX Bytes",        "",      94, U32, 1,  G},
    {"Active Config",   "",      98, U8,  1,  G},
    {"TX Count",        "",      99, U32, 1,  G},
    {"RX Count",        "",     103, U32, 1,  G},   //  75
    {"PWR GSSB1",       "",     111, U8,  1,  G},
    {"PWR GSSB2",       "",     112, U8,  1,  G},
    {"PWR FLASH",       "",     113, U8,  1,  G},
    {"PWR PWM",         "",     114, U8,  1,  G},
    {"PWR GPS",         "",     115, U8,  1,  G},   //  80
    {"PWR WDE",         "",     116, U8,  1,  G},
    {"SW Load Count",   "",     117, U16, 1,  G},
    {"FS mounted",      "",     119, U32, 1,  G},
    {"Boot Cause",      "",     123, U16, 1,  G},
    {"Clock",           "",     125, U32, 1,  G},   //  85
    {"WDT CSP0",        "",     129, U32, 1,  G},
    // Camera, 63 bytes: ParameterIndex 87..103
    {"Boot Count",      "",      11, U32, 1,  G},   //  87
    {"Image Count",     "",      15, U32, 1,  G},
    {"UNIXTIME",        "",      19, U32, 1,  G},
    {"Uptime",          "",      27, U32, 1,  G},   //  90
    {"Loads #0",        "",      31, U8,  1,  G},
    {"Loads #1",        "",      32, U8,  1,  G},
    {"Loads #2",        "",      33, U8,  1,  G},
    {"Free RAM",        "",      34, U32, 1,  G},
    {"Procs",           "",      36, U16, 1,  G},   //  95  (the low half of "Free RAM")
    {"Temp #1",         "",      38, U16, 1,  G},
    {"Temp #2",         "",      40, U16, 1,  G},
    {"Curr Core",       "mA",    42, U16, 1,  G},
    {"Curr DDR",        "mA",    44, U16, 1,  G},
    {"Curr Vcc",        "mA",    46, U16, 1,  G},   // 100
    {"Vdd Core",        "mV",    48, U16, 1,  G},
    {"Vdd IO DDR",      "mV",    50, U16, 1,  G},
    {"Vcc",             "mV",    52, U16, 1,  G},
    // ADCS, 175 bytes: ParameterIndex 104..155
    {"Ext Mag Temp",    "C",     11, F32, 1, D2},   // 104
    {"SunSen Temp #0",  "C",     15, F32, 1, D2},   // 105
    {"SunSen Temp #1",  "C",     19, F32, 1, D2},
    {"SunSen Temp #2",  "C",     23, F32, 1, D2},
    {"SunSen Temp #3",  "C",     27, F32, 1, D2},
    {"SunSen Temp #4",  "C",     31, F32, 1, D2},
    {"SunSen Temp #5",  "C",     35, F32, 1, D2},   // 110
    {"Gyro Temp",       "C",     39, F32, 1, D2},
    {"Magn #0",         "mG",    43, F32, 1, D2},
    {"Magn #1",         "mG",    47, F32, 1, D2},
    {"Magn #2",         "mG",    51, F32, 1, D2},
    {"Magn Valid",      "",      55, U8,  1, TF},   // 115
    {"Ext Magn #0",     "",      56, F32, 1, D2},
    {"Ext Magn #1",     "",      60, F32, 1, D2},
    {"Ext Magn #2",     "",      64, F32, 1, D2},
    {"Ext Magn Valid",  "",      68, U8,  1, TF},
    {"SunSensor #0",    "",      69, F32, 1, D2},   // 120
    {"SunSensor #1",    "",      73, F32, 1, D2},
    {"SunSensor #3",    "",      77, F32, 1, D2},
    {"SunSensor #4",    "",      81, F32, 1, D2},
    {"SunSensor #5",    "",      85, F32, 1, D2},
    {"SunSensor Valid", "",      89, U8,  1, TF},   // 125
    {"Gyro #0",         "deg/s", 90, F32, 1, D2},
    {"Gyro #1",         "deg/s", 94, F32, 1, D2},
    {"Gyro #2",         "deg/s", 98, F32, 1, D2},
    {"Gyro Trend #0",   "",     102, F32, 1, D2},
    {"Gyro Trend #1",   "",     106, F32, 1, D2},   // 130
    {"Gyro Trend #2",   "",     110, F32, 1, D2},
    {"Gyro Valid",      "",     114, U8,  1, TF},
    {"Torq Duty #0",    "",     115, F32, 1, D2},
    {"Torq Duty #1",    "",     119, F32, 1, D2},
    {"Torq Duty #2",    "",     123, F32, 1, D2},   // 135
    {"Status Magn",     "",     131, U8,  1,  G},
    {"Status Ext Magn", "",     132, U8,  1,  G},
    {"Status CSS",      "",     133, U8,  1,  G},
    {"Status Gyro",     "",     134, U8,  1,  G},
    {"Status Bdot",     "",     135, U8,  1,  G},   // 140
    {"Status Run",      "",     136, U8,  1,  G},
    {"TLoop",           "ms",   137, U16, 1,  G},
    {"Max TLoop",       "ms",   139, U16, 1,  G},
    {"Bdot Rate #0",    "deg/s",141, F32, 1, D2},
    {"Bdot Rate #1",    "deg/s",145, F32, 1, D2},   // 145
    {"Bdot DMag #0",    "",     149, F32, 1, D2},
    {"Bdot DMag #1",    "",     153, F32, 1, D2},
    {"Bdot Dmag #2",    "",     157, F32, 1, D2},
    {"Bdot Detumbled",  "",     161, U8,  1,  G},
    {"ACS Mode",        "",     162, U8,  1,  G},   // 150
    {"ACS DMode",       "",     163, U8,  1,  G},
    {"ADS Mode",        "",     164, U8,  1,  G},
    {"ADS DMode",       "",     165, U8,  1,  G},
    {"Ephem Mode",      "",     166, U8,  1,  G},
    {"Ephem DMode",     "",     167, U8,  1,  G},   // 155
  }};
}();
// clang-format on

/// Frame type and values slot of a ParameterIndex (0..155).
struct ParameterLocation {
  FrameType type;
  int slot;
};
ParameterLocation LocateParameter(int parameterIndex);
bool IsParameterIndex(int i);

inline const ParamDef& Parameter(int i) { return kParameters[static_cast<std::size_t>(i)]; }
inline DisplayForm DisplayFormOf(int i) { return Parameter(i).form; }

/// The four triples charted together (lowest index first).
inline constexpr std::array<std::array<int, 3>, 4> kXyzGroups{
    {{112, 113, 114}, {116, 117, 118}, {126, 127, 128}, {129, 130, 131}}};

/// The group holding `parameterIndex`, or nullptr.
const std::array<int, 3>* XyzGroupOf(int parameterIndex);

}  // namespace tarvik
