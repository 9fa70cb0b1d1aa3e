// The synthetic capture generator used by tests and benchmarks: its frames decode to the values
// it meant to write, and its captures decode cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "decode/capture_reader.h"
#include "tests/support/decode_bytes.h"
#include "tests/support/layout_oracle.h"
#include "tools/capture_generator.h"

namespace tarvik {
namespace {

// The value 0 checks that the text counts from the Unix epoch and pads each field with zeros.
TEST(CaptureGenerator, TimestampText) {
  EXPECT_EQ(gen::TimestampText(1772360100), "2026-03-01 10:15:00");
  EXPECT_EQ(gen::TimestampText(0), "1970-01-01 00:00:00");
}

// Each of the four frame types gets 40 records through one-frame captures. The single rng keeps
// advancing across all of them, so the records differ.
TEST(CaptureGenerator, PlausibleValuesComeBackFromTheirFrames) {
  TelemetryStore store;
  CaptureReader reader(store);
  std::uint32_t rng = 12345;
  for (int t = 0; t < 4; ++t) {
    const auto type = static_cast<FrameType>(t);
    for (int n = 0; n < 40; ++n) {
      SCOPED_TRACE(testing::Message() << "frame type " << t << ", record " << n);
      const gen::RawValues raw = gen::PlausibleValues(type, n, 1772360100 + 10 * n, rng);
      // The leading 0xC0 is the KISS delimiter that opens the frame AppendKissFrame adds.
      std::vector<std::uint8_t> capture{0xC0};
      gen::AppendKissFrame(capture, gen::BuildTelemetryFrame(type, raw));
      // Clearing the counts before each decode keeps the newly decoded record at position 1 with a
      // count of 1.
      store.ResetCounts();
      test::DecodeBytes(reader, capture);
      ASSERT_EQ(store.RecordCount(type), 1);
      const RecordView rec = *store.RecordAt(type, 1);
      for (const test::LayoutRow& row : test::kLayout) {
        if (test::FrameTypeOfIndex(row.index) != t) continue;
        // s is the field's slot within its frame type, counted from that type's first
        // ParameterIndex in the oracle layout.
        const auto s = static_cast<std::size_t>(row.index - test::kFirstIndexOfType[t]);
        // EXPECT_EQ compares exactly, so the expected value takes the same path the stored one
        // must: a round trip through float for F32 fields, and otherwise the raw value divided by
        // the row's divisor.
        const double want =
            row.field == test::Field::F32 ? static_cast<double>(static_cast<float>(raw[s])) : raw[s] / row.divisor;
        EXPECT_EQ(rec.values[s], want) << "ParameterIndex " << row.index << " \"" << row.caption << "\"";
      }
    }
  }
}

// Both timestamp dialects give the same reception times.
class CaptureGeneratorDialect : public testing::TestWithParam<bool> {};

// 5+3+2+7 gives 17 telemetry frames, and 7 timestamp frames is the largest type count, one per
// burst. Finding a 0xDB byte shows that this seed produced escapes, so escape handling is
// exercised.
TEST_P(CaptureGeneratorDialect, ACaptureDecodesCleanlyWithATimestampBeforeEachBurst) {
  gen::GeneratorOptions o;
  o.binaryTimestamps = GetParam();
  o.epsType0 = 5;
  o.epsType1 = 3;
  o.camera = 2;
  o.adcs = 7;
  o.seed = 99;
  const std::vector<std::uint8_t> capture = gen::GenerateCapture(o);
  EXPECT_NE(std::find(capture.begin(), capture.end(), std::uint8_t{0xDB}), capture.end())
      << "no escapes in the capture";

  TelemetryStore store;
  CaptureReader reader(store);
  const CaptureIntegrity r = test::DecodeBytes(reader, capture);
  EXPECT_EQ(store.RecordCount(FrameType::EpsType0), 5);
  EXPECT_EQ(store.RecordCount(FrameType::EpsType1), 3);
  EXPECT_EQ(store.RecordCount(FrameType::Camera), 2);
  EXPECT_EQ(store.RecordCount(FrameType::Adcs), 7);
  EXPECT_EQ(r.telemetryFrames, 17u);
  EXPECT_EQ(r.timestampFrames, 7u);
  EXPECT_EQ(r.unclassifiedFrames + r.trailingBytes + r.oddEscapes + r.oversizeFrames + r.framesNotStored(), 0u);
  // ADCS record n belongs to burst n−1, so its time is startUnixTime + (n−1)·secondsPerBurst;
  // camera record 2 falls in the second burst.
  for (int n = 1; n <= 7; ++n)
    EXPECT_EQ(store.RecordAt(FrameType::Adcs, n)->rxTime.bytes(),
              gen::TimestampText(o.startUnixTime + std::int64_t{n - 1} * o.secondsPerBurst))
        << n;
  EXPECT_EQ(store.RecordAt(FrameType::Camera, 2)->rxTime.bytes(),
            gen::TimestampText(o.startUnixTime + o.secondsPerBurst));
}

// testing::Bool() runs the test once with binaryTimestamps false and once with true.
INSTANTIATE_TEST_SUITE_P(TextAndMilliseconds, CaptureGeneratorDialect, testing::Bool());

}  // namespace
}  // namespace tarvik
