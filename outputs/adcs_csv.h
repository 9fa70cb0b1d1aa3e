// Semicolon-separated export of record tables: "timestamp;" and the captions, then one line
// per record; every field followed by ";", every line by CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "decode/parameters.h"
#include "decode/telemetry_store.h"

namespace tarvik {

/// Records 1..count of table `type`, values as GeneralNumberText, the reception time as
/// RxTimeForCsv. `captions` gives the header texts of the table's parameters in
/// ParameterIndex order (the window passes its selectors' captions); empty means the
/// captions of the parameter table.
std::string BuildTableCsv(const TelemetryStore& store, FrameType type, std::string_view decimalSeparator,
                          std::span<const std::string> captions = {});

/// The same CSV text appended to `out`, for callers that write it on with other text.
void AppendTableCsv(std::string& out, const TelemetryStore& store, FrameType type, std::string_view decimalSeparator,
                    std::span<const std::string> captions = {});

/// Size of the runs in which WriteTableCsv hands on the CSV text (a run ends after a line).
inline constexpr std::size_t kCsvChunkSize = std::size_t{512} << 10;

/// The same CSV text handed to `sink` in runs of about kCsvChunkSize bytes, for writing a
/// table of any size from one small buffer.
void WriteTableCsv(const TelemetryStore& store, FrameType type, std::string_view decimalSeparator,
                   const std::function<void(std::string_view)>& sink, std::span<const std::string> captions = {});

/// The ADCS CSV file.
inline std::string BuildAdcsCsv(const TelemetryStore& store, std::string_view decimalSeparator,
                                std::span<const std::string> captions = {}) {
  return BuildTableCsv(store, FrameType::Adcs, decimalSeparator, captions);
}

}  // namespace tarvik
