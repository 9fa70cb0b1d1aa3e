// Big-endian field readers over the frame buffer. Positions are 1-based: position 1 is the
// KISS command byte, position 6 the frame type byte.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tarvik {

inline constexpr int kFrameBufferSize = 512;
using FrameBuffer = std::array<std::uint8_t, kFrameBufferSize>;

/// Assembles 2 or 4 bytes given least significant first. With `isSigned` the most significant
/// byte carries the sign; all lower bytes count as unsigned.
double AssembleBytes(std::span<const std::uint8_t> lsbFirst, bool isSigned);

/// Callers pass positions whose bytes lie within the current frame (and so within 1..512).
double ReadU8(const FrameBuffer& frame, int p);
double ReadU16(const FrameBuffer& frame, int p);
double ReadS16(const FrameBuffer& frame, int p);
double ReadU32(const FrameBuffer& frame, int p);
/// IEEE-754 single precision, sign and high exponent bits at `p`; widened to double unchanged
/// (infinities and NaNs included).
double ReadF32(const FrameBuffer& frame, int p);

}  // namespace tarvik
