/*
 * Lists the seven figures of a capture in JSON order, each flagged when a nonzero value means
 * loss. HasOddities checks those flags together with a read failure and frames that were not
 * stored.
 */
#include "decode/capture_figures.h"

#include <algorithm>

namespace tarvik {

std::array<CaptureFigure, 7> CaptureFigures(const CaptureIntegrity& c) {
  return {{
      {"bytes", c.bytes, false},
      {"telemetry_frames", c.telemetryFrames, false},
      {"timestamp_frames", c.timestampFrames, false},
      {"unclassified_frames", c.unclassifiedFrames, true},
      {"oversize_frames", c.oversizeFrames, true},
      {"trailing_bytes", c.trailingBytes, true},
      {"odd_escapes", c.oddEscapes, true},
  }};
}

std::string FigureName(std::string_view key, std::size_t count) {
  std::string name(key);
  for (char& ch : name)
    if (ch == '_') ch = ' ';
  // For example, ("trailing_bytes", 1) gives "trailing byte", while a count of 0 or 2 keeps the
  // plural.
  if (count == 1 && name.size() > 1 && name.back() == 's') name.pop_back();
  return name;
}

std::string FigureCountText(std::string_view key, std::size_t count) {
  return std::to_string(count) + " " + FigureName(key, count);
}

bool HasOddities(const CaptureIntegrity& capture) {
  if (capture.readFailed || capture.framesNotStored() > 0) return true;
  return std::ranges::any_of(CaptureFigures(capture), [](const CaptureFigure& f) { return f.odd && f.value > 0; });
}

}  // namespace tarvik
