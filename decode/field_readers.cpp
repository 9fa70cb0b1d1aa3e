#include "decode/field_readers.h"

#include <bit>

namespace tarvik {

double AssembleBytes(std::span<const std::uint8_t> lsbFirst, bool isSigned) {
  const std::size_t n = lsbFirst.size();
  if (n == 0) return 0.0;
  double result = lsbFirst[0];
  double weight = 1.0;
  for (std::size_t k = 1; k < n; ++k) {
    weight *= 256.0;
    const int b = lsbFirst[k];
    if (k == n - 1 && isSigned && b >= 128)
      result += (b - 256) * weight;
    else
      result += b * weight;
  }
  return result;
}

namespace {
inline std::uint32_t Byte(const FrameBuffer& f, int p) { return f[static_cast<std::size_t>(p - 1)]; }
inline std::uint32_t Be32(const FrameBuffer& f, int p) {
  return Byte(f, p) << 24 | Byte(f, p + 1) << 16 | Byte(f, p + 2) << 8 | Byte(f, p + 3);
}
}  // namespace

// The integer readers compute in integers: the results are the exact values AssembleBytes
// gives, without its floating-point loop.
double ReadU8(const FrameBuffer& f, int p) { return Byte(f, p); }
double ReadU16(const FrameBuffer& f, int p) { return Byte(f, p) << 8 | Byte(f, p + 1); }
double ReadS16(const FrameBuffer& f, int p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(Byte(f, p) << 8 | Byte(f, p + 1)));
}
double ReadU32(const FrameBuffer& f, int p) { return Be32(f, p); }
double ReadF32(const FrameBuffer& f, int p) { return std::bit_cast<float>(Be32(f, p)); }

}  // namespace tarvik
