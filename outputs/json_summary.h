// The summary of one run of tarvik-decode as one JSON object: the record counts of the four
// tables and what each capture held.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "decode/capture_reader.h"
#include "decode/telemetry_store.h"

namespace tarvik {

/// One capture of the run: its path as the user named it, and what reading it gave.
struct CaptureSummary {
  std::string path;
  CaptureIntegrity integrity;
};

/// A JSON string literal, quotes included, of any bytes: every valid UTF-8 sequence passes
/// unchanged, and every byte that is not part of one (a stray continuation byte, an overlong
/// form, a surrogate, a code point above U+10FFFF, a cut-off sequence, 0xF5 to 0xFF) is written
/// as \u00XX of its value, as are the control characters without a short escape. The result is
/// valid UTF-8 whatever the input.
std::string JsonString(std::string_view bytes);

/// The summary object on one line, with a final "\n":
/// {"eps_type_0": N, ..., "frames": N, "integrity": [{"path": ..., ...}, ...]}
std::string BuildJsonSummary(const TelemetryStore& store, std::size_t frames, std::span<const CaptureSummary> captures);

}  // namespace tarvik
