// The four record tables: fixed capacity, allocated once, filled in place.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "decode/parameters.h"

namespace tarvik {

/// Memory for the value tables: calloc'ed, so that fresh pages from the system come zeroed
/// without being written, and elements default-initialised in place (no write either). A table
/// of kMaxRecords records thus costs nothing until records are stored in it: a run that reads
/// a small capture does not fault in all ten megabytes of the four tables.
/// Zeroed memory of `bytes` bytes (nothing when there is none). Blocks from 64 KiB on (every
/// table) are mapped straight from the system and marked for transparent huge pages, so that
/// filling a table takes a few page faults instead of one per 4 KiB.
void* AllocateZeroed(std::size_t bytes);
/// Frees what AllocateZeroed gave for the same `bytes`.
void FreeZeroed(void* p, std::size_t bytes);

/// Types whose default value is all zero bytes and that have no destructor to run, so that an
/// element in memory from AllocateZeroed is one already: ZeroedAllocator writes nothing for it.
template <class T>
inline constexpr bool kZeroBytesAreDefault = std::is_arithmetic_v<T>;

template <class T>
struct ZeroedAllocator {
  static constexpr std::size_t kMaxBytes = std::size_t{1} << 40;
  using value_type = T;
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > kMaxBytes / sizeof(T)) throw std::bad_alloc();
    if (void* p = AllocateZeroed(n * sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, std::size_t n) { FreeZeroed(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {  // the memory is zero already
    if constexpr (kZeroBytesAreDefault<U>) {
      static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
    } else {
      ::new (static_cast<void*>(p)) U;
    }
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  bool operator==(const ZeroedAllocator&) const = default;
};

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

/// An empty RxTime is all zero bytes: the tables' reception times need no writing before use.
template <>
inline constexpr bool kZeroBytesAreDefault<RxTime> = true;

/// Read-only view of one record: its reception time and its values.
struct RecordView {
  std::string_view rxTime;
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
    return RecordSlot{&t.rxTimes[row], std::span<double>(t.values.data() + row * n, n)};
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
    std::vector<RxTime, ZeroedAllocator<RxTime>> rxTimes;
    std::vector<double, ZeroedAllocator<double>> values;  // kMaxRecords rows of valueCount values
  };
  static std::size_t Index(FrameType t) { return static_cast<std::size_t>(t); }
  std::array<Table, kFrameTypeCount> tables_;
};

}  // namespace tarvik
