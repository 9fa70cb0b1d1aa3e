/*
 * Reads bytes as UTF-8 without any locale. Utf8SequenceLength narrows the allowed range of the
 * second byte according to the lead byte. PrintableText passes printable characters through and
 * escapes every other byte on its own.
 */
#include "decode/byte_text.h"

#include <cstdint>

namespace tarvik {

std::size_t Utf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto at = [&s](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const auto in = [](std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; };
  const std::uint8_t lead = at(0);
  std::size_t n = 0;
  // For example, E0 80 80 fails because a second byte below A0 would be an overlong form.
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (in(lead, 0xC2, 0xDF)) {
    n = 2;
  } else if (in(lead, 0xE0, 0xEF)) {
    n = 3;
    if (lead == 0xE0) lo = 0xA0;  // below: overlong
    if (lead == 0xED) hi = 0x9F;  // above: surrogates
  } else if (in(lead, 0xF0, 0xF4)) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;  // below: overlong
    if (lead == 0xF4) hi = 0x8F;  // above: beyond U+10FFFF
  } else {
    // Lead bytes 80..C1 and F5..FF start no sequence.
    return 0;
  }
  if (s.size() < n || !in(at(1), lo, hi)) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (!in(at(k), 0x80, 0xBF)) return 0;
  return n;
}

std::string PrintableText(std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<std::uint8_t>(bytes[i]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // U+0080..U+009F, the C1 controls, are the sequences C2 80..C2 9F.
    const std::size_t n = c >= 0x80 ? Utf8SequenceLength(bytes.substr(i)) : 0;
    // bytes[i + 1] exists because n > 0 means at least two bytes. C2 85 is a C1 control, so it
    // becomes "\xc2\x85".
    if (n > 0 && (c != 0xC2 || static_cast<std::uint8_t>(bytes[i + 1]) >= 0xA0)) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    out.append("\\x");
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
    // Only the one byte is escaped; the bytes after it are examined again as possible starts.
    ++i;
  }
  return out;
}

}  // namespace tarvik
