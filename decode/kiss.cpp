#include "decode/kiss.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvik {

namespace {

constexpr std::size_t kBlock = 16;

// Bit i set when byte i of the sixteen at `p` is FESC.
inline unsigned FescMask(const std::uint8_t* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kFesc)))));
#else
  unsigned mask = 0;
  for (std::size_t i = 0; i < kBlock; ++i) mask |= static_cast<unsigned>(p[i] == kFesc) << i;
  return mask;
#endif
}

}  // namespace

UnescapeResult KissUnescapeInto(std::span<const std::uint8_t> piece, std::span<std::uint8_t> out) {
  UnescapeResult r;
  const std::uint8_t* p = piece.data();
  const std::uint8_t* const end = p + piece.size();
  const std::size_t cap = out.size();
  while (p < end) {
    const auto left = static_cast<std::size_t>(end - p);
    if (left >= kBlock && r.length + kBlock <= cap) {
      // Sixteen bytes go to the buffer as they are; those up to the first FESC count. The
      // rest lies beyond the frame so far and is overwritten by what follows.
      const unsigned mask = FescMask(p);
      std::memcpy(out.data() + r.length, p, kBlock);
      const std::size_t plain = mask ? static_cast<std::size_t>(std::countr_zero(mask)) : kBlock;
      r.length += plain;
      p += plain;
      if (plain == kBlock) continue;
    } else if (left < kBlock && piece.size() >= kBlock && r.length + left <= cap &&
               (FescMask(end - kBlock) >> (kBlock - left)) == 0) {
      // The last bytes of the piece, without an escape among them.
      std::memcpy(out.data() + r.length, p, left);
      r.length += left;
      break;
    }
    // One byte, or one escape pair.
    std::uint8_t produced = *p++;
    if (produced == kFesc) {
      if (p < end && *p == kTfend) {
        produced = kFend;
        ++p;
      } else if (p < end && *p == kTfesc) {
        ++p;
      } else {
        ++r.oddEscapes;  // kept as it is; the next byte is examined in its own right
      }
    }
    if (r.length < cap) out[r.length] = produced;
    ++r.length;
  }
  return r;
}

std::string KissUnescape(std::span<const std::uint8_t> piece) {
  std::string out(piece.size(), '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
  UnescapeResult r = KissUnescapeInto(piece, {bytes, out.size()});
  out.resize(r.length);
  return out;
}

std::string HexByte(std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 0x0F]};
}

}  // namespace tarvik
