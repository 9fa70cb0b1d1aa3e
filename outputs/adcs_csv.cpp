#include "outputs/adcs_csv.h"

#include "decode/text_forms.h"

namespace tarvik {

std::string BuildTableCsv(const TelemetryStore& store, FrameType type, std::string_view sep,
                          std::span<const std::string> captions) {
  const FrameKind& kind = KindOf(type);
  std::string out = "timestamp;";
  for (int s = 0; s < kind.valueCount; ++s) {
    const auto k = static_cast<std::size_t>(s);
    out.append(k < captions.size() ? std::string_view(captions[k]) : Parameter(kind.firstParameter + s).caption);
    out.push_back(';');
  }
  out.append("\r\n");
  const int count = std::min(store.RecordCount(type), kMaxRecords);
  out.reserve(out.size() + static_cast<std::size_t>(count) * (20 + 12 * static_cast<std::size_t>(kind.valueCount)));
  for (int p = 1; p <= count; ++p) {
    const RecordView r = *store.RecordAt(type, p);
    out.append(r.rxTime);
    out.push_back(';');
    for (double v : r.values) {
      out.append(GeneralNumberText(v, sep));
      out.push_back(';');
    }
    out.append("\r\n");
  }
  return out;
}

}  // namespace tarvik
