/*
 * Builds the byte sequences the tests feed the decoder: Hex and Ascii parse test text, FrameBytes
 * holds a fixed-length frame written at 1-based positions, TelemetryFrame and TimestampFrame make
 * the two frame kinds, and KissStream escapes and delimits frames into one stream. A typical path
 * is TelemetryFrame, then Put or PutFloat, then bytes() passed to KissStream. ExpectedLogLine
 * gives the text a frame log line should have for a frame, so log output can be checked byte for
 * byte.
 */
#include "tests/support/frame_bytes.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <stdexcept>

namespace tarvik::test {

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// high holds the pending first digit of a pair, or -1 when none is pending. Spaces are skipped
// anywhere, even inside a pair, so "C 0" also gives 0xC0; "C0 DB" gives 0xC0, 0xDB.
Bytes Hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    const int d = HexDigit(c);
    if (d < 0) throw std::invalid_argument("not a hex digit in test data");
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits in test data");
  return out;
}

Bytes Ascii(std::string_view text) { return {text.begin(), text.end()}; }

FrameBytes& FrameBytes::Put(int position, std::initializer_list<std::uint8_t> bytes) {
  return Put(position, std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

// At goes through vector::at, so a position past the frame throws std::out_of_range; bytes written
// before that position stay written.
FrameBytes& FrameBytes::Put(int position, std::span<const std::uint8_t> bytes) {
  int p = position;
  for (std::uint8_t b : bytes) At(p++) = b;
  return *this;
}

FrameBytes& FrameBytes::PutFloat(int position, float value) {
  // The float's IEEE bits, most significant byte first, so position holds the sign and exponent
  // byte.
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return Put(position, {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                        static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)});
}

FrameBytes TelemetryFrame(int frameType) {
  // frameType indexes kTelemetryFrameLength directly and must be 0..3.
  FrameBytes f(static_cast<std::size_t>(kTelemetryFrameLength[frameType]));
  // Position 1, the KISS command byte, stays 0; only the type byte at position 6 is set.
  f.At(6) = static_cast<std::uint8_t>(frameType);
  return f;
}

Bytes TimestampFrame(std::string_view text) {
  // One byte for the command, then the text with no terminator.
  Bytes f(text.size() + 1);
  f[0] = 9;
  std::copy(text.begin(), text.end(), f.begin() + 1);
  return f;
}

// FEND (0xC0) becomes FESC TFEND (DB DC) and FESC (0xDB) becomes FESC TFESC (DB DD), so the only
// 0xC0 left in the stream is the closing delimiter.
void AppendEscaped(Bytes& stream, std::span<const std::uint8_t> frame) {
  for (std::uint8_t b : frame) {
    if (b == 0xC0) {
      stream.push_back(0xDB);
      stream.push_back(0xDC);
    } else if (b == 0xDB) {
      stream.push_back(0xDB);
      stream.push_back(0xDD);
    } else {
      stream.push_back(b);
    }
  }
  stream.push_back(0xC0);
}

Bytes KissStream(std::initializer_list<Bytes> frames) {
  // The opening FEND delimits the first frame; after that each frame's closing FEND also opens the
  // next one.
  Bytes s{0xC0};
  for (const Bytes& f : frames) AppendEscaped(s, f);
  return s;
}

std::string ExpectedLogLine(std::string_view rxTime, std::span<const std::uint8_t> frame) {
  std::string line(rxTime);
  char buf[16];
  // %03zu pads the length to at least three digits: 63 gives "063", 175 stays "175".
  std::snprintf(buf, sizeof buf, ": %03zu | ", frame.size());
  line += buf;
  for (std::uint8_t b : frame) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    line += buf;
  }
  line += "\r\n";
  return line;
}

}  // namespace tarvik::test
