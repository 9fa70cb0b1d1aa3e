// Big-endian field readers over the frame buffer. Positions are 1-based: position 1 is the
// KISS command byte, position 6 the frame type byte.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace tarvik {

inline constexpr int kFrameBufferSize = 512;
using FrameBuffer = std::array<std::uint8_t, kFrameBufferSize>;

namespace detail {
inline std::uint32_t Byte(const FrameBuffer& f, int p) { return f[static_cast<std::size_t>(p - 1)]; }
inline std::uint32_t Be32(const FrameBuffer& f, int p) {
  return Byte(f, p) << 24 | Byte(f, p + 1) << 16 | Byte(f, p + 2) << 8 | Byte(f, p + 3);
}
}  // namespace detail

// The readers compute in integers, exactly; the signed ones take the sign from the most
// significant byte alone. They are inline because the decoder calls them for every field of
// every frame.

/// Callers pass positions whose bytes lie within the current frame (and so within 1..512).
inline double ReadU8(const FrameBuffer& f, int p) { return detail::Byte(f, p); }
inline double ReadU16(const FrameBuffer& f, int p) { return detail::Byte(f, p) << 8 | detail::Byte(f, p + 1); }
inline double ReadS16(const FrameBuffer& f, int p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(detail::Byte(f, p) << 8 | detail::Byte(f, p + 1)));
}
inline double ReadU32(const FrameBuffer& f, int p) { return detail::Be32(f, p); }
/// IEEE-754 single precision, sign and high exponent bits at `p`; widened to double unchanged
/// (infinities and NaNs included).
inline double ReadF32(const FrameBuffer& f, int p) { return std::bit_cast<float>(detail::Be32(f, p)); }

}  // namespace tarvik
