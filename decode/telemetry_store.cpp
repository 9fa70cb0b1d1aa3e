#include "decode/telemetry_store.h"

namespace tarvik {

TelemetryStore::TelemetryStore() {
  for (const FrameKind& k : kFrameKinds) {
    Table& t = tables_[Index(k.type)];
    t.valueCount = k.valueCount;
    t.rxTimes.resize(kMaxRecords);
    t.values.resize(static_cast<std::size_t>(kMaxRecords) * static_cast<std::size_t>(k.valueCount));
  }
}

void TelemetryStore::ResetCounts() {
  for (Table& t : tables_) t.count = 0;
}

std::optional<RecordView> TelemetryStore::RecordAt(FrameType type, int position) const {
  if (position < 1 || position > kMaxRecords) return std::nullopt;
  const Table& t = tables_[Index(type)];
  const auto row = static_cast<std::size_t>(position - 1);
  const auto n = static_cast<std::size_t>(t.valueCount);
  return RecordView{t.rxTimes[row].view(), std::span<const double>(t.values.data() + row * n, n)};
}

std::optional<double> TelemetryStore::ParameterValue(int parameterIndex, int position) const {
  if (!IsParameterIndex(parameterIndex)) return std::nullopt;
  const ParameterLocation loc = LocateParameter(parameterIndex);
  auto rec = RecordAt(loc.type, position);
  if (!rec) return std::nullopt;
  return rec->values[static_cast<std::size_t>(loc.slot)];
}

}  // namespace tarvik
