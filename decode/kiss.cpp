#include "decode/kiss.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TARVIK_X86_SHUFFLES 1
#endif

namespace tarvik {

namespace {

constexpr std::size_t kBlock = 16;

// Unescaping looks at sixteen bytes at once (SSE2, which every x86-64 processor has) up to the
// next FEND or FESC, and takes escapes one by one: the one vector path. A thirty-two-byte loop
// (AVX2) that also undid the escapes by byte shuffles took about 2 % off the decoding of a full
// capture (farm-bench, paired: processor time 0.98 of this loop's; an --export 0.96, within
// noise) and a sixty-four-byte one (AVX-512) under 1 %: neither earned its place.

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

#if defined(TARVIK_X86_SHUFFLES)

// The hex text of sixteen bytes with a space after each (48 characters), in three stores: the
// digits come from a table lookup by shuffle, and each store picks its characters from the
// high and low digits by a shuffle of its own.
__attribute__((target("ssse3"))) char* HexSpaced16(const std::uint8_t* bytes, char* out) {
  const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
  // Character k of the 48 is byte k / 3's high digit, low digit or a space, as k % 3 is 0, 1, 2.
  static constexpr auto kPicks = [] {
    std::array<std::array<std::array<std::int8_t, 16>, 3>, 3> t{};  // [store][high, low, space][k]
    for (int k = 0; k < 48; ++k) {
      auto& store = t[static_cast<std::size_t>(k / 16)];
      const auto at = static_cast<std::size_t>(k % 16);
      const auto byte = static_cast<std::int8_t>(k / 3);
      store[0][at] = k % 3 == 0 ? byte : std::int8_t{-128};
      store[1][at] = k % 3 == 1 ? byte : std::int8_t{-128};
      store[2][at] = k % 3 == 2 ? std::int8_t{' '} : std::int8_t{0};
    }
    return t;
  }();
  for (std::size_t i = 0; i < 3; ++i) {
    const auto pick = [&](std::size_t which) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPicks[i][which].data()));
    };
    const __m128i text =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(high, pick(0)), _mm_shuffle_epi8(low, pick(1))), pick(2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), text);
  }
  return out + 48;
}

// Whether this processor has SSSE3 for the hex text, asked at first use.
bool HasSsse3() {
  static const bool kFound = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return kFound;
}

#endif

}  // namespace

namespace {

// An FESC that ended the previous run meets its next byte.
[[gnu::always_inline]] inline void TakePendingEscape(const std::uint8_t*& p, const std::uint8_t* end,
                                                     std::span<std::uint8_t> out, std::size_t& length,
                                                     UnescapeState& s) {
  if (!s.pendingEscape || p == end) return;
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

// The rest of a run from `p` (which started at `start`), sixteen bytes at a time up to the
// first FEND or FESC, then that byte alone; then the state brought up to date.
[[gnu::always_inline]] inline bool FinishRun(const std::uint8_t* p, const std::uint8_t* start,
                                             const std::uint8_t*& from, const std::uint8_t* begin,
                                             const std::uint8_t* end, std::span<std::uint8_t> out, std::size_t length,
                                             UnescapeState& s) {
  const std::size_t cap = out.size();
  bool closed = false;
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

}  // namespace

bool KissUnescapeRun(const std::uint8_t*& from, const std::uint8_t* begin, const std::uint8_t* end,
                     std::span<std::uint8_t> out, UnescapeState& s) {
  const std::uint8_t* p = from;  // a local copy stays in a register
  std::size_t length = s.length;
  TakePendingEscape(p, end, out, length, s);
  return FinishRun(p, from, from, begin, end, out, length, s);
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

char* HexBytesSpaced(std::span<const std::uint8_t> bytes, char* out) {
  std::size_t i = 0;
#if defined(TARVIK_X86_SHUFFLES)
  if (HasSsse3())
    for (; i + 16 <= bytes.size(); i += 16) out = HexSpaced16(bytes.data() + i, out);
#endif
  for (; i < bytes.size(); ++i) out = HexByteSpace(bytes[i], out);
  return out;
}

}  // namespace tarvik
