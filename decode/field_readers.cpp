/*
 * Builds a number from bytes given least significant first, exactly in a double, taking the sign
 * from the top byte when asked.
 */
#include "decode/field_readers.h"

namespace tarvik {

double AssembleBytes(std::span<const std::uint8_t> lsbFirst, bool isSigned) {
  const std::size_t n = lsbFirst.size();
  if (n == 0) return 0.0;
  double result = lsbFirst[0];
  double weight = 1.0;
  for (std::size_t k = 1; k < n; ++k) {
    weight *= 256.0;
    const int b = lsbFirst[k];
    // Only the top byte carries the sign: bytes FF FF signed give 255 + (255 - 256) * 256 = -1.
    if (k == n - 1 && isSigned && b >= 128)
      result += (b - 256) * weight;
    else
      result += b * weight;
  }
  return result;
}

}  // namespace tarvik
