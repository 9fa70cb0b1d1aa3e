#include "decode/kiss.h"

#include <bit>
#include <cstring>
#include <limits>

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

// For each set of deleted bytes among eight (bit i: byte i goes), the byte shuffle that moves
// the kept ones to the front, in order.
constexpr auto kKeepShuffles = [] {
  std::array<std::array<std::uint8_t, 8>, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    std::size_t k = 0;
    for (std::uint8_t i = 0; i < 8; ++i)
      if (!(m >> i & 1)) t[m][k++] = i;
    while (k < 8) t[m][k++] = 0x80;  // past the kept bytes: zero
  }
  return t;
}();

// Stores the sixteen `bytes` at `out` without those marked in `gone` (bit i: byte i), the kept
// ones in order. Writes up to 16 bytes at `out`.
__attribute__((target("ssse3,popcnt"))) inline void StoreKept(__m128i bytes, unsigned gone, std::uint8_t* out) {
  const unsigned low = gone & 0xFF, high = gone >> 8 & 0xFF;
  const __m128i lowKeep = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKeepShuffles[low].data()));
  const __m128i highKeep =
      _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKeepShuffles[high].data())), _mm_set1_epi8(8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, lowKeep));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 - std::popcount(low)), _mm_shuffle_epi8(bytes, highKeep));
}

// Where a loop over blocks of `block` bytes from `p` must stop, so that each block can read one
// byte past itself (`block` + 1 before `end`) and write two blocks (2 * `block` within `cap`):
// the piece's length grows by no more bytes than `p` moves on.
inline const std::uint8_t* BlockLoopLimit(const std::uint8_t* p, const std::uint8_t* end, std::size_t length,
                                          std::size_t cap, std::size_t block) {
  const std::ptrdiff_t readable = end - p - static_cast<std::ptrdiff_t>(block);
  const std::ptrdiff_t writable = static_cast<std::ptrdiff_t>(cap) - static_cast<std::ptrdiff_t>(length) -
                                  2 * static_cast<std::ptrdiff_t>(block) + 1;
  return p + std::max<std::ptrdiff_t>(0, std::min(readable, writable));
}

// What a block of B bytes holding an FEND or FESC gives, from its masks (bit i: byte i is an
// FEND, an FESC, an FESC whose next byte is TFEND or TFESC).
template <unsigned B, class Mask = unsigned>
struct SpecialBlock {
  unsigned taken;  // bytes of the block that belong to the piece (its FEND not counted)
  Mask pairs;      // FESC of an escape pair among them
  Mask odd;        // other FESC among them
  bool closes;     // the piece's FEND is in the block
  SpecialBlock(Mask fends, Mask escapes, Mask paired) : closes(fends != 0) {
    // Up to the piece's FEND, or all but an FESC in the last byte, whose pair would cross
    // into the next block.
    taken = B;
    if (closes)
      taken = static_cast<unsigned>(std::countr_zero(fends));
    else if (escapes >> (B - 1))
      taken = B - 1;
    const Mask inPiece = taken >= std::numeric_limits<Mask>::digits ? ~Mask{0} : (Mask{1} << taken) - 1;
    // A pair never reaches past `taken`: the byte there is an FEND or FESC, never a second byte.
    pairs = paired & inPiece;
    odd = escapes & ~pairs & inPiece;
  }
  // Moves `p` past the block's bytes of the piece (and its FEND), once the kept bytes are stored
  // at `length`; true when the piece is closed.
  [[gnu::always_inline]] bool MoveOn(const std::uint8_t*& p, std::size_t& length, std::size_t& oddEscapes) const {
    oddEscapes += static_cast<std::size_t>(std::popcount(odd));
    length += taken - static_cast<unsigned>(std::popcount(pairs));
    p += taken + (closes ? 1 : 0);
    return closes;
  }
};

// Unescapes thirty-two bytes at a time (AVX2) without a branch per escape: FESC TFEND and FESC
// TFESC are found with the byte after each FESC (a second load one byte on), the FESC becomes
// FEND where its pair asks for it, and the second bytes of the pairs are removed with a byte
// shuffle of each half. Only a block holding an FEND or FESC leaves the straight copy. Runs
// while 33 bytes can be read and 64 written; stops after an FEND (true) or when that room runs
// out (false), with `p`, `length` and `oddEscapes` moved on. An FESC in a block's last byte is
// left to the next block, so that every pair lies within one block.
//
// The one vector loop: a 64-byte loop (AVX-512) took about a tenth of a millisecond off the
// decoding of a full capture, under 1 % of an Open or an --export, and was dropped.
[[gnu::always_inline]] inline __attribute__((target("avx2,popcnt"))) bool UnescapeBlocks32(
    const std::uint8_t*& from, const std::uint8_t* end, std::uint8_t* out, std::size_t& lengthInOut, std::size_t cap,
    std::size_t& oddEscapes) {
  constexpr std::size_t kWide = 2 * kBlock;
  const __m256i fend = _mm256_set1_epi8(static_cast<char>(kFend));
  const __m256i fesc = _mm256_set1_epi8(static_cast<char>(kFesc));
  const __m256i tfend = _mm256_set1_epi8(static_cast<char>(kTfend));
  const __m256i tfesc = _mm256_set1_epi8(static_cast<char>(kTfesc));
  const std::uint8_t* p = from;
  std::size_t length = lengthInOut;
  bool closed = false;
  for (const std::uint8_t* const limit = BlockLoopLimit(p, end, length, cap, kWide); p < limit;) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i isFend = _mm256_cmpeq_epi8(v, fend);
    const __m256i isFesc = _mm256_cmpeq_epi8(v, fesc);
    if (_mm256_movemask_epi8(_mm256_or_si256(isFend, isFesc)) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + length), v);
      length += kWide;
      p += kWide;
      continue;
    }
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i toFend = _mm256_and_si256(isFesc, _mm256_cmpeq_epi8(next, tfend));
    const __m256i paired = _mm256_or_si256(toFend, _mm256_and_si256(isFesc, _mm256_cmpeq_epi8(next, tfesc)));
    const SpecialBlock<kWide> block(static_cast<unsigned>(_mm256_movemask_epi8(isFend)),
                                    static_cast<unsigned>(_mm256_movemask_epi8(isFesc)),
                                    static_cast<unsigned>(_mm256_movemask_epi8(paired)));
    const __m256i bytes = _mm256_blendv_epi8(v, fend, toFend);
    const unsigned gone = block.pairs << 1;
    StoreKept(_mm256_castsi256_si128(bytes), gone & 0xFFFF, out + length);
    StoreKept(_mm256_extracti128_si256(bytes, 1), gone >> 16,
              out + length + kBlock - static_cast<unsigned>(std::popcount(gone & 0xFFFF)));
    if (block.MoveOn(p, length, oddEscapes)) {
      closed = true;
      break;
    }
  }
  from = p;
  lengthInOut = length;
  return closed;
}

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

// What this processor offers the block loop and the hex text, asked at first use.
struct Processor {
  bool ssse3 = false;
  bool avx2 = false;
};
const Processor& ThisProcessor() {
  static const Processor kFound = [] {
    __builtin_cpu_init();
    Processor found;
    found.ssse3 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    found.avx2 = found.ssse3 && __builtin_cpu_supports("avx2");
    return found;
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

// The state after a block loop closed the piece, `p` just past its FEND.
[[gnu::always_inline]] inline bool CloseRun(const std::uint8_t* p, const std::uint8_t*& from, std::size_t length,
                                            UnescapeState& s) {
  s.rawBytes += static_cast<std::size_t>(p - from) - 1;
  s.length = length;
  from = p;
  return true;
}

// KissUnescapeRun with the plain loop alone.
bool UnescapeRunPlain(const std::uint8_t*& from, const std::uint8_t* begin, const std::uint8_t* end,
                      std::span<std::uint8_t> out, UnescapeState& s) {
  const std::uint8_t* p = from;  // a local copy stays in a register
  std::size_t length = s.length;
  TakePendingEscape(p, end, out, length, s);
  return FinishRun(p, from, from, begin, end, out, length, s);
}

#if defined(TARVIK_X86_SHUFFLES)
// KissUnescapeRun with the thirty-two-byte block loop first; one function, so that a piece
// costs one call.
__attribute__((target("avx2,popcnt"))) bool UnescapeRunWide(const std::uint8_t*& from, const std::uint8_t* begin,
                                                            const std::uint8_t* end, std::span<std::uint8_t> out,
                                                            UnescapeState& s) {
  const std::uint8_t* p = from;
  std::size_t length = s.length;
  TakePendingEscape(p, end, out, length, s);
  if (UnescapeBlocks32(p, end, out.data(), length, out.size(), s.oddEscapes)) return CloseRun(p, from, length, s);
  return FinishRun(p, from, from, begin, end, out, length, s);
}
#endif

using UnescapeRunFunction = bool (*)(const std::uint8_t*&, const std::uint8_t*, const std::uint8_t*,
                                     std::span<std::uint8_t>, UnescapeState&);

UnescapeRunFunction UnescapeRunFor([[maybe_unused]] detail::UnescapeBlocks blocks) {
#if defined(TARVIK_X86_SHUFFLES)
  if (blocks == detail::UnescapeBlocks::ThirtyTwo && ThisProcessor().avx2) return UnescapeRunWide;
#endif
  return UnescapeRunPlain;
}

}  // namespace

detail::UnescapeBlocks detail::WidestUnescapeBlocks() {
#if defined(TARVIK_X86_SHUFFLES)
  if (ThisProcessor().avx2) return UnescapeBlocks::ThirtyTwo;
#endif
  return UnescapeBlocks::None;
}

bool KissUnescapeRun(const std::uint8_t*& from, const std::uint8_t* begin, const std::uint8_t* end,
                     std::span<std::uint8_t> out, UnescapeState& s) {
  // The widest loop this processor has, chosen at the first piece.
  static const UnescapeRunFunction kRun = UnescapeRunFor(detail::WidestUnescapeBlocks());
  return kRun(from, begin, end, out, s);
}

bool detail::KissUnescapeRunWith(UnescapeBlocks blocks, const std::uint8_t*& from, const std::uint8_t* begin,
                                 const std::uint8_t* end, std::span<std::uint8_t> out, UnescapeState& s) {
  return UnescapeRunFor(blocks)(from, begin, end, out, s);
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
  if (ThisProcessor().ssse3)
    for (; i + 16 <= bytes.size(); i += 16) out = HexSpaced16(bytes.data() + i, out);
#endif
  for (; i < bytes.size(); ++i) out = HexByteSpace(bytes[i], out);
  return out;
}

}  // namespace tarvik
