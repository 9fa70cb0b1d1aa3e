/*
 * Writes one record table as semicolon-separated text: a header of "timestamp;" and the captions,
 * then one line per record holding its reception time and its values. WriteTableCsv fills a single
 * zeroed buffer and hands it to the sink each time it reaches kCsvChunkSize. AppendTableCsv sends
 * that sink's output into a string after reserving an estimate, and BuildTableCsv does the same
 * starting from an empty string.
 */
#include "outputs/adcs_csv.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "decode/text_forms.h"

namespace tarvik {

void WriteTableCsv(const TelemetryStore& store, FrameType type, std::string_view sep,
                   const std::function<void(std::string_view)>& sink, std::span<const std::string> captions) {
  const FrameKind& kind = KindOf(type);
  const auto values = static_cast<std::size_t>(kind.valueCount);
  // Lines are written straight into one chunk, which always has room for the longest line;
  // a full chunk is handed on and written again from its start.
  const std::size_t lineRoom = kMaxRxTimeLength + 1 + values * (kMaxGeneralNumberChars + sep.size() + 1) + 2;
  // The 12 bytes are "timestamp;" (10) and the closing CR LF (2); each caption adds its own length
  // and its ';'.
  std::size_t headerRoom = 12;
  for (int s = 0; s < kind.valueCount; ++s) {
    const auto k = static_cast<std::size_t>(s);
    headerRoom += (k < captions.size() ? captions[k].size() : Parameter(kind.firstParameter + s).caption.size()) + 1;
  }
  // The header is written without any flush, so it must fit; after that a line starts only below
  // kCsvChunkSize, and lineRoom covers the longest line beyond that point.
  const std::size_t room = std::max(kCsvChunkSize, headerRoom) + lineRoom;
  // From AllocateZeroed, in one huge page: fresh 4 KiB pages would cost a fault each.
  const auto chunk = MakeZeroed<char>(room);
  char* const first = chunk.get();
  char* o = first;
  const auto put = [&o](std::string_view text) {
    std::memcpy(o, text.data(), text.size());
    o += text.size();
  };
  put("timestamp;");
  for (int s = 0; s < kind.valueCount; ++s) {
    const auto k = static_cast<std::size_t>(s);
    put(k < captions.size() ? std::string_view(captions[k]) : Parameter(kind.firstParameter + s).caption);
    *o++ = ';';
  }
  put("\r\n");

  // Records are numbered from 1 and capped at kMaxRecords.
  const int count = std::min(store.RecordCount(type), kMaxRecords);
  for (int p = 1; p <= count; ++p) {
    // The check comes before a line, so each run ends after a whole line and may pass
    // kCsvChunkSize by up to one line.
    if (static_cast<std::size_t>(o - first) >= kCsvChunkSize) {
      sink({first, static_cast<std::size_t>(o - first)});
      o = first;
    }
    const RecordView r = *store.RecordAt(type, p);
    o = WriteRxTimeForCsv(o, r.rxTime.bytes());
    *o++ = ';';
    for (double v : r.values) {
      o = WriteGeneralNumberText(o, v, sep);
      *o++ = ';';
    }
    *o++ = '\r';
    *o++ = '\n';
  }
  // The last run. With no records it still holds the header, so the sink is always called at least
  // once.
  sink({first, static_cast<std::size_t>(o - first)});
}

void AppendTableCsv(std::string& out, const TelemetryStore& store, FrameType type, std::string_view sep,
                    std::span<const std::string> captions) {
  const auto values = static_cast<std::size_t>(KindOf(type).valueCount);
  // Only a hint: about 24 bytes per line plus 14 per value; appending works whatever the estimate.
  out.reserve(out.size() +
              static_cast<std::size_t>(std::min(store.RecordCount(type), kMaxRecords)) * (24 + 14 * values));
  WriteTableCsv(
      store, type, sep, [&out](std::string_view text) { out.append(text); }, captions);
}

std::string BuildTableCsv(const TelemetryStore& store, FrameType type, std::string_view sep,
                          std::span<const std::string> captions) {
  std::string out;
  AppendTableCsv(out, store, type, sep, captions);
  return out;
}

}  // namespace tarvik
