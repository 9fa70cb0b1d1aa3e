/*
 * Builds the summary object with one JsonWriter: a count per frame kind, the frame total, then per
 * capture its path, read error or null, its figures and a not_stored object keyed like the counts.
 */
#include "outputs/json_summary.h"

#include <cstdint>

#include "decode/capture_figures.h"
#include "decode/parameters.h"

namespace tarvik {

std::string BuildJsonSummary(const TelemetryStore& store, std::size_t frames, std::span<const CaptureSummary> captures,
                             const std::function<void(JsonWriter&)>& more) {
  JsonWriter json;
  json.BeginObject();
  for (const FrameKind& k : kFrameKinds) json.Number(k.jsonKey, static_cast<std::uint64_t>(store.RecordCount(k.type)));
  json.Number("frames", frames).BeginArray("integrity");
  for (const CaptureSummary& c : captures) {
    const CaptureIntegrity& r = c.integrity;
    json.BeginObject().String("path", c.path).StringOrNull("read_error", r.readFailed ? &r.readError : nullptr);
    for (const CaptureFigure& f : CaptureFigures(r)) json.Number(f.key, f.value);
    json.BeginObject("not_stored");
    for (const FrameKind& k : kFrameKinds) json.Number(k.jsonKey, r.notStored[static_cast<std::size_t>(k.type)]);
    json.EndObject().EndObject();
  }
  json.EndArray();
  // The callback writes inside the outer object, so its members follow "integrity" and take the
  // same ", " separators.
  if (more) more(json);
  json.EndObject();
  return json.text() + "\n";
}

}  // namespace tarvik
