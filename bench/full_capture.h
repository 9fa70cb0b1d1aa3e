// The benchmarks' capture: 8000 frames of each kind (every table full), made once per run.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/telemetry_store.h"
#include "tools/capture_generator.h"

namespace tarvik::bench {

inline const std::vector<std::uint8_t>& FullCapture() {
  static const std::vector<std::uint8_t> kBytes =
      gen::GenerateCapture(gen::Counts(kMaxRecords, kMaxRecords, kMaxRecords, kMaxRecords));
  return kBytes;
}

}  // namespace tarvik::bench
