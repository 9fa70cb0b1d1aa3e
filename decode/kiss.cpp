#include "decode/kiss.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvik {

namespace {

constexpr std::size_t kBlock = 16;

// Bit i set when byte i of the sixteen at `p` is FESC or FEND.
inline unsigned SpecialMask(const std::uint8_t* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kFesc))),
                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kFend))));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
#else
  unsigned mask = 0;
  for (std::size_t i = 0; i < kBlock; ++i) mask |= static_cast<unsigned>(p[i] == kFesc || p[i] == kFend) << i;
  return mask;
#endif
}

inline void Put(std::span<std::uint8_t> out, std::size_t& length, std::uint8_t b) {
  if (length < out.size()) out[length] = b;
  ++length;
}

}  // namespace

bool KissUnescapeRun(const std::uint8_t*& from, const std::uint8_t* begin, const std::uint8_t* end,
                     std::span<std::uint8_t> out, UnescapeState& s) {
  const std::uint8_t* p = from;  // a local copy stays in a register
  const std::uint8_t* const start = p;
  std::size_t length = s.length;
  const std::size_t cap = out.size();
  bool closed = false;

  // An FESC that ended the previous run meets its next byte.
  if (s.pendingEscape && p < end) {
    s.pendingEscape = false;
    if (*p == kTfend) {
      Put(out, length, kFend);
      ++p;
    } else if (*p == kTfesc) {
      Put(out, length, kFesc);
      ++p;
    } else {
      Put(out, length, kFesc);  // kept as it is; the next byte is examined in its own right
      ++s.oddEscapes;
    }
  }

  while (p < end) {
    const auto left = static_cast<std::size_t>(end - p);
    if (left >= kBlock) {
      // Sixteen bytes at once: those up to the first special byte are plain. While the buffer
      // has room they are copied as they are; the copy past them lies beyond the piece so far
      // and is overwritten by what follows. Past the buffer they are only counted.
      const unsigned mask = SpecialMask(p);
      const std::size_t plain = mask ? static_cast<std::size_t>(std::countr_zero(mask)) : kBlock;
      if (length + kBlock <= cap) {
        std::memcpy(out.data() + length, p, kBlock);
      } else if (length < cap) {
        std::memcpy(out.data() + length, p, std::min(plain, cap - length));
      }
      length += plain;
      p += plain;
      if (plain == kBlock) continue;
    } else if (static_cast<std::size_t>(end - begin) >= kBlock && (SpecialMask(end - kBlock) >> (kBlock - left)) == 0) {
      // The last bytes of the run, without a special one among them.
      if (length < cap) std::memcpy(out.data() + length, p, std::min(left, cap - length));
      length += left;
      p = end;
      break;
    }
    // One byte, or one escape pair, or the piece's end.
    std::uint8_t produced = *p++;
    if (produced == kFend) {
      closed = true;
      break;
    }
    if (produced == kFesc) {
      if (p == end) {
        s.pendingEscape = true;  // its next byte comes with the next run
        break;
      }
      if (*p == kTfend) {
        produced = kFend;
        ++p;
      } else if (*p == kTfesc) {
        ++p;
      } else {
        ++s.oddEscapes;  // kept as it is; the next byte is examined in its own right
      }
    }
    Put(out, length, produced);
  }
  s.rawBytes += static_cast<std::size_t>(p - start) - (closed ? 1 : 0);
  s.length = length;
  from = p;
  return closed;
}

std::string KissUnescape(std::span<const std::uint8_t> piece) {
  std::string out(piece.size(), '\0');
  UnescapeState s;
  const std::uint8_t* p = piece.data();
  KissUnescapeRun(p, piece.data(), piece.data() + piece.size(),
                  {reinterpret_cast<std::uint8_t*>(out.data()), out.size()}, s);
  if (s.pendingEscape) {  // a final FESC stays
    ++s.oddEscapes;
    out[s.length++] = static_cast<char>(kFesc);
  }
  out.resize(s.length);
  return out;
}

}  // namespace tarvik
