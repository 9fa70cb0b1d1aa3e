#include "decode/kiss.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvik {

namespace {

constexpr std::size_t kBlock = 16;

// Bit i set when byte i of the sixteen at `p` is FESC, or with `WithFend` FEND.
template <bool WithFend>
inline unsigned SpecialMask(const std::uint8_t* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hits = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kFesc)));
  if constexpr (WithFend) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kFend))));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
#else
  unsigned mask = 0;
  for (std::size_t i = 0; i < kBlock; ++i)
    mask |= static_cast<unsigned>(p[i] == kFesc || (WithFend && p[i] == kFend)) << i;
  return mask;
#endif
}

// One pass from `p` to `end`; with `StopAtFend` it ends after the first FEND, which belongs
// to no frame. `begin` is where the bytes that may be read start (for the last sixteen).
template <bool StopAtFend>
UnescapeResult Unescape(const std::uint8_t*& from, const std::uint8_t* begin, const std::uint8_t* end,
                        std::span<std::uint8_t> out) {
  UnescapeResult r;
  const std::uint8_t* p = from;  // a local copy stays in a register
  const std::size_t cap = out.size();
  while (p < end) {
    const auto left = static_cast<std::size_t>(end - p);
    if (left >= kBlock && r.length + kBlock <= cap) {
      // Sixteen bytes go to the buffer as they are; those up to the first special byte count.
      // The rest lies beyond the frame so far and is overwritten by what follows.
      const unsigned mask = SpecialMask<StopAtFend>(p);
      std::memcpy(out.data() + r.length, p, kBlock);
      const std::size_t plain = mask ? static_cast<std::size_t>(std::countr_zero(mask)) : kBlock;
      r.length += plain;
      p += plain;
      if (plain == kBlock) continue;
    } else if (left < kBlock && static_cast<std::size_t>(end - begin) >= kBlock && r.length + left <= cap &&
               (SpecialMask<StopAtFend>(end - kBlock) >> (kBlock - left)) == 0) {
      // The last bytes, without a special one among them.
      std::memcpy(out.data() + r.length, p, left);
      r.length += left;
      p = end;
      break;
    }
    // One byte, or one escape pair, or the frame's end.
    std::uint8_t produced = *p++;
    if (StopAtFend && produced == kFend) break;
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
  from = p;
  return r;
}

}  // namespace

UnescapeResult KissUnescapeInto(std::span<const std::uint8_t> piece, std::span<std::uint8_t> out) {
  const std::uint8_t* p = piece.data();
  return Unescape<false>(p, piece.data(), piece.data() + piece.size(), out);
}

UnescapeResult KissUnescapeFrame(const std::uint8_t*& p, const std::uint8_t* end, std::span<std::uint8_t> out) {
  return Unescape<true>(p, p, end, out);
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
