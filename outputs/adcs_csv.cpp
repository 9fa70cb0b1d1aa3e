#include "outputs/adcs_csv.h"

#include <algorithm>
#include <memory>

#include "decode/text_forms.h"

namespace tarvik {

void AppendTableCsv(std::string& out, const TelemetryStore& store, FrameType type, std::string_view sep,
                    std::span<const std::string> captions) {
  const FrameKind& kind = KindOf(type);
  out.append("timestamp;");
  for (int s = 0; s < kind.valueCount; ++s) {
    const auto k = static_cast<std::size_t>(s);
    out.append(k < captions.size() ? std::string_view(captions[k]) : Parameter(kind.firstParameter + s).caption);
    out.push_back(';');
  }
  out.append("\r\n");

  const int count = std::min(store.RecordCount(type), kMaxRecords);
  const auto values = static_cast<std::size_t>(kind.valueCount);
  // Each line is written into one buffer with room for its longest form, then appended whole.
  const std::size_t lineRoom = kMaxRxTimeLength + 1 + values * (kMaxGeneralNumberChars + sep.size() + 1) + 2;
  const auto line = std::make_unique<char[]>(lineRoom);
  out.reserve(out.size() + static_cast<std::size_t>(count) * (20 + 12 * values));
  for (int p = 1; p <= count; ++p) {
    const RecordView r = *store.RecordAt(type, p);
    char* o = WriteRxTimeForCsv(line.get(), r.rxTime);
    *o++ = ';';
    for (double v : r.values) {
      o = WriteGeneralNumberText(o, v, sep);
      *o++ = ';';
    }
    *o++ = '\r';
    *o++ = '\n';
    out.append(line.get(), static_cast<std::size_t>(o - line.get()));
  }
}

std::string BuildTableCsv(const TelemetryStore& store, FrameType type, std::string_view sep,
                          std::span<const std::string> captions) {
  std::string out;
  AppendTableCsv(out, store, type, sep, captions);
  return out;
}

}  // namespace tarvik
