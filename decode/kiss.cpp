#include "decode/kiss.h"

#include <cstring>

namespace tarvik {

UnescapeResult KissUnescapeInto(std::span<const std::uint8_t> piece, std::span<std::uint8_t> out) {
  UnescapeResult r;
  const std::uint8_t* p = piece.data();
  const std::uint8_t* const end = p + piece.size();
  std::size_t cap = out.size();
  auto emitRun = [&](const std::uint8_t* from, std::size_t n) {
    if (r.length < cap) {
      std::size_t room = cap - r.length;
      std::memcpy(out.data() + r.length, from, n < room ? n : room);
    }
    r.length += n;
  };
  while (p < end) {
    // Copy the run up to the next escape byte in one go.
    const void* hit = std::memchr(p, kFesc, static_cast<std::size_t>(end - p));
    const std::uint8_t* esc = hit ? static_cast<const std::uint8_t*>(hit) : end;
    if (esc > p) emitRun(p, static_cast<std::size_t>(esc - p));
    if (esc == end) break;
    std::uint8_t produced = kFesc;
    p = esc + 1;
    if (p < end && *p == kTfend) {
      produced = kFend;
      ++p;
    } else if (p < end && *p == kTfesc) {
      ++p;
    } else {
      ++r.oddEscapes;
    }
    emitRun(&produced, 1);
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
