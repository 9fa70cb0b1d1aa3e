// KISS framing: the escape bytes, unescaping (whole pieces and pieces that arrive in parts)
// and the hex text of a byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace tarvik {

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;

/// A piece being unescaped, possibly across several runs of bytes.
struct UnescapeState {
  std::size_t length = 0;      ///< length of the unescaped piece so far, also past the buffer
  std::size_t oddEscapes = 0;  ///< FESC followed by neither TFEND nor TFESC (or last), kept as is
  std::size_t rawBytes = 0;    ///< bytes of the piece taken so far (escapes included, FEND not)
  bool pendingEscape = false;  ///< the last byte taken was an FESC whose next byte is still to come
};

/// Unescapes in one pass from `p` towards `end` into `out`: FESC TFEND gives FEND, FESC TFESC
/// gives FESC; every other byte (an FESC before any other byte, or at the piece's end,
/// included) is copied and the next byte examined in its own right. Only the first
/// `out.size()` bytes of the piece are written; `state.length` counts all of them.
/// Stops after the first FEND (true: the piece is closed, `p` just after that FEND) or at
/// `end` (false: the piece goes on in the next run, `state` carries over). `begin` is where
/// the readable bytes of this run start.
bool KissUnescapeRun(const std::uint8_t*& p, const std::uint8_t* begin, const std::uint8_t* end,
                     std::span<std::uint8_t> out, UnescapeState& state);

namespace detail {
/// The loops KissUnescapeRun may take.
enum class UnescapeBlocks {
  ThirtyTwo,  ///< thirty-two bytes at a time (AVX2), then the plain loop
  None,       ///< the plain loop alone (sixteen plain bytes at a time, escapes one by one)
};
/// The loop KissUnescapeRun takes on this processor.
UnescapeBlocks WidestUnescapeBlocks();
/// KissUnescapeRun with the given loop (the plain one where the processor lacks it), so that
/// each can be checked on its own.
bool KissUnescapeRunWith(UnescapeBlocks blocks, const std::uint8_t*& p, const std::uint8_t* begin,
                         const std::uint8_t* end, std::span<std::uint8_t> out, UnescapeState& state);
}  // namespace detail

/// The unescaped frame of one whole piece (the bytes between two FEND).
std::string KissUnescape(std::span<const std::uint8_t> piece);

namespace detail {
inline constexpr auto kHexPairs = [] {
  struct Pairs {
    char digits[256][2];
  } t{};
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    t.digits[b][0] = kDigits[b >> 4];
    t.digits[b][1] = kDigits[b & 15];
  }
  return t;
}();
}  // namespace detail

/// Two upper-case hexadecimal digits written at `out`: 0x0A gives "0A", 0xC0 gives "C0".
/// Returns the position after them.
inline char* HexByte(std::uint8_t b, char* out) {
  out[0] = detail::kHexPairs.digits[b][0];
  out[1] = detail::kHexPairs.digits[b][1];
  return out + 2;
}

namespace detail {
// The two digits of each byte and a space, in the first three bytes of a 32-bit word.
inline constexpr auto kHexSpace = [] {
  std::array<std::array<char, 4>, 256> t{};
  for (int b = 0; b < 256; ++b)
    t[static_cast<std::size_t>(b)] = {kHexPairs.digits[b][0], kHexPairs.digits[b][1], ' ', ' '};
  return t;
}();
}  // namespace detail

/// HexByte and a space, written with one 4-byte store: `out` needs room for 4 bytes, of which
/// the last is left for the caller to overwrite. Returns the position after the space.
inline char* HexByteSpace(std::uint8_t b, char* out) {
  std::memcpy(out, detail::kHexSpace[b].data(), 4);
  return out + 3;
}

/// HexByteSpace of each byte in turn: `out` needs room for 3 * bytes.size() + 1 bytes. Returns
/// the position after the last space.
char* HexBytesSpaced(std::span<const std::uint8_t> bytes, char* out);

/// The two digits of HexByte as a text.
inline std::string HexByte(std::uint8_t b) {
  char d[2];
  HexByte(b, d);
  return {d, 2};
}

}  // namespace tarvik
