/*
 * Turns record tables into semicolon-separated text and writes them to files. CsvTableWriter
 * writes the header and each line straight into one preallocated chunk and hands a full chunk to
 * its sink. WriteTableCsv feeds it every stored record of one table, and AppendTableCsv and
 * BuildTableCsv collect the runs into a string. ExportTables opens the four table files first,
 * then writes each through the given source and commits it, optionally putting ADCS on its own
 * thread.
 */
#include "outputs/table_csv.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "decode/text_forms.h"

namespace tarvik {

CsvTableWriter::CsvTableWriter(FrameType type, std::string_view sep, std::function<void(std::string_view)> sink,
                               std::span<const std::string> captions)
    : sep_(sep), sink_(std::move(sink)) {
  const FrameKind& kind = KindOf(type);
  const auto values = static_cast<std::size_t>(kind.valueCount);
  // Lines are written straight into one chunk, which always has room for the longest line;
  // a full chunk is handed on and written again from its start.
  const std::size_t lineRoom = kMaxRxTimeLength + 1 + values * (kMaxGeneralNumberChars + sep.size() + 1) + 2;
  // 12 is "timestamp;" (10) plus CR LF (2); each caption adds one for its ";".
  std::size_t headerRoom = 12;
  for (int s = 0; s < kind.valueCount; ++s) {
    const auto k = static_cast<std::size_t>(s);
    headerRoom += (k < captions.size() ? captions[k].size() : Parameter(kind.firstParameter + s).caption.size()) + 1;
  }
  // Add flushes only once the chunk holds kCsvChunkSize bytes or more, so up to kCsvChunkSize - 1
  // bytes plus one longest line must fit. max also covers a header that is by itself longer than a
  // chunk.
  const std::size_t room = std::max(kCsvChunkSize, headerRoom) + lineRoom;
  // From AllocateZeroed, in one huge page: fresh 4 KiB pages would cost a fault each.
  chunk_ = MakeZeroed<char>(room);
  out_ = chunk_.get();
  // Copies without a bounds check; it relies on the room computed above.
  const auto put = [this](std::string_view text) {
    std::memcpy(out_, text.data(), text.size());
    out_ += text.size();
  };
  put("timestamp;");
  for (int s = 0; s < kind.valueCount; ++s) {
    const auto k = static_cast<std::size_t>(s);
    // Captions beyond the given span fall back to the parameter table, index by index, so a short
    // span is completed from the table.
    put(k < captions.size() ? std::string_view(captions[k]) : Parameter(kind.firstParameter + s).caption);
    *out_++ = ';';
  }
  put("\r\n");
}

// `values` is expected to hold no more than the table's valueCount entries, since room was counted
// for that many.
void CsvTableWriter::Add(ReceivedTime rxTime, std::span<const double> values) {
  char* o = out_;
  char* const first = chunk_.get();
  // Checked before the line is written, so the line always lands in the room left after the flush
  // point.
  if (static_cast<std::size_t>(o - first) >= kCsvChunkSize) {
    sink_({first, static_cast<std::size_t>(o - first)});
    o = first;
  }
  o = WriteRxTimeForCsv(o, rxTime.bytes());
  *o++ = ';';
  for (double v : values) {
    o = WriteGeneralNumberText(o, v, sep_);
    *o++ = ';';
  }
  *o++ = '\r';
  *o++ = '\n';
  out_ = o;
}

void CsvTableWriter::Finish() {
  // After Finish the chunk starts over, so later Adds begin a new run; a second Finish with
  // nothing added hands on an empty run.
  sink_({chunk_.get(), static_cast<std::size_t>(out_ - chunk_.get())});
  out_ = chunk_.get();
}

void WriteTableCsv(const TelemetryStore& store, FrameType type, std::string_view sep,
                   const std::function<void(std::string_view)>& sink, std::span<const std::string> captions) {
  CsvTableWriter csv(type, sep, sink, captions);
  // Positions are 1-based and capped at kMaxRecords; a position with no record is skipped without
  // writing a line.
  const int count = std::min(store.RecordCount(type), kMaxRecords);
  for (int p = 1; p <= count; ++p)
    if (const std::optional<RecordView> r = store.RecordAt(type, p)) csv.Add(r->rxTime, r->values);
  csv.Finish();
}

void AppendTableCsv(std::string& out, const TelemetryStore& store, FrameType type, std::string_view sep,
                    std::span<const std::string> captions) {
  const auto values = static_cast<std::size_t>(KindOf(type).valueCount);
  // Only a size hint, about 24 bytes per line for the time plus 14 per value; the string still
  // grows if the text is longer.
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

std::array<PreparedOutput, kFrameTypeCount> ExportTables(const std::string& folder, const ReadFiles& reading,
                                                         OutputTargets targets, const TableCsvSource& writeTable,
                                                         bool adcsBeside) {
  std::array<PreparedOutput, kFrameTypeCount> files;
  // Every file is opened before any is written; a file that failed to open has a null `file` and
  // keeps its failure in the returned array.
  for (const FrameKind& k : kFrameKinds)
    files[static_cast<std::size_t>(k.type)] = PreparedOutput::Open(
        (std::filesystem::path(folder) / (std::string(k.fileStem) + ".csv")).string(), reading, targets);
  const auto write = [&](FrameType type) {
    PreparedOutput& p = files[static_cast<std::size_t>(type)];
    if (!p.file) return;
    writeTable(type, [&p](std::string_view text) { p.file->Write(text); });
    p.Commit();
  };

  // Set only on the thread and read only after the join.
  std::exception_ptr adcsFailure;
  std::optional<std::jthread> adcs;
  if (adcsBeside) {
    try {
      adcs.emplace([&] {
        try {
          write(FrameType::Adcs);
        } catch (...) {
          adcsFailure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      write(FrameType::Adcs);  // no thread to be had: in turn, on this one
    }
  }
  for (const FrameKind& k : kFrameKinds)
    if (k.type != FrameType::Adcs) write(k.type);
  // If a write on this thread throws, the jthread's destructor still joins before the exception
  // leaves.
  if (adcs) adcs->join();
  if (!adcsBeside) write(FrameType::Adcs);
  // The ADCS thread's exception reaches the caller only after the other three tables have been
  // written.
  if (adcsFailure) std::rethrow_exception(adcsFailure);
  return files;
}

}  // namespace tarvik
