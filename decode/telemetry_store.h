// The four record tables: fixed capacity, allocated once, filled in place.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "decode/parameters.h"
#include "decode/text_forms.h"

namespace tarvik {

/// Zeroed memory of `bytes` bytes (nothing when there is none). Blocks from 64 KiB on are
/// mapped straight from the system, aligned to and marked for transparent huge pages, so that
/// filling them takes a few page faults instead of one per 4 KiB; pages never touched cost
/// nothing.
void* AllocateZeroed(std::size_t bytes);
/// Frees what AllocateZeroed gave for the same `bytes`.
void FreeZeroed(void* p, std::size_t bytes);

/// The deleter of memory from AllocateZeroed.
struct ZeroedFree {
  std::size_t bytes = 0;
  void operator()(void* p) const { FreeZeroed(p, bytes); }
};

/// Zeroed memory for `count` elements of T from AllocateZeroed, owned; std::bad_alloc when
/// there is none.
template <class T>
std::unique_ptr<T[], ZeroedFree> MakeZeroed(std::size_t count) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  const std::size_t bytes = count * sizeof(T);
  std::unique_ptr<T[], ZeroedFree> p(static_cast<T*>(AllocateZeroed(bytes)), ZeroedFree{bytes});
  if (!p) throw std::bad_alloc();
  return p;
}

inline constexpr int kMaxRecords = 8000;
inline constexpr int kMaxRxTimeLength = 19;

/// Reception time text: up to 19 bytes, one character per byte, kept as received.
class RxTime {
 public:
  RxTime() = default;
  explicit RxTime(std::string_view text) { assign(text); }
  void assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(text.size() < kMaxRxTimeLength ? text.size() : kMaxRxTimeLength);
    for (std::size_t i = 0; i < length_; ++i) chars_[i] = text[i];
  }
  /// assign(std::string_view(text, n)) for n up to kMaxRxTimeLength, copying a fixed
  /// kMaxRxTimeLength bytes: `text` must have one byte more than that readable.
  void assignFromBuffer(const char* text, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
      // The whole object in two stores, 16 bytes and the last 4, as a copy of it reads them:
      // a record copied from it soon after then takes the bytes straight from those stores.
      static_assert(sizeof(RxTime) == 20 && kMaxRxTimeLength == 19);
      unsigned char head[16];
      std::uint32_t tail = 0;  // the last three characters and the length
      std::memcpy(head, text, 16);
      std::memcpy(&tail, text + 16, 4);
      tail = (tail & 0xFFFFFFu) | static_cast<std::uint32_t>(n) << 24;
      std::memcpy(static_cast<void*>(this), head, 16);
      std::memcpy(reinterpret_cast<unsigned char*>(this) + 16, &tail, 4);
    } else {
      std::memcpy(chars_.data(), text, kMaxRxTimeLength);
      length_ = static_cast<std::uint8_t>(n);
    }
  }
  std::string_view view() const { return {chars_.data(), length_}; }
  bool operator==(const RxTime& o) const { return view() == o.view(); }

 private:
  std::array<char, kMaxRxTimeLength> chars_{};
  std::uint8_t length_ = 0;
};

// An empty RxTime is all zero bytes, and it can be copied byte by byte: the store's memory,
// zeroed by the system, holds empty reception times without being written.
static_assert(std::is_trivially_copyable_v<RxTime> && std::is_trivially_destructible_v<RxTime>);

/// A record's reception time: the bytes of its timestamp frame, as received. It does not turn
/// into text by itself: a line (frame log, report, violation line, label) takes it through
/// ForLine() and a CSV field through ForCsv(), so that a CR or LF in it can never break a line or
/// add a field, and no writer can leave the rule out by mistake. bytes() gives it as received,
/// for parsing it as a time, for JSON (which escapes every control character) and for comparing.
class ReceivedTime {
 public:
  constexpr ReceivedTime() = default;
  constexpr explicit ReceivedTime(std::string_view bytes) : bytes_(bytes) {}

  constexpr std::string_view bytes() const { return bytes_; }
  constexpr bool empty() const { return bytes_.empty(); }
  /// RxTimeForLine: CR and LF shown as kRxTimeMark.
  std::string ForLine() const { return RxTimeForLine(bytes_); }
  /// RxTimeForCsv: CR, LF and ";" shown as kRxTimeMark.
  std::string ForCsv() const { return RxTimeForCsv(bytes_); }

  friend constexpr bool operator==(ReceivedTime a, ReceivedTime b) { return a.bytes_ == b.bytes_; }
  friend constexpr bool operator==(ReceivedTime a, std::string_view b) { return a.bytes_ == b; }

 private:
  std::string_view bytes_;
};

/// Read-only view of one record: its reception time and its values.
struct RecordView {
  ReceivedTime rxTime;
  std::span<const double> values;
};

/// Writable record handed out by NewRecord.
struct RecordSlot {
  RxTime* rxTime;
  std::span<double> values;
};

class TelemetryStore {
 public:
  TelemetryStore();
  TelemetryStore(const TelemetryStore&) = delete;
  TelemetryStore& operator=(const TelemetryStore&) = delete;

  /// Sets all four counts to 0; the records stay where they are.
  void ResetCounts();

  /// Hands out the record at the next position of the table, with `rxTime` filled in, or
  /// nothing when the table already holds kMaxRecords records since the last reset (the count
  /// then stays at kMaxRecords).
  /// Inline: the decoder asks for a record for every telemetry frame.
  std::optional<RecordSlot> NewRecord(FrameType type, const RxTime& rxTime) {
    Table& t = tables_[Index(type)];
    if (t.count >= kMaxRecords) return std::nullopt;
    const auto row = static_cast<std::size_t>(t.count++);
    t.rxTimes[row] = rxTime;
    const auto n = static_cast<std::size_t>(t.valueCount);
    return RecordSlot{&t.rxTimes[row], std::span<double>(t.values + row * n, n)};
  }

  int RecordCount(FrameType type) const { return tables_[Index(type)].count; }

  /// Record at position 1..kMaxRecords, also above the count. Positions outside that range
  /// give nothing.
  std::optional<RecordView> RecordAt(FrameType type, int position) const;

  /// Value of a parameter in the record at `position`; nothing for a position outside
  /// 1..kMaxRecords or an index outside 0..155.
  std::optional<double> ParameterValue(int parameterIndex, int position) const;

 private:
  struct Table {
    int valueCount = 0;
    int count = 0;
    RxTime* rxTimes = nullptr;  // kMaxRecords reception times
    double* values = nullptr;   // kMaxRecords rows of valueCount values
  };
  static std::size_t Index(FrameType t) { return static_cast<std::size_t>(t); }
  std::array<Table, kFrameTypeCount> tables_;
  // All four tables in one block of zeroed memory: the values, then the reception times. One
  // block wastes less of its last huge page than eight would.
  std::unique_ptr<unsigned char[], ZeroedFree> memory_;
};

}  // namespace tarvik
