// Frames and KISS streams built byte by byte, independently of the decoder's own tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::test {

using Bytes = std::vector<std::uint8_t>;

/// Bytes from hex text: "C0 DB dc 41" (spaces optional between byte pairs).
Bytes Hex(std::string_view text);

/// Bytes of a text, one per character.
Bytes Ascii(std::string_view text);

/// A frame of a fixed length whose bytes are written at 1-based positions: position 1 is the
/// KISS command byte, position 6 the frame type byte.
class FrameBytes {
 public:
  explicit FrameBytes(std::size_t length, std::uint8_t fill = 0) : bytes_(length, fill) {}

  /// Writes `bytes` at positions `position`, `position` + 1, ...
  FrameBytes& Put(int position, std::initializer_list<std::uint8_t> bytes);
  FrameBytes& Put(int position, std::span<const std::uint8_t> bytes);
  /// Writes the big-endian bit pattern of a single-precision float at position .. position + 3.
  FrameBytes& PutFloat(int position, float value);

  std::uint8_t& At(int position) { return bytes_.at(static_cast<std::size_t>(position - 1)); }
  std::uint8_t At(int position) const { return bytes_.at(static_cast<std::size_t>(position - 1)); }
  std::size_t size() const { return bytes_.size(); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

/// The four telemetry frame kinds by their length and type byte, as the frame layouts define
/// them: command byte 0, the type byte at position 6, every other byte 0.
FrameBytes TelemetryFrame(int frameType);
inline constexpr int kTelemetryFrameLength[4] = {97, 137, 63, 175};

/// A timestamp frame: command byte 9 followed by `text`.
Bytes TimestampFrame(std::string_view text);

/// KISS-escapes `frame` (FEND -> FESC TFEND, FESC -> FESC TFESC) and appends it with a closing FEND.
void AppendEscaped(Bytes& stream, std::span<const std::uint8_t> frame);

/// An FEND followed by each frame escaped and closed by an FEND.
Bytes KissStream(std::initializer_list<Bytes> frames);

/// The frame log line of a telemetry frame: rxTime, ": ", length with at least three digits,
/// " | ", two upper-case hex digits and a space per byte, CR LF.
std::string ExpectedLogLine(std::string_view rxTime, std::span<const std::uint8_t> frame);

/// The bytes of a text as a std::string (for comparing byte texts such as RxTime).
inline std::string AsText(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }

}  // namespace tarvik::test
