// The record store: capacity, counts and reset, reading positions above the count, and the
// ParameterIndex mapping.
#include <gtest/gtest.h>

#include <cstring>

#include "decode/capture_reader.h"
#include "decode/telemetry_store.h"
#include "tests/support/decode_bytes.h"
#include "tests/support/frame_bytes.h"

namespace tarvik {
namespace {

// The four frame types, each with its own table of records; the store tests below loop over all of
// them.
constexpr FrameType kTypes[] = {FrameType::EpsType0, FrameType::EpsType1, FrameType::Camera, FrameType::Adcs};

// RecordAt does not depend on the count. A fresh store reports count 0 for every type, yet
// positions 1, 4000 and 8000 each still return a record with an empty time and valueCount zeros.
TEST(TelemetryStore, ANewStoreHoldsNeverWrittenRecords) {
  TelemetryStore store;
  for (FrameType t : kTypes) {
    EXPECT_EQ(store.RecordCount(t), 0);
    for (int p : {1, 4000, 8000}) {
      const auto r = store.RecordAt(t, p);
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->rxTime.bytes(), "");
      EXPECT_EQ(r->values.size(), static_cast<std::size_t>(KindOf(t).valueCount));
      for (double v : r->values) EXPECT_EQ(v, 0.0);
    }
  }
}

// Small blocks come from the heap, large ones are mapped on their own: both must come zeroed,
// also where a freed block of the same size was written before, and the whole of them usable.
TEST(ZeroedMemory, EverySizeComesZeroedAndWholeAfterAFreedWrittenBlock) {
  // The sizes are 1 byte, 4096 bytes, 8 bytes short of 2 MiB, exactly 2 MiB, and 3 MiB plus 5, so
  // they lie on both sides of 2 MiB.
  for (std::size_t bytes : {std::size_t{1}, std::size_t{4096}, (std::size_t{2} << 20) - 8, std::size_t{2} << 20,
                            (std::size_t{3} << 20) + 5}) {
    SCOPED_TRACE(bytes);
    // The second round asks again for the same size, so it may get back the block the first round
    // filled with 0xA5, and that block must still come zeroed.
    for (int round = 0; round < 2; ++round) {
      auto* p = static_cast<unsigned char*>(AllocateZeroed(bytes));
      ASSERT_NE(p, nullptr);
      std::size_t nonzero = 0;
      // Every byte of the requested length is read, so a block that is dirty anywhere gives a
      // nonzero count.
      for (std::size_t i = 0; i < bytes; ++i) nonzero += p[i] != 0;
      EXPECT_EQ(nonzero, 0u);
      // Filling the whole length shows every byte is writable, and it dirties the block for the
      // next round.
      std::memset(p, 0xA5, bytes);
      FreeZeroed(p, bytes);
    }
  }
}

TEST(TelemetryStore, NewRecordHandsOutPositionsInOrderWithTheirTime) {
  TelemetryStore store;
  auto a = store.NewRecord(FrameType::Camera, RxTime("t1"));
  ASSERT_TRUE(a);
  // Camera slot 16 is ParameterIndex 103, which is 87 plus 16, as LocateParameter maps it below.
  a->values[16] = 3;
  auto b = store.NewRecord(FrameType::Camera, RxTime("t2"));
  ASSERT_TRUE(b);
  b->values[0] = 4;
  EXPECT_EQ(store.RecordCount(FrameType::Camera), 2);
  EXPECT_EQ(store.RecordCount(FrameType::Adcs), 0);
  EXPECT_EQ(store.RecordAt(FrameType::Camera, 1)->rxTime.bytes(), "t1");
  EXPECT_EQ(store.RecordAt(FrameType::Camera, 1)->values[16], 3);
  EXPECT_EQ(store.RecordAt(FrameType::Camera, 2)->rxTime.bytes(), "t2");
  // Camera begins at ParameterIndex 87. Index 87 is slot 0 of record b at position 2, giving 4.
  // Index 103 is slot 16 of record a at position 1, giving 3.
  EXPECT_EQ(store.ParameterValue(87, 2), 4);
  EXPECT_EQ(store.ParameterValue(103, 1), 3);
}

TEST(TelemetryStore, ResetCountsKeepsTheRecords) {
  TelemetryStore store;
  for (FrameType t : kTypes) {
    auto r = store.NewRecord(t, RxTime("kept"));
    r->values[0] = 7;
  }
  // Only the counts go to zero; record contents stay, so position 1 still reads "kept" and 7 while
  // the count is 0.
  store.ResetCounts();
  for (FrameType t : kTypes) {
    EXPECT_EQ(store.RecordCount(t), 0);
    EXPECT_EQ(store.RecordAt(t, 1)->rxTime.bytes(), "kept");
    EXPECT_EQ(store.RecordAt(t, 1)->values[0], 7);
  }
  // The next record of a type goes to position 1 again.
  store.NewRecord(FrameType::Adcs, RxTime("new"))->values[0] = 8;
  // The record at position 1 is overwritten, not appended after the kept one.
  EXPECT_EQ(store.RecordAt(FrameType::Adcs, 1)->rxTime.bytes(), "new");
  // Index 104 is Adcs slot 0, so it reads the 8 written just above.
  EXPECT_EQ(store.ParameterValue(104, 1), 8);
}

// Positions 1..8000 are readable whatever the count. Position 0, negative positions, 8001 and
// 1<<30 give nullopt from both RecordAt and ParameterValue.
TEST(TelemetryStore, PositionsOutside1To8000GiveNothing) {
  TelemetryStore store;
  store.NewRecord(FrameType::EpsType0, RxTime("x"));
  for (int p : {0, -1, 8001, 1 << 30}) {
    EXPECT_FALSE(store.RecordAt(FrameType::EpsType0, p).has_value()) << p;
    EXPECT_FALSE(store.ParameterValue(0, p).has_value()) << p;
  }
  // -1 and 156 are the first values outside ParameterIndex 0..155.
  EXPECT_FALSE(store.ParameterValue(-1, 1).has_value());
  EXPECT_FALSE(store.ParameterValue(156, 1).has_value());
}

// "2026-03-01 10:15:00.5" has 21 characters and loses ".5". The embedded NUL shows that the length
// comes from the view, not from a terminator.
TEST(TelemetryStore, ReceptionTimesAreCutAt19Characters) {
  EXPECT_EQ(RxTime("2026-03-01 10:15:00.5").view(), "2026-03-01 10:15:00");
  EXPECT_EQ(RxTime(std::string_view("a\0b", 3)).view(), std::string_view("a\0b", 3));
}

// Each type takes a run of indexes: EpsType0 0..38, EpsType1 39..86, Camera 87..103, Adcs
// 104..155. The slot is the index minus the first index of its run; for example 86 − 39 = 47.
TEST(TelemetryStore, LocateParameter) {
  struct Case {
    int index;
    FrameType type;
    int slot;
  };
  const Case cases[] = {{0, FrameType::EpsType0, 0},   {38, FrameType::EpsType0, 38}, {39, FrameType::EpsType1, 0},
                        {86, FrameType::EpsType1, 47}, {87, FrameType::Camera, 0},    {103, FrameType::Camera, 16},
                        {104, FrameType::Adcs, 0},     {155, FrameType::Adcs, 51}};
  for (const Case& c : cases) {
    const ParameterLocation l = LocateParameter(c.index);
    EXPECT_EQ(l.type, c.type) << c.index;
    EXPECT_EQ(l.slot, c.slot) << c.index;
  }
  EXPECT_TRUE(IsParameterIndex(0));
  EXPECT_TRUE(IsParameterIndex(155));
  EXPECT_FALSE(IsParameterIndex(-1));
  EXPECT_FALSE(IsParameterIndex(156));
}

// A type-0 frame carrying a sequence number in "Timestamp EPS" (positions 7..10).
test::Bytes NumberedEpsFrame(std::uint32_t n) {
  // The four bytes are written high byte first; n = 0x01020304 puts 01 02 03 04 at positions
  // 7..10. Store reads of ParameterIndex 36 return n.
  test::FrameBytes f = test::TelemetryFrame(0);
  f.Put(7, {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n)});
  return f.bytes();
}

TEST(TelemetryStore, The8001stFrameOfATypeIsNotStoredButCounted) {
  test::Bytes capture{0xC0};
  // The capture holds 8001 numbered type-0 frames, one more than the 8000 positions of that table.
  for (std::uint32_t n = 1; n <= 8001; ++n) test::AppendEscaped(capture, NumberedEpsFrame(n));
  test::AppendEscaped(capture, test::TelemetryFrame(3).bytes());  // another table is not affected

  TelemetryStore store;
  CaptureReader reader(store);
  std::string log;
  reader.setFrameLogSink([&log](std::string_view lines) { log.append(lines); });
  // DecodeBytes returns the totals. telemetryFrames counts all 8002 decoded frames, and
  // notStored[0] counts the type-0 frame that found its table full.
  const CaptureIntegrity r = test::DecodeBytes(reader, capture);
  EXPECT_EQ(store.RecordCount(FrameType::EpsType0), 8000);
  EXPECT_EQ(store.RecordCount(FrameType::Adcs), 1);
  EXPECT_EQ(r.telemetryFrames, 8002u);
  EXPECT_EQ(r.notStored[0], 1u);
  EXPECT_EQ(r.framesNotStored(), 1u);
  // The frame still has its log line: 8002 lines.
  std::size_t lines = 0;
  // Counts CRLF line ends; each search resumes past the two-character terminator.
  for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 8002u);
  // Position p holds frame number p, so positions were filled in arrival order and frame 8001
  // overwrote none of them.
  for (int p = 1; p <= 8000; ++p) ASSERT_EQ(store.ParameterValue(36, p), p) << "position " << p;
  EXPECT_FALSE(store.RecordAt(FrameType::EpsType0, 8001).has_value());

  // A direct NewRecord on the full table hands out nothing and the count stays.
  EXPECT_FALSE(store.NewRecord(FrameType::EpsType0, RxTime("late")).has_value());
  // The refused call leaves the count at 8000 and writes "late" nowhere. Position 8000 keeps the
  // empty time of the decoded frame.
  EXPECT_EQ(store.RecordCount(FrameType::EpsType0), 8000);
  EXPECT_EQ(store.RecordAt(FrameType::EpsType0, 8000)->rxTime.bytes(), "");
}

// The second decode after ResetCounts writes only position 1, so 21 replaces 11. Positions 2 and 3
// still hold 12 and 13 above the count, and position 4 was never written and reads 0.
TEST(TelemetryStore, ASecondSmallerDecodeLeavesTheOlderRecordsAboveTheCount) {
  TelemetryStore store;
  CaptureReader reader(store);
  test::DecodeBytes(reader, test::KissStream({NumberedEpsFrame(11), NumberedEpsFrame(12), NumberedEpsFrame(13)}));
  store.ResetCounts();
  test::DecodeBytes(reader, test::KissStream({NumberedEpsFrame(21)}));
  EXPECT_EQ(store.RecordCount(FrameType::EpsType0), 1);
  EXPECT_EQ(store.ParameterValue(36, 1), 21);
  EXPECT_EQ(store.ParameterValue(36, 2), 12);
  EXPECT_EQ(store.ParameterValue(36, 3), 13);
  EXPECT_EQ(store.ParameterValue(36, 4), 0);
}

}  // namespace
}  // namespace tarvik
