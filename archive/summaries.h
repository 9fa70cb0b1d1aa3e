// What every engine computes alike from archived frames: their values, the summaries of a
// slot, and the runs of frames that make the passes.
//
// Plain C++: no Qt here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "decode/field_readers.h"

namespace tarvik {

/// The values of `parameters` (all of the frame's kind) in an archived frame.
void FrameValues(std::span<const int> parameters, std::span<const std::uint8_t> frame, std::span<double> out);

/// Adds up one kind's frames of one slot, given in reception-time order, as an archive keeps
/// them: for each parameter of the kind min and max of its numbers, their sum in that order,
/// and its NaN values.
class SlotAccumulator {
 public:
  explicit SlotAccumulator(FrameType kind);
  void Add(std::int64_t time, std::span<const std::uint8_t> frame);
  void Reset();

  std::size_t frames() const { return frames_; }
  std::int64_t first() const { return first_; }
  std::int64_t last() const { return last_; }
  /// By values slot of the kind (parameter firstParameter + slot).
  std::span<const ValueSummary> values() const { return values_; }

 private:
  const FrameKind& kind_;
  FrameBuffer buffer_{};
  std::vector<double> decoded_;
  std::vector<ValueSummary> values_;
  std::size_t frames_ = 0;
  std::int64_t first_ = 0;
  std::int64_t last_ = 0;
};

/// The summaries of a slot as every engine stores them: for each parameter in turn its min,
/// max and sum as IEEE-754 doubles and its NaN values as a 32-bit count, all little-endian
/// (28 bytes a parameter).
std::string EncodeSummaries(std::span<const ValueSummary> values);
/// The summary of the parameter at `index` of an encoded slot; nothing when the bytes end first.
std::optional<ValueSummary> DecodeSummary(std::span<const std::uint8_t> encoded, std::size_t index);

/// Adds one value to a summary: a NaN is counted apart, a number goes into min, max and sum.
inline void AddValue(ValueSummary& s, std::size_t numbersBefore, double v) {
  if (v != v) {
    ++s.nans;
    return;
  }
  if (numbersBefore == 0) {
    s.min = s.max = v;
  } else {
    if (v < s.min) s.min = v;
    if (v > s.max) s.max = v;
  }
  s.sum += v;
}

/// A run of dated frames: its first and last time and its frames of each kind.
struct FrameRun {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::array<std::size_t, kFrameTypeCount> frames{};
  bool operator==(const FrameRun&) const = default;
};

/// Cuts the times of one kind's frames, given in ascending order, into runs whose
/// neighbouring times lie at most kPassGapSeconds apart.
class RunBuilder {
 public:
  explicit RunBuilder(FrameType kind) : kind_(static_cast<std::size_t>(kind)) {}
  void Add(std::int64_t time);
  std::vector<FrameRun> Take();

 private:
  std::size_t kind_;
  std::vector<FrameRun> runs_;
};

/// The passes of runs of any kinds: runs that overlap or lie at most kPassGapSeconds apart
/// become one, their frames added up; in time order.
std::vector<FrameRun> MergeRuns(std::vector<FrameRun> runs);

}  // namespace tarvik
