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

/// The bytes a reader takes from the frame.
constexpr int FieldWidth(ReaderKind r) {
  switch (r) {
    case ReaderKind::U8:
      return 1;
    case ReaderKind::U16:
    case ReaderKind::S16:
      return 2;
    case ReaderKind::U32:
    case ReaderKind::F32:
      return 4;
  }
  return 1;
}
enum class DisplayForm : std::uint8_t { GeneralNumber, TwoDecimal, TrueFalse };

/// What a parameter measures, as far as a synthetic capture needs to know to make believable
/// values for it (tools/capture_generator); the decoder and the views ignore it.
enum class SignalKind : std::uint8_t {
  Counter,     ///< grows by one with every record
  State,       ///< a small mode or status number, 0 to 3
  Flag,        ///< a validity flag, nearly always 1
  UnixTime,    ///< seconds since 1970, just before the reception time
  Uptime,      ///< seconds since boot
  FreeRam,     ///< bytes of free memory, about 48 MB
  LowHalf,     ///< the low 16 bits of the parameter before it (a field inside that one)
  Boost,       ///< a boost converter's voltage in mV, about 5 V
  Battery,     ///< the battery voltage in mV, about 7.4 V
  Rail1V2,     ///< a 1.2 V supply rail in mV
  Rail1V8,     ///< a 1.8 V supply rail in mV
  Rail3V3,     ///< a 3.3 V supply rail in mV
  Current,     ///< a supply current in mA
  Temp,        ///< a housekeeping temperature, whole (or tenth, by the divisor) degrees
  ChipTemp,    ///< a payload chip's temperature, whole degrees
  SensorTemp,  ///< an attitude sensor's temperature, float
  Rssi,        ///< a received signal strength in dB
  RfError,     ///< a frequency error in Hz
  Loop,        ///< the control loop's time in ms
  MaxLoop,     ///< the longest control loop time in ms
  Field,       ///< one magnetometer axis in mG
  Rate,        ///< one angular rate axis in deg/s
  Trend,       ///< a slow gyro drift
  Sunlight,    ///< a sun sensor reading, 0 in eclipse
  Duty,        ///< a duty cycle or small control quantity, -1 to 1
};

/// The tool tip a parameter's selector carries.
enum class SelectorTip : std::uint8_t { None, XyzGraphs };

/// Number of X/Y/Z groups: parameters charted together on a Shift-click (0: in none).
inline constexpr int kXyzGroupCount = 4;

/// One telemetry parameter: where it lies in its frame and how it is shown.
struct ParamDef {
  std::string_view caption;
  std::string_view unit;  ///< empty: the unit label stays empty
  int position;           ///< 1-based frame position of the field's first byte
  ReaderKind reader;
  double divisor;  ///< the reader's result is divided by this (1: not scaled)
  DisplayForm form;
  SignalKind signal;
  int xyzGroup = 0;  ///< 1..kXyzGroupCount: charted with the other two of its group; 0: alone
  SelectorTip tip = SelectorTip::None;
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

// Short column names for the table below, so that each parameter stays one readable row.
// NOLINTBEGIN(readability-identifier-naming)
namespace param_table {
using enum ReaderKind;
inline constexpr auto G = DisplayForm::GeneralNumber;
inline constexpr auto D2 = DisplayForm::TwoDecimal;
inline constexpr auto TF = DisplayForm::TrueFalse;
using enum SignalKind;
inline constexpr int X1 = 1, X2 = 2, X3 = 3, X4 = 4, X0 = 0;
inline constexpr auto Tip = SelectorTip::XyzGraphs;
inline constexpr auto NoTip = SelectorTip::None;
}  // namespace param_table
// NOLINTEND(readability-identifier-naming)

// clang-format off
inline constexpr std::array<ParamDef, kParameterCount> kParameters = [] {
  using namespace param_table;
  return std::array<ParamDef, kParameterCount>{{
    // EPS type 0, 97 bytes: ParameterIndex 0..38
    {"VBoost #0",       "mV",     11, U16,  1,  G, Boost},   //   0
    {"VBoost #1",       "mV",     13, U16,  1,  G, Boost},
    {"VBoost #2",       "mV",     15, U16,  1,  G, Boost},
    {"Battery Volt",    "mV",     17, U16,  1,  G, Battery},
    {"Curr Out #0",     "mA",     19, U16,  1,  G, Current},
    {"Curr Out #1",     "mA",     21, U16,  1,  G, Current},   //   5
    {"Curr Out #2",     "mA",     23, U16,  1,  G, Current},
    {"Curr Out #3",     "mA",     25, U16,  1,  G, Current},
    {"Curr Out #4",     "mA",     27, U16,  1,  G, Current},
    {"Curr Out #5",     "mA",     29, U16,  1,  G, Current},
    {"Curr Out #6",     "mA",     31, U16,  1,  G, Current},   //  10
    {"Curr In #0",      "mA",     33, U16,  1,  G, Current},
    {"Curr In #1",      "mA",     35, U16,  1,  G, Current},
    {"Curr In #2",      "mA",     37, U16,  1,  G, Current},
    {"Curr Sun",        "mA",     39, U16,  1,  G, Current},
    {"Curr Sys",        "mA",     41, U16,  1,  G, Current},   //  15
    {"Temp #0",         "C",      43, S16,  1,  G, Temp},
    {"Temp #1",         "C",      45, S16,  1,  G, Temp},
    {"Temp #2",         "C",      47, S16,  1,  G, Temp},
    {"Temp #3",         "C",      49, S16,  1,  G, Temp},
    {"Temp #4",         "C",      51, S16,  1,  G, Temp},   //  20
    {"Temp #5",         "C",      53, S16,  1,  G, Temp},
    {"Battery Mode",    "",       55, U8,   1,  G, State},
    {"Temp Board",      "C",      60, S16, 10,  G, Temp},
    {"Temp PA",         "C",      62, S16, 10,  G, Temp},
    {"Last RSSI",       "dB",     64, S16,  1,  G, Rssi},   //  25
    {"Last RF Err",     "Hz",     66, S16,  1,  G, RfError},
    {"Bgnd RSI",        "dB",     68, S16,  1,  G, Rssi},
    {"Curr GSSB1",      "mA",     74, U16,  1,  G, Current},
    {"Curr GSSB2",      "mA",     76, U16,  1,  G, Current},
    {"Curr FLASH",      "mA",     78, U16,  1,  G, Current},   //  30
    {"Curr PWM",        "mA",     80, U16,  1,  G, Current},
    {"Curr GPS",        "mA",     82, U16,  1,  G, Current},
    {"Curr WDE",        "mA",     84, U16,  1,  G, Current},
    {"Temp A",          "C",      86, S16, 10,  G, Temp},
    {"Temp B",          "C",      88, S16, 10,  G, Temp},   //  35
    {"Timestamp EPS",   "",        7, U32,  1,  G, UnixTime},
    {"Timestamp COM",   "",       56, U32,  1,  G, UnixTime},
    {"Timestamp OBC",   "",       70, U32,  1,  G, UnixTime},
    // EPS type 1, 137 bytes: ParameterIndex 39..86
    {"WDT I2C",         "",       11, U32,  1,  G, Counter},   //  39
    {"WDT GND",         "",       15, U32,  1,  G, Counter},   //  40
    {"Boot Count",      "",       19, U32,  1,  G, Counter},
    {"WDT I2C Count",   "",       23, U32,  1,  G, Counter},
    {"WDT GND Count",   "",       27, U32,  1,  G, Counter},
    {"WDT CSP0 Count",  "",       31, U32,  1,  G, Counter},
    {"WDT CSP1 Count",  "",       35, U32,  1,  G, Counter},   //  45
    {"WDT CSP0",        "",       39, U8,   1,  G, State},
    {"WDT CSP1",        "",       40, U8,   1,  G, State},
    {"Boot Cause",      "",       41, U8,   1,  G, State},
    {"LatchUp #0",      "",       42, U16,  1,  G, Counter},
    {"LatchUp #1",      "",       44, U16,  1,  G, Counter},   //  50
    {"LatchUp #2",      "",       46, U16,  1,  G, Counter},
    {"LatchUp #3",      "",       48, U16,  1,  G, Counter},
    {"LatchUp #4",      "",       50, U16,  1,  G, Counter},
    {"LatchUp #5",      "",       52, U16,  1,  G, Counter},
    {"Out Valid0 Cam",  "",       54, U8,   1,  G, State},   //  55
    {"Out Valid1",      "",       55, U8,   1,  G, State},
    {"Out Valid2",      "",       56, U8,   1,  G, State},
    {"Out Valid3 Rad",  "",       57, U8,   1,  G, State},
    {"Out Valid4",      "",       58, U8,   1,  G, State},
    {"Out Valid5 OBC",  "",       59, U8,   1,  G, State},   //  60
    {"Out Valid6",      "",       60, U8,   1,  G, State},
    {"Out Valid7",      "",       61, U8,   1,  G, State},
    {"PPT Mode",        "",       62, U8,   1,  G, State},
    {"TX Duty",         "",       67, U8,   1,  G, State},
    {"Total TX Count",  "",       68, U32,  1,  G, Counter},   //  65
    {"Total RX Cont",   "",       72, U32,  1,  G, Counter},
    {"Total TX Bytes",  "",       76, U32,  1,  G, Counter},
    {"Total RX Bytes",  "",       80, U32,  1,  G, Counter},
    {"Boot Count",      "",       84, U16,  1,  G, Counter},
    {"Boot Cause",      "",       86, U32,  1,  G, Counter},   //  70
    {"TX Bytes",        "",       90, U32,  1,  G, Counter},
    {"RX Bytes",        "",       94, U32,  1,  G, Counter},
    {"Active Config",   "",       98, U8,   1,  G, State},
    {"TX Count",        "",       99, U32,  1,  G, Counter},
    {"RX Count",        "",      103, U32,  1,  G, Counter},   //  75
    {"PWR GSSB1",       "",      111, U8,   1,  G, State},
    {"PWR GSSB2",       "",      112, U8,   1,  G, State},
    {"PWR FLASH",       "",      113, U8,   1,  G, State},
    {"PWR PWM",         "",      114, U8,   1,  G, State},
    {"PWR GPS",         "",      115, U8,   1,  G, State},   //  80
    {"PWR WDE",         "",      116, U8,   1,  G, State},
    {"SW Load Count",   "",      117, U16,  1,  G, Counter},
    {"FS mounted",      "",      119, U32,  1,  G, Counter},
    {"Boot Cause",      "",      123, U16,  1,  G, Counter},
    {"Clock",           "",      125, U32,  1,  G, UnixTime},   //  85
    {"WDT CSP0",        "",      129, U32,  1,  G, Counter},
    // Camera, 63 bytes: ParameterIndex 87..103
    {"Boot Count",      "",       11, U32,  1,  G, Counter},   //  87
    {"Image Count",     "",       15, U32,  1,  G, Counter},
    {"UNIXTIME",        "",       19, U32,  1,  G, UnixTime},
    {"Uptime",          "",       27, U32,  1,  G, Uptime},   //  90
    {"Loads #0",        "",       31, U8,   1,  G, State},
    {"Loads #1",        "",       32, U8,   1,  G, State},
    {"Loads #2",        "",       33, U8,   1,  G, State},
    {"Free RAM",        "",       34, U32,  1,  G, FreeRam},
    {"Procs",           "",       36, U16,  1,  G, LowHalf},   //  95  (the low half of "Free RAM")
    {"Temp #1",         "",       38, U16,  1,  G, ChipTemp},
    {"Temp #2",         "",       40, U16,  1,  G, ChipTemp},
    {"Curr Core",       "mA",     42, U16,  1,  G, Current},
    {"Curr DDR",        "mA",     44, U16,  1,  G, Current},
    {"Curr Vcc",        "mA",     46, U16,  1,  G, Current},   // 100
    {"Vdd Core",        "mV",     48, U16,  1,  G, Rail1V2},
    {"Vdd IO DDR",      "mV",     50, U16,  1,  G, Rail1V8},
    {"Vcc",             "mV",     52, U16,  1,  G, Rail3V3},
    // ADCS, 175 bytes: ParameterIndex 104..155
    {"Ext Mag Temp",    "C",      11, F32,  1, D2, SensorTemp},   // 104
    {"SunSen Temp #0",  "C",      15, F32,  1, D2, SensorTemp},   // 105
    {"SunSen Temp #1",  "C",      19, F32,  1, D2, SensorTemp},
    {"SunSen Temp #2",  "C",      23, F32,  1, D2, SensorTemp},
    {"SunSen Temp #3",  "C",      27, F32,  1, D2, SensorTemp},
    {"SunSen Temp #4",  "C",      31, F32,  1, D2, SensorTemp},
    {"SunSen Temp #5",  "C",      35, F32,  1, D2, SensorTemp},   // 110
    {"Gyro Temp",       "C",      39, F32,  1, D2, SensorTemp},
    {"Magn #0",         "mG",     43, F32,  1, D2, Field, X1, Tip},
    {"Magn #1",         "mG",     47, F32,  1, D2, Field, X1, Tip},
    {"Magn #2",         "mG",     51, F32,  1, D2, Field, X1, Tip},
    {"Magn Valid",      "",       55, U8,   1, TF, Flag, X0, Tip},   // 115
    {"Ext Magn #0",     "",       56, F32,  1, D2, Field, X2, Tip},
    {"Ext Magn #1",     "",       60, F32,  1, D2, Field, X2, Tip},
    {"Ext Magn #2",     "",       64, F32,  1, D2, Field, X2, Tip},
    {"Ext Magn Valid",  "",       68, U8,   1, TF, Flag},
    {"SunSensor #0",    "",       69, F32,  1, D2, Sunlight},   // 120
    {"SunSensor #1",    "",       73, F32,  1, D2, Sunlight},
    {"SunSensor #3",    "",       77, F32,  1, D2, Sunlight},
    {"SunSensor #4",    "",       81, F32,  1, D2, Sunlight},
    {"SunSensor #5",    "",       85, F32,  1, D2, Sunlight},
    {"SunSensor Valid", "",       89, U8,   1, TF, Flag},   // 125
    {"Gyro #0",         "deg/s",  90, F32,  1, D2, Rate, X3, Tip},
    {"Gyro #1",         "deg/s",  94, F32,  1, D2, Rate, X3, Tip},
    {"Gyro #2",         "deg/s",  98, F32,  1, D2, Rate, X3, Tip},
    {"Gyro Trend #0",   "",      102, F32,  1, D2, Trend, X4, Tip},
    {"Gyro Trend #1",   "",      106, F32,  1, D2, Trend, X4, Tip},   // 130
    {"Gyro Trend #2",   "",      110, F32,  1, D2, Trend, X4, Tip},
    {"Gyro Valid",      "",      114, U8,   1, TF, Flag},
    {"Torq Duty #0",    "",      115, F32,  1, D2, Duty},
    {"Torq Duty #1",    "",      119, F32,  1, D2, Duty},
    {"Torq Duty #2",    "",      123, F32,  1, D2, Duty},   // 135
    {"Status Magn",     "",      131, U8,   1,  G, State},
    {"Status Ext Magn", "",      132, U8,   1,  G, State},
    {"Status CSS",      "",      133, U8,   1,  G, State},
    {"Status Gyro",     "",      134, U8,   1,  G, State},
    {"Status Bdot",     "",      135, U8,   1,  G, State},   // 140
    {"Status Run",      "",      136, U8,   1,  G, State},
    {"TLoop",           "ms",    137, U16,  1,  G, Loop},
    {"Max TLoop",       "ms",    139, U16,  1,  G, MaxLoop},
    {"Bdot Rate #0",    "deg/s", 141, F32,  1, D2, Rate},
    {"Bdot Rate #1",    "deg/s", 145, F32,  1, D2, Rate},   // 145
    {"Bdot DMag #0",    "",      149, F32,  1, D2, Duty},
    {"Bdot DMag #1",    "",      153, F32,  1, D2, Duty},
    {"Bdot Dmag #2",    "",      157, F32,  1, D2, Duty},
    {"Bdot Detumbled",  "",      161, U8,   1,  G, State},
    {"ACS Mode",        "",      162, U8,   1,  G, State},   // 150
    {"ACS DMode",       "",      163, U8,   1,  G, State},
    {"ADS Mode",        "",      164, U8,   1,  G, State},
    {"ADS DMode",       "",      165, U8,   1,  G, State},
    {"Ephem Mode",      "",      166, U8,   1,  G, State},
    {"Ephem DMode",     "",      167, U8,   1,  G, State},   // 155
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

constexpr const ParamDef& Parameter(int i) { return kParameters[static_cast<std::size_t>(i)]; }
inline DisplayForm DisplayFormOf(int i) { return Parameter(i).form; }

/// The members of every X/Y/Z group, lowest index first, as the table's xyzGroup column gives them.
inline constexpr std::array<std::array<int, 3>, kXyzGroupCount> kXyzGroups = [] {
  std::array<std::array<int, 3>, kXyzGroupCount> groups{};
  std::array<int, kXyzGroupCount> filled{};
  for (int i = 0; i < kParameterCount; ++i) {
    const int g = kParameters[static_cast<std::size_t>(i)].xyzGroup;
    if (g < 1 || g > kXyzGroupCount) continue;
    auto& n = filled[static_cast<std::size_t>(g - 1)];
    if (n < 3) groups[static_cast<std::size_t>(g - 1)][static_cast<std::size_t>(n)] = i;
    ++n;
  }
  for (int n : filled)
    if (n != 3) throw "an X/Y/Z group needs exactly three members";
  return groups;
}();

/// The group holding `parameterIndex`, or nullptr.
const std::array<int, 3>* XyzGroupOf(int parameterIndex);

}  // namespace tarvik
