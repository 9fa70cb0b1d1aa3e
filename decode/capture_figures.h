// The figures of what one capture held, named once for every place that shows them: the JSON
// summary of tarvik-decode takes their keys, the window's capture report and status line
// their names.
//
// Plain C++: no Qt here.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "decode/capture_reader.h"

namespace tarvik {

/// One figure of a capture.
struct CaptureFigure {
  std::string_view key;  ///< the member name in the JSON summary: "bytes", "telemetry_frames", ...
  std::size_t value = 0;
  bool odd = false;  ///< a value above 0 means that something was dropped or read oddly
};

/// The figures by their place in CaptureFigures.
enum class Figure : std::size_t {
  Bytes,
  TelemetryFrames,
  TimestampFrames,
  UnclassifiedFrames,
  OversizeFrames,
  TrailingBytes,
  OddEscapes,
};

/// The plain figures of a capture in the order of the JSON summary: bytes, telemetry_frames,
/// timestamp_frames, unclassified_frames, oversize_frames, trailing_bytes, odd_escapes.
std::array<CaptureFigure, 7> CaptureFigures(const CaptureIntegrity& capture);

/// One figure of `figures` (CaptureFigures).
inline const CaptureFigure& FigureOf(const std::array<CaptureFigure, 7>& figures, Figure figure) {
  return figures[static_cast<std::size_t>(figure)];
}

/// The name of a figure in words: its key with blanks for "_" ("telemetry frames"). With
/// `count` 1 the last word loses its plural "s" ("1 trailing byte").
std::string FigureName(std::string_view key, std::size_t count = 0);

/// "<count> <name>": "3 unclassified frames", "1 odd escape".
std::string FigureCountText(std::string_view key, std::size_t count);

/// Whether reading the capture lost or bent anything: a read error, unclassified or oversize
/// frames, trailing bytes, odd escapes, or telemetry frames not stored.
bool HasOddities(const CaptureIntegrity& capture);

}  // namespace tarvik
