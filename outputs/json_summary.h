// The summary of one run of tarvik-decode as one JSON object: the record counts of the four
// tables and what each capture held.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "decode/capture_reader.h"
#include "decode/telemetry_store.h"
#include "outputs/json_writer.h"

namespace tarvik {

/// One capture of the run: its path as the user named it, and what reading it gave.
struct CaptureSummary {
  std::string path;
  CaptureIntegrity integrity;
};

/// The summary object on one line, with a final "\n":
/// {"eps_type_0": N, ..., "frames": N, "integrity": [{"path": ..., ...}, ...]}; `more` adds
/// members of its own after these.
std::string BuildJsonSummary(const TelemetryStore& store, std::size_t frames, std::span<const CaptureSummary> captures,
                             const std::function<void(JsonWriter&)>& more = {});

}  // namespace tarvik
