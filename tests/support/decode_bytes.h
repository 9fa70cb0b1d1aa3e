// A capture held in memory, read by a CaptureReader in one piece.
#pragma once

#include <cstdint>
#include <span>

#include "decode/capture_reader.h"

namespace tarvik::test {

/// BeginCapture (the path kept), the bytes fed whole, EndCapture.
inline CaptureIntegrity DecodeBytes(CaptureReader& reader, std::span<const std::uint8_t> bytes) {
  reader.BeginCapture(reader.capturePath());
  reader.Feed(bytes);
  return reader.EndCapture();
}

/// The bytes read by a reader of their own into `store`.
inline CaptureIntegrity DecodeBytes(TelemetryStore& store, std::span<const std::uint8_t> bytes) {
  CaptureReader reader(store);
  return DecodeBytes(reader, bytes);
}

}  // namespace tarvik::test
