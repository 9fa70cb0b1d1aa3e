// KISS framing: the escape bytes, unescaping and the hex text of a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarvik {

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;

/// Result of unescaping one piece into a bounded buffer.
struct UnescapeResult {
  std::size_t length = 0;      ///< length of the whole unescaped frame, also past the buffer
  std::size_t oddEscapes = 0;  ///< FESC followed by neither TFEND nor TFESC (or last), kept as is
};

/// Unescapes `piece` in one pass from left to right: FESC TFEND gives FEND, FESC TFESC gives
/// FESC; every other byte (an FESC before any other byte, or at the end, included) is copied
/// and the next byte examined in its own right. Only the first `out.size()` bytes of the
/// result are written; the returned length counts all of them.
UnescapeResult KissUnescapeInto(std::span<const std::uint8_t> piece, std::span<std::uint8_t> out);

/// Cutting and unescaping in one pass: unescapes the bytes from `p` up to the next FEND
/// before `end` as KissUnescapeInto does, and leaves `p` after that FEND (at `end` when there
/// is none).
UnescapeResult KissUnescapeFrame(const std::uint8_t*& p, const std::uint8_t* end, std::span<std::uint8_t> out);

/// The unescaped frame of `piece` as a whole.
std::string KissUnescape(std::span<const std::uint8_t> piece);

/// Two upper-case hexadecimal digits: 0x0A gives "0A", 0xC0 gives "C0".
std::string HexByte(std::uint8_t b);

}  // namespace tarvik
