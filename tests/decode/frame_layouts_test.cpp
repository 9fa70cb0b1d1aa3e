// The four frame layouts: the parameter table against the layout tables (captions, units,
// positions, display forms), and hand-built frames decoded field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "decode/capture_reader.h"
#include "decode/parameters.h"
#include "decode/telemetry_store.h"
#include "tests/support/decode_bytes.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/layout_oracle.h"

namespace tarvik {
namespace {

using test::FrameBytes;
using test::kLayout;
using test::LayoutRow;

// Equal as stored: the same number, the same sign of zero, or both NaN.
bool SameValue(double a, double b) {
  // NaN never compares equal, not even to itself, so NaN is matched on its own.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // signbit tells 0.0 and -0.0 apart, which == alone does not.
  return a == b && std::signbit(a) == std::signbit(b);
}

// Decodes single frames through the capture reader into record 1 of their table.
class FrameDecoder {
 public:
  std::vector<double> Decode(const FrameBytes& frame) {
    // The counts are reset first, so each frame lands in record 1 of its table.
    store_.ResetCounts();
    test::DecodeBytes(reader_, test::KissStream({frame.bytes()}));
    // The table comes from the type byte at position 6.
    const auto type = static_cast<FrameType>(frame.At(6));
    EXPECT_EQ(store_.RecordCount(type), 1) << "the frame was not decoded";
    const auto rec = store_.RecordAt(type, 1);
    // The values are copied, so they outlast the next Decode.
    return {rec->values.begin(), rec->values.end()};
  }

 private:
  TelemetryStore store_;
  // Declared after `store_`, which it is bound to, so the store is built first.
  CaptureReader reader_{store_};
};

// ---------------------------------------------------------------------------------------------
// The parameter table.

ReaderKind ReaderOf(test::Field f) {
  switch (f) {
    case test::Field::U8:
      return ReaderKind::U8;
    case test::Field::U16:
      return ReaderKind::U16;
    case test::Field::S16:
      return ReaderKind::S16;
    case test::Field::U32:
      return ReaderKind::U32;
    case test::Field::F32:
      return ReaderKind::F32;
  }
  // Reached only for a value outside the five enumerators.
  return ReaderKind::U8;
}

TEST(ParameterTable, CaptionsUnitsPositionsAndReadersAsInTheLayoutTables) {
  ASSERT_EQ(kParameters.size(), kLayout.size());
  for (const LayoutRow& row : kLayout) {
    SCOPED_TRACE(testing::Message() << "ParameterIndex " << row.index << " \"" << row.caption << "\"");
    // The index of the row chooses the parameter, so the table is checked by index, not by order.
    const ParamDef& p = kParameters[static_cast<std::size_t>(row.index)];
    EXPECT_EQ(p.caption, row.caption);
    EXPECT_EQ(p.unit, row.unit);
    EXPECT_EQ(p.position, row.position);
    EXPECT_EQ(p.divisor, row.divisor);
    EXPECT_EQ(p.reader, ReaderOf(row.field));
  }
}

TEST(ParameterTable, FrameKindsAndRunsOfIndexes) {
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(testing::Message() << "frame type " << t);
    // Length, first parameter index and value count of each kind are checked against the oracle's
    // arrays.
    const FrameKind& k = KindOf(static_cast<FrameType>(t));
    EXPECT_EQ(k.frameLength, test::kTelemetryFrameLength[t]);
    EXPECT_EQ(k.firstParameter, test::kFirstIndexOfType[t]);
    EXPECT_EQ(k.valueCount, test::kValueCountOfType[t]);
  }
}

TEST(ParameterTable, DisplayFormOfEveryIndex) {
  auto expected = [](int i) {
    // Worked example: 115, 119, 125 and 132 are true-false; 136..143 and 149 onward are general
    // numbers.
    if (i <= 103) return DisplayForm::GeneralNumber;
    if (i == 115 || i == 119 || i == 125 || i == 132) return DisplayForm::TrueFalse;
    if ((i >= 136 && i <= 143) || i >= 149) return DisplayForm::GeneralNumber;
    return DisplayForm::TwoDecimal;  // 104..114, 116..118, 120..124, 126..131, 133..135, 144..148
  };
  for (int i = 0; i < kParameterCount; ++i) EXPECT_EQ(DisplayFormOf(i), expected(i)) << "ParameterIndex " << i;
}

TEST(ParameterTable, XyzGroups) {
  // 113 is the middle member of its group; below, 118 is the last and 126 the first.
  const std::array<int, 3>* g = XyzGroupOf(113);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(*g, (std::array<int, 3>{112, 113, 114}));
  EXPECT_EQ(*XyzGroupOf(118), (std::array<int, 3>{116, 117, 118}));
  EXPECT_EQ(*XyzGroupOf(126), (std::array<int, 3>{126, 127, 128}));
  EXPECT_EQ(*XyzGroupOf(131), (std::array<int, 3>{129, 130, 131}));
  // Indexes outside every group, and the true-false indexes between groups, give null.
  for (int i : {5, 111, 115, 119, 125, 132}) EXPECT_EQ(XyzGroupOf(i), nullptr) << i;
}

// ---------------------------------------------------------------------------------------------
// Decoding.

// The frame maps: positions that are not decoded (besides the command byte at 1 and the type byte at 6).
struct Gaps {
  int type;
  std::vector<std::pair<int, int>> ranges;
};
const Gaps& GapsOf(int type) {
  // Inclusive 1-based position ranges, listed in the order of types 0..3 so the index is the type.
  static const Gaps kGaps[] = {
      {0, {{2, 5}, {90, 97}}},
      {1, {{2, 5}, {7, 10}, {63, 66}, {107, 110}, {133, 137}}},
      {2, {{2, 5}, {7, 10}, {23, 26}, {54, 63}}},
      {3, {{2, 5}, {7, 10}, {127, 130}, {168, 175}}},
  };
  return kGaps[type];
}

bool InGap(int type, int position) {
  // Both ends of a range count as inside it.
  return std::ranges::any_of(GapsOf(type).ranges, [position](const auto& range) {
    return position >= range.first && position <= range.second;
  });
}

TEST(FrameLayouts, FieldsAndGapsCoverEveryPositionOnce) {
  // A check of the hand-written layout table itself against the frame maps.
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(testing::Message() << "frame type " << t);
    // One slot more than the length, so a position can index it directly; slot 0 is unused.
    std::vector<int> uses(static_cast<std::size_t>(test::kTelemetryFrameLength[t]) + 1, 0);
    // The command byte and the type byte are counted up front.
    uses[1] = uses[6] = 1;
    for (const LayoutRow& row : kLayout) {
      if (test::FrameTypeOfIndex(row.index) != t || row.index == 95) continue;  // Procs reads Free RAM's low half
      // A field covers its start position plus its width, minus one; U32 at 7 covers 7..10.
      for (int q = row.position; q < row.position + test::FieldWidth(row.field); ++q)
        ++uses[static_cast<std::size_t>(q)];
    }
    for (int q = 1; q <= test::kTelemetryFrameLength[t]; ++q)
      EXPECT_EQ(uses[static_cast<std::size_t>(q)] + (InGap(t, q) ? 1 : 0), 1) << "position " << q;
  }
}

// A frame of `type` whose every byte is taken from a simple sequence (command byte 0, type byte set).
FrameBytes PatternFrame(int type, std::uint32_t seed) {
  FrameBytes f = test::TelemetryFrame(type);
  std::uint32_t s = seed;
  for (int q = 2; q <= static_cast<int>(f.size()); ++q) {
    // A linear congruential step; the cast below keeps bits 16..23 of the state.
    s = s * 1103515245u + 12345u;
    f.At(q) = static_cast<std::uint8_t>(s >> 16);
  }
  // The loop overwrote position 6, so the type byte is set back.
  f.At(6) = static_cast<std::uint8_t>(type);
  return f;
}

void ExpectDecodedAsTheLayoutSays(const FrameBytes& frame, const std::vector<double>& values) {
  const int type = frame.At(6);
  ASSERT_EQ(values.size(), static_cast<std::size_t>(test::kValueCountOfType[type]));
  for (const LayoutRow& row : kLayout) {
    if (test::FrameTypeOfIndex(row.index) != type) continue;
    const double want = test::ExpectedFieldValue(frame.bytes(), row);
    // The slot is the parameter index minus the first index of the type.
    const double got = values[static_cast<std::size_t>(row.index - test::kFirstIndexOfType[type])];
    EXPECT_TRUE(SameValue(got, want)) << "ParameterIndex " << row.index << " \"" << row.caption << "\": got " << got
                                      << ", the layout gives " << want;
  }
}

TEST(FrameLayouts, EveryFieldOfEveryKindFromItsPositions) {
  FrameDecoder decoder;
  for (int t = 0; t < 4; ++t) {
    for (std::uint32_t seed : {1u, 2u, 77u, 4242u}) {
      SCOPED_TRACE(testing::Message() << "frame type " << t << ", pattern " << seed);
      const FrameBytes f = PatternFrame(t, seed);
      ExpectDecodedAsTheLayoutSays(f, decoder.Decode(f));
    }
    // Uniform fills hit the sign bits and all-ones values; 0xFF fill makes NaN floats, which
    // SameValue matches.
    for (std::uint8_t fill : {0x00, 0xFF, 0x80, 0x7F}) {
      SCOPED_TRACE(testing::Message() << "frame type " << t << ", every byte " << int(fill));
      FrameBytes f(static_cast<std::size_t>(test::kTelemetryFrameLength[t]), fill);
      f.At(1) = 0;
      f.At(6) = static_cast<std::uint8_t>(t);
      ExpectDecodedAsTheLayoutSays(f, decoder.Decode(f));
    }
  }
}

TEST(FrameLayouts, BytesInTheGapsAndTheCommandByteChangeNothing) {
  FrameDecoder decoder;
  for (int t = 0; t < 4; ++t) {
    const FrameBytes base = PatternFrame(t, 99);
    const std::vector<double> baseValues = decoder.Decode(base);
    auto expectSame = [&](const FrameBytes& changed, const char* what, int q) {
      const std::vector<double> v = decoder.Decode(changed);
      for (std::size_t s = 0; s < v.size(); ++s)
        ASSERT_TRUE(SameValue(v[s], baseValues[s]))
            << "frame type " << t << ": " << what << " " << q << " changed slot " << s;
    };
    for (int q = 2; q <= test::kTelemetryFrameLength[t]; ++q) {
      if (!InGap(t, q)) continue;
      FrameBytes changed = base;
      // ~ changes every bit, so a gap byte that were read would show in some value.
      changed.At(q) = static_cast<std::uint8_t>(~changed.At(q));
      expectSame(changed, "position", q);
    }
    // 9 is left out: command byte 9 makes a frame a timestamp frame, which gives no record.
    for (int command : {0x00, 0x10, 0x08, 0x0A, 0xFF}) {
      FrameBytes changed = base;
      changed.At(1) = static_cast<std::uint8_t>(command);
      expectSame(changed, "command byte", command);
    }
  }
}

// The edge values named for each frame kind: bytes at positions of a zero frame, one value.
struct EdgeCase {
  const char* name;
  int type;
  int position;
  std::initializer_list<std::uint8_t> bytes;
  int index;
  double value;
};

// Each case puts bytes into a zero frame at a position and reads one value by its global index;
// Temp Board 00 EB is 235, divided by 10 gives 23.5.
const EdgeCase kEdgeCases[] = {
    {"16-bit voltages are unsigned", 0, 11, {0xFF, 0xFF}, 0, 65535},
    {"Temp #0 is signed and not divided", 0, 43, {0xFF, 0x38}, 16, -200},
    {"Temp Board is divided by 10", 0, 60, {0x00, 0xEB}, 23, 23.5},
    {"Temp Board below zero", 0, 60, {0xFF, 0x9C}, 23, -10},
    {"Temp PA", 0, 62, {0x01, 0x01}, 24, 25.7},
    {"Temp A", 0, 86, {0xFF, 0xFF}, 34, -0.1},
    {"Temp B", 0, 88, {0x80, 0x00}, 35, -3276.8},
    {"Battery Mode is one byte", 0, 55, {0xFE}, 22, 254},
    {"Timestamp EPS is unsigned", 0, 7, {0x80, 0x00, 0x00, 0x00}, 36, 2147483648.0},
    {"Timestamp COM", 0, 56, {0x00, 0x00, 0x01, 0x02}, 37, 258},
    {"Timestamp OBC", 0, 70, {0xFF, 0xFF, 0xFF, 0xFE}, 38, 4294967294.0},
    {"Last RF Err is signed", 0, 66, {0xFC, 0x18}, 26, -1000},
    {"WDT I2C: 32-bit fields are unsigned", 1, 11, {0xFF, 0xFF, 0xFF, 0xFF}, 39, 4294967295.0},
    {"WDT GND: the top bit of a 32-bit field", 1, 15, {0x80, 0x00, 0x00, 0x00}, 40, 2147483648.0},
    {"Boot Count below the top bit", 1, 19, {0x7F, 0xFF, 0xFF, 0xFF}, 41, 2147483647.0},
    {"WDT CSP0 (byte 39)", 1, 39, {0x05}, 46, 5},
    {"WDT CSP0 (32-bit at 129)", 1, 129, {0x00, 0x00, 0x00, 0x07}, 86, 7},
    {"Boot Count 32-bit at 19", 1, 19, {0x00, 0x00, 0x01, 0x00}, 41, 256},
    {"Boot Count 16-bit at 84", 1, 84, {0x00, 0x2A}, 69, 42},
    {"Boot Cause 32-bit at 86", 1, 86, {0x00, 0x01, 0x00, 0x00}, 70, 65536},
    {"Boot Cause 16-bit at 123", 1, 123, {0xFF, 0xFE}, 84, 65534},
    {"TX Duty at 67", 1, 67, {0x64}, 64, 100},
    {"FS mounted is a full 32-bit value", 1, 119, {0x01, 0x00, 0x00, 0x01}, 83, 16777217},
    {"Free RAM overlapping Procs", 2, 34, {0x00, 0x01, 0x00, 0x05}, 94, 65541},
    {"Procs is the low half of Free RAM", 2, 34, {0x00, 0x01, 0x00, 0x05}, 95, 5},
    {"camera Temp #1 is unsigned", 2, 38, {0xFF, 0xF6}, 96, 65526},
    {"Vdd Core", 2, 48, {0x01, 0xF4}, 101, 500},
    {"Uptime at 27", 2, 27, {0x00, 0x00, 0x0E, 0x10}, 90, 3600},
    {"Ext Mag Temp", 3, 11, {0x41, 0xC8, 0x00, 0x00}, 104, 25},
    {"Gyro #0", 3, 90, {0xBF, 0x80, 0x00, 0x00}, 126, -1},
    {"TLoop", 3, 137, {0x01, 0x2C}, 142, 300},
    {"TLoop is unsigned", 3, 137, {0xFF, 0xFF}, 142, 65535},
    {"Max TLoop", 3, 139, {0x00, 0x10}, 143, 16},
    {"Magn Valid 2 stays 2", 3, 55, {0x02}, 115, 2},
    {"Ext Magn Valid", 3, 68, {0xFF}, 119, 255},
    {"SunSensor #1 at 73..76", 3, 73, {0x3F, 0x80, 0x00, 0x00}, 121, 1},
    {"SunSensor #3 at 77..80", 3, 77, {0x40, 0x00, 0x00, 0x00}, 122, 2},
    {"SunSensor #3 is not at 81", 3, 81, {0x40, 0x00, 0x00, 0x00}, 122, 0},
    {"SunSensor #4 at 81..84", 3, 81, {0x40, 0x40, 0x00, 0x00}, 123, 3},
    {"Gyro Valid", 3, 114, {0x01}, 132, 1},
    {"Torq Duty #2 at 123..126", 3, 123, {0x3F, 0x00, 0x00, 0x00}, 135, 0.5},
    {"Status Run", 3, 136, {0x07}, 141, 7},
    {"Bdot Dmag #2 at 157..160", 3, 157, {0xC1, 0x20, 0x00, 0x00}, 148, -10},
    {"Ephem DMode, the last field", 3, 167, {0x09}, 155, 9},
};

TEST(FrameLayouts, EdgeValuesOfEachKind) {
  FrameDecoder decoder;
  for (const EdgeCase& c : kEdgeCases) {
    SCOPED_TRACE(c.name);
    FrameBytes f = test::TelemetryFrame(c.type);
    f.Put(c.position, c.bytes);
    const std::vector<double> v = decoder.Decode(f);
    // The global index minus the first index of the type gives the slot in the record.
    EXPECT_EQ(v[static_cast<std::size_t>(c.index - test::kFirstIndexOfType[c.type])], c.value);
  }
}

TEST(FrameLayouts, ARecordHandedOutAgainHoldsNothingOfItsEarlierFrame) {
  FrameDecoder decoder;
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(testing::Message() << "frame type " << t);
    // All 0x11, so any slot left over from this frame would show as non-zero.
    FrameBytes ones(static_cast<std::size_t>(test::kTelemetryFrameLength[t]), 0x11);
    ones.At(1) = 0;
    ones.At(6) = static_cast<std::uint8_t>(t);
    decoder.Decode(ones);
    // After ResetCounts the same record is handed out again; every value of the zero frame must
    // read 0.
    for (double v : decoder.Decode(test::TelemetryFrame(t))) EXPECT_EQ(v, 0.0);
  }
}

}  // namespace
}  // namespace tarvik
