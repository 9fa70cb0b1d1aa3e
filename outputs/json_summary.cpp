#include "outputs/json_summary.h"

#include <cstdint>

#include "decode/byte_text.h"
#include "decode/parameters.h"

namespace tarvik {
namespace {

void AppendUnicodeEscape(std::string& out, std::uint8_t byte) {
  constexpr char kHex[] = "0123456789abcdef";
  out.append("\\u00");
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

void AppendField(std::string& out, std::string_view key, std::size_t value) {
  out.append(", ").append(JsonString(key)).append(": ").append(std::to_string(value));
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<std::uint8_t>(bytes[i]);
    if (c >= 0x80) {
      if (const std::size_t n = Utf8SequenceLength(bytes.substr(i))) {
        out.append(bytes.substr(i, n));
        i += n;
      } else {
        AppendUnicodeEscape(out, c);
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (c < 0x20) {
          AppendUnicodeEscape(out, c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

std::string BuildJsonSummary(const TelemetryStore& store, std::size_t frames,
                             std::span<const CaptureSummary> captures) {
  std::string out = "{";
  for (const FrameKind& k : kFrameKinds) {
    out.append(JsonString(k.jsonKey)).append(": ").append(std::to_string(store.RecordCount(k.type))).append(", ");
  }
  out.append("\"frames\": ").append(std::to_string(frames)).append(", \"integrity\": [");
  bool first = true;
  for (const CaptureSummary& c : captures) {
    const CaptureIntegrity& r = c.integrity;
    out.append(first ? "{" : ", {").append("\"path\": ").append(JsonString(c.path));
    first = false;
    out.append(", \"read_error\": ").append(r.readFailed ? JsonString(r.readError) : "null");
    AppendField(out, "bytes", r.bytes);
    AppendField(out, "telemetry_frames", r.telemetryFrames);
    AppendField(out, "timestamp_frames", r.timestampFrames);
    AppendField(out, "unclassified_frames", r.unclassifiedFrames);
    AppendField(out, "oversize_frames", r.oversizeFrames);
    AppendField(out, "trailing_bytes", r.trailingBytes);
    AppendField(out, "odd_escapes", r.oddEscapes);
    out.append(", \"not_stored\": {");
    for (const FrameKind& k : kFrameKinds) {
      if (k.type != kFrameKinds.front().type) out.append(", ");
      out.append(JsonString(k.jsonKey))
          .append(": ")
          .append(std::to_string(r.notStored[static_cast<std::size_t>(k.type)]));
    }
    out.append("}}");
  }
  out.append("]}\n");
  return out;
}

}  // namespace tarvik
