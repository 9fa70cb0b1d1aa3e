#include "decode/telemetry_store.h"

#include <sys/mman.h>

#include <cstdint>

namespace tarvik {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Blocks from this size on are mapped on their own, aligned to the huge page size: a fault of
// one 4 KiB page costs about as much as clearing a whole huge page on some virtual machines
// (15 us against 0.1 ms here), so that even a table of 160 KB fills faster in a huge page.
constexpr std::size_t kMapFrom = std::size_t{64} << 10;

std::size_t MappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

// Under AddressSanitizer every block comes from calloc, whose bounds it checks.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif

void* AllocateZeroed(std::size_t bytes) {
  if (!kMapLargeBlocks || bytes < kMapFrom) return std::calloc(bytes, 1);
  // Mapped with room to align the start to a huge page; the spare ends are unmapped again.
  const std::size_t size = MappedSize(bytes);
  void* const raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  // The start is moved up to the next huge-page boundary by pointer arithmetic on the mapping.
  char* const base = static_cast<char*>(raw);
  const std::size_t lead = (kHugePage - reinterpret_cast<std::uintptr_t>(raw) % kHugePage) % kHugePage;
  char* const aligned = base + lead;
  if (lead > 0) ::munmap(base, lead);
  if (const std::size_t tail = kHugePage - lead; tail > 0) ::munmap(aligned + size, tail);
#if defined(MADV_HUGEPAGE)
  ::madvise(aligned, size, MADV_HUGEPAGE);  // a hint: without it, 4 KiB pages
#endif
  return aligned;
}

void FreeZeroed(void* p, std::size_t bytes) {
  if (p == nullptr) return;
  if (!kMapLargeBlocks || bytes < kMapFrom) {
    std::free(p);
    return;
  }
  ::munmap(p, MappedSize(bytes));
}

TelemetryStore::TelemetryStore() {
  std::size_t valueBytes = 0;
  for (const FrameKind& k : kFrameKinds)
    valueBytes += static_cast<std::size_t>(kMaxRecords) * static_cast<std::size_t>(k.valueCount) * sizeof(double);
  const std::size_t bytes = valueBytes + kFrameTypeCount * static_cast<std::size_t>(kMaxRecords) * sizeof(RxTime);
  memory_ = MakeZeroed<unsigned char>(bytes);
  unsigned char* values = memory_.get();
  unsigned char* rxTimes = memory_.get() + valueBytes;
  for (const FrameKind& k : kFrameKinds) {
    Table& t = tables_[Index(k.type)];
    t.valueCount = k.valueCount;
    t.values = reinterpret_cast<double*>(values);
    t.rxTimes = reinterpret_cast<RxTime*>(rxTimes);
    values += static_cast<std::size_t>(kMaxRecords) * static_cast<std::size_t>(k.valueCount) * sizeof(double);
    rxTimes += static_cast<std::size_t>(kMaxRecords) * sizeof(RxTime);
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
  return RecordView{ReceivedTime(t.rxTimes[row].view()), std::span<const double>(t.values + row * n, n)};
}

std::optional<double> TelemetryStore::ParameterValue(int parameterIndex, int position) const {
  if (!IsParameterIndex(parameterIndex)) return std::nullopt;
  const ParameterLocation loc = LocateParameter(parameterIndex);
  auto rec = RecordAt(loc.type, position);
  if (!rec) return std::nullopt;
  return rec->values[static_cast<std::size_t>(loc.slot)];
}

}  // namespace tarvik
