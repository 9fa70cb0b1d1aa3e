// Writes realistic KISS captures: bursts of telemetry frames, each led by a timestamp frame.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "decode/parameters.h"

namespace tarvik::gen {

struct GeneratorOptions {
  int epsType0 = 100;
  int epsType1 = 100;
  int camera = 100;
  int adcs = 100;
  std::uint32_t seed = 1;
  std::int64_t startUnixTime = 1772360100;  ///< 2026-03-01 10:15:00 UTC
  int secondsPerBurst = 10;
  /// Timestamp frames of 9 bytes holding the milliseconds since 1970 (big-endian) instead of text.
  bool binaryTimestamps = false;
};

/// Options with these frame counts, the first burst at `startUnixTime`.
GeneratorOptions Counts(int epsType0, int epsType1, int camera, int adcs,
                        std::int64_t startUnixTime = GeneratorOptions{}.startUnixTime);

/// Writes the capture of `options` to `path`; false when it cannot be written.
bool WriteCaptureFile(const std::string& path, const GeneratorOptions& options);

/// Timestamp text "YYYY-MM-DD hh:mm:ss" (UTC) of a Unix time.
std::string TimestampText(std::int64_t unixTime);

/// Raw field values (as the readers return them, before scaling) of one record.
using RawValues = std::vector<double>;

/// Places raw field values into a telemetry frame of `type` (unescaped, command byte 0).
/// Header bytes 2..5 take `header`.
std::vector<std::uint8_t> BuildTelemetryFrame(FrameType type, std::span<const double> rawValues,
                                              std::array<std::uint8_t, 4> header = {0x10, 0x20, 0x30, 0x40});

/// A timestamp frame (command byte 9) carrying `text`.
std::vector<std::uint8_t> BuildTimestampFrame(std::string_view text);

/// A timestamp frame (command byte 9) carrying the milliseconds since 1970-01-01 00:00 UTC as
/// eight big-endian bytes.
std::vector<std::uint8_t> BuildMillisecondTimestampFrame(std::uint64_t milliseconds);

/// KISS-escapes a frame and closes it with FEND.
void AppendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame);

/// Plausible raw values of record `n` of `type` over a pass.
RawValues PlausibleValues(FrameType type, int n, std::int64_t unixTime, std::uint32_t& rng);

/// The whole capture: a FEND, then bursts (timestamp frame, then one frame of each kind that
/// still has frames to give) until every count is reached.
std::vector<std::uint8_t> GenerateCapture(const GeneratorOptions& options);

}  // namespace tarvik::gen
