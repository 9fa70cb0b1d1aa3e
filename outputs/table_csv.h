// Semicolon-separated export of record tables: "timestamp;" and the captions, then one line
// per record; every field followed by ";", every line by CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "decode/parameters.h"
#include "decode/telemetry_store.h"
#include "outputs/read_files.h"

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

/// Writes the CSV text of one table from records handed in one at a time, from any source,
/// to `sink` in runs of about kCsvChunkSize bytes: the header at once, each record as it
/// comes, the rest by Finish. The text is that of WriteTableCsv for the same records.
class CsvTableWriter {
 public:
  CsvTableWriter(FrameType type, std::string_view decimalSeparator, std::function<void(std::string_view)> sink,
                 std::span<const std::string> captions = {});
  CsvTableWriter(const CsvTableWriter&) = delete;
  CsvTableWriter& operator=(const CsvTableWriter&) = delete;

  /// One line: the reception time (as RxTimeForCsv) and the table's values.
  void Add(ReceivedTime rxTime, std::span<const double> values);
  /// Hands on what is not handed on yet.
  void Finish();

 private:
  std::string sep_;
  std::function<void(std::string_view)> sink_;
  std::unique_ptr<char[], ZeroedFree> chunk_;
  char* out_ = nullptr;
};

/// The same CSV text handed to `sink` in runs of about kCsvChunkSize bytes, for writing a
/// table of any size from one small buffer.
void WriteTableCsv(const TelemetryStore& store, FrameType type, std::string_view decimalSeparator,
                   const std::function<void(std::string_view)>& sink, std::span<const std::string> captions = {});

/// Writes one table's CSV text to `sink` (in runs, as WriteTableCsv hands it on).
using TableCsvSource = std::function<void(FrameType type, const std::function<void(std::string_view)>& sink)>;

/// Writes the four tables as CSV files into the existing `folder` (eps-type-0.csv,
/// eps-type-1.csv, camera.csv, adcs.csv), each from `write`, none over a file of `reading`, and
/// returns them in table order, each written or with its failure. With `adcsBeside`, the ADCS
/// table, which takes more than half of the time, is written by a thread of its own while this
/// one writes the other three (`write` must allow that).
std::array<PreparedOutput, kFrameTypeCount> ExportTables(const std::string& folder, const ReadFiles& reading,
                                                         OutputTargets targets, const TableCsvSource& write,
                                                         bool adcsBeside);

/// The ADCS CSV file.
inline std::string BuildAdcsCsv(const TelemetryStore& store, std::string_view decimalSeparator,
                                std::span<const std::string> captions = {}) {
  return BuildTableCsv(store, FrameType::Adcs, decimalSeparator, captions);
}

}  // namespace tarvik
