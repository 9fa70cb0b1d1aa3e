// The big-endian field readers on the bit patterns that matter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "decode/field_readers.h"
#include "tests/support/frame_bytes.h"

namespace tarvik {
namespace {

// A buffer holding `bytes` at positions p, p+1, ... and a distinct byte everywhere else, so a
// reader that strays from its positions gives a different value.
FrameBuffer BufferWith(int p, std::initializer_list<std::uint8_t> bytes) {
  // 0xA5 fills every position the case does not set.
  FrameBuffer f;
  f.fill(0xA5);
  int q = p;
  // Position q is index q - 1, since positions count from 1.
  for (std::uint8_t b : bytes) f[static_cast<std::size_t>(q++ - 1)] = b;
  return f;
}

struct IntCase {
  std::initializer_list<std::uint8_t> bytes;  // most significant first
  double u;                                   // ReadU16 or ReadU32
  double s;                                   // ReadS16 (2-byte cases only)
};

TEST(FieldReaders, SixteenBitPatterns) {
  // ReadS16 reads two's complement: FF 38 is 65336 unsigned, minus 65536 gives -200.
  const IntCase cases[] = {
      {{0x12, 0x34}, 4660, 4660},   {{0xFF, 0xFF}, 65535, -1}, {{0x80, 0x00}, 32768, -32768},
      {{0x7F, 0xFF}, 32767, 32767}, {{0x00, 0x80}, 128, 128},  {{0x00, 0x00}, 0, 0},
      {{0xFF, 0x38}, 65336, -200},  {{0x01, 0x00}, 256, 256},
  };
  // 511 is the last position where two bytes fit in 512.
  for (int p : {1, 11, 96, 511}) {
    for (const IntCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "position " << p << " bytes " << int(*c.bytes.begin()) << " "
                                      << int(*(c.bytes.begin() + 1)));
      const FrameBuffer f = BufferWith(p, c.bytes);
      EXPECT_EQ(ReadU16(f, p), c.u);
      EXPECT_EQ(ReadS16(f, p), c.s);
    }
  }
}

TEST(FieldReaders, ThirtyTwoBitPatternsAreNeverNegative) {
  // The s column is unused here and set to 0.
  const IntCase cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0, 0},
      {{0x80, 0x00, 0x00, 0x00}, 2147483648.0, 0},
      {{0x00, 0x00, 0x01, 0x00}, 256, 0},
      {{0x12, 0x34, 0x56, 0x78}, 305419896, 0},
      {{0x00, 0x00, 0x00, 0x01}, 1, 0},
      {{0x01, 0x00, 0x00, 0x00}, 16777216, 0},
  };
  // 509 is the last start where four bytes fit, ending at 512.
  for (int p : {1, 7, 509}) {
    for (const IntCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "position " << p << " expecting " << c.u);
      EXPECT_EQ(ReadU32(BufferWith(p, c.bytes), p), c.u);
    }
  }
}

TEST(FieldReaders, EightBit) {
  EXPECT_EQ(ReadU8(BufferWith(55, {0xFF}), 55), 255);
  EXPECT_EQ(ReadU8(BufferWith(55, {0x00}), 55), 0);
  // Position 512 is the last byte of the buffer.
  EXPECT_EQ(ReadU8(BufferWith(512, {0x80}), 512), 128);
}

TEST(FieldReaders, FloatPatternsWidenWithoutChange) {
  struct FloatCase {
    std::initializer_list<std::uint8_t> bytes;
    double value;
  };
  // Big-endian IEEE single-precision patterns; each widens to double with its exact value.
  const FloatCase cases[] = {
      {{0x3F, 0x80, 0x00, 0x00}, 1.0},
      {{0xC0, 0x00, 0x00, 0x00}, -2.0},
      {{0x41, 0x20, 0x00, 0x00}, 10.0},
      {{0x41, 0xC8, 0x00, 0x00}, 25.0},
      {{0xBF, 0x80, 0x00, 0x00}, -1.0},
      {{0x00, 0x00, 0x00, 0x00}, 0.0},
      {{0x3D, 0xCC, 0xCC, 0xCD}, static_cast<double>(0.1f)},  // not 0.1: the float's own value
      {{0x7F, 0x7F, 0xFF, 0xFF}, static_cast<double>(std::numeric_limits<float>::max())},
      {{0x00, 0x00, 0x00, 0x01}, std::ldexp(1.0, -149)},  // smallest denormal
      {{0x00, 0x80, 0x00, 0x00}, std::ldexp(1.0, -126)},  // smallest normal
      {{0x7F, 0x80, 0x00, 0x00}, std::numeric_limits<double>::infinity()},
      {{0xFF, 0x80, 0x00, 0x00}, -std::numeric_limits<double>::infinity()},
  };
  for (int p : {1, 90, 141, 509}) {
    for (const FloatCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "position " << p << " expecting " << c.value);
      EXPECT_EQ(ReadF32(BufferWith(p, c.bytes), p), c.value);
    }
  }
  // -0.0 compares equal to 0.0, so signbit tells them apart.
  const double negZero = ReadF32(BufferWith(3, {0x80, 0x00, 0x00, 0x00}), 3);
  EXPECT_EQ(negZero, 0.0);
  EXPECT_TRUE(std::signbit(negZero));
  // A quiet NaN and a negative NaN with a payload both stay NaN.
  EXPECT_TRUE(std::isnan(ReadF32(BufferWith(3, {0x7F, 0xC0, 0x00, 0x00}), 3)));
  EXPECT_TRUE(std::isnan(ReadF32(BufferWith(3, {0xFF, 0x80, 0x00, 0x01}), 3)));
}

TEST(FieldReaders, AFieldAtTheEndOfA97ByteFrameReadsItsLastTwoBytes) {
  test::FrameBytes frame = test::TelemetryFrame(0);
  frame.Put(96, {0xBE, 0xEF});
  // {} zeroes all 512 bytes; the 97-byte frame fills the first 97.
  FrameBuffer f{};
  std::copy(frame.bytes().begin(), frame.bytes().end(), f.begin());
  // Position 96 reads the last two bytes of the frame, 96 and 97.
  EXPECT_EQ(ReadU16(f, 96), 0xBEEF);
}

}  // namespace
}  // namespace tarvik
