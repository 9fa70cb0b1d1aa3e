/*
 * Turns archived telemetry frames into per-parameter values, per-slot summaries and time runs, and
 * stores summaries as fixed-size little-endian records. SlotAccumulator decodes each frame of one
 * kind and folds its values into summaries. RunBuilder cuts one kind's frame times into runs, and
 * MergeRuns joins runs of all kinds into passes.
 */
#include "archive/summaries.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "decode/capture_reader.h"

namespace tarvik {

void FrameValues(std::span<const int> parameters, std::span<const std::uint8_t> frame, std::span<double> out) {
  FrameBuffer f{};
  // Frames longer than the buffer are cut off, and shorter ones read as zeros past their end,
  // because the buffer starts zeroed.
  std::copy_n(frame.begin(), std::min(frame.size(), f.size()), f.begin());
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const ParamDef& p = Parameter(parameters[i]);
    double v = 0;
    switch (p.reader) {
      case ReaderKind::U8:
        v = ReadU8(f, p.position);
        break;
      case ReaderKind::U16:
        v = ReadU16(f, p.position);
        break;
      case ReaderKind::S16:
        v = ReadS16(f, p.position);
        break;
      case ReaderKind::U32:
        v = ReadU32(f, p.position);
        break;
      case ReaderKind::F32:
        v = ReadF32(f, p.position);
        break;
    }
    // A divisor of exactly 1.0 skips the division.
    out[i] = p.divisor != 1.0 ? v / p.divisor : v;
  }
}

namespace {

// One summary record: min, max and sum at 8 bytes each, plus a 4-byte NaN count.
constexpr std::size_t kEncodedSummary = 28;

void PutLittle(std::string& out, std::uint64_t v, int bytes) {
  // Lowest byte first; only the low `bytes` bytes of `v` are written.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

std::uint64_t GetLittle(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  // Builds from the last byte down, so bytes {0x01, 0x02} give 0x0201, the inverse of PutLittle.
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

std::string EncodeSummaries(std::span<const ValueSummary> values) {
  std::string out;
  out.reserve(values.size() * kEncodedSummary);
  for (const ValueSummary& v : values) {
    PutLittle(out, std::bit_cast<std::uint64_t>(v.min), 8);
    PutLittle(out, std::bit_cast<std::uint64_t>(v.max), 8);
    PutLittle(out, std::bit_cast<std::uint64_t>(v.sum), 8);
    PutLittle(out, v.nans, 4);
  }
  return out;
}

std::optional<ValueSummary> DecodeSummary(std::span<const std::uint8_t> encoded, std::size_t index) {
  // Record `index` ends at byte (index+1)*28, so 56 bytes hold records 0 and 1, and record 2 gives
  // nothing.
  if (encoded.size() < (index + 1) * kEncodedSummary) return std::nullopt;
  const std::uint8_t* p = encoded.data() + index * kEncodedSummary;
  ValueSummary v;
  v.min = std::bit_cast<double>(GetLittle(p, 8));
  v.max = std::bit_cast<double>(GetLittle(p + 8, 8));
  v.sum = std::bit_cast<double>(GetLittle(p + 16, 8));
  v.nans = static_cast<std::size_t>(GetLittle(p + 24, 4));
  return v;
}

SlotAccumulator::SlotAccumulator(FrameType kind)
    : kind_(KindOf(kind)),
      decoded_(static_cast<std::size_t>(kind_.valueCount)),
      values_(static_cast<std::size_t>(kind_.valueCount)) {}

void SlotAccumulator::Reset() {
  std::fill(values_.begin(), values_.end(), ValueSummary{});
  // first_ and last_ are left as they are; the next Add sees frames_ == 0 and overwrites first_.
  frames_ = 0;
}

void SlotAccumulator::Add(std::int64_t time, std::span<const std::uint8_t> frame) {
  std::copy_n(frame.begin(), std::min(frame.size(), buffer_.size()), buffer_.begin());
  DecodeTelemetryFrame(kind_, buffer_, decoded_);
  for (std::size_t i = 0; i < values_.size(); ++i) {
    ValueSummary& s = values_[i];
    // Frames before this one minus its NaNs is the count of numbers already summed, so the first
    // number sets min and max.
    AddValue(s, frames_ - s.nans, decoded_[i]);
  }
  if (frames_ == 0) first_ = time;
  last_ = time;
  ++frames_;
}

void RunBuilder::Add(std::int64_t time) {
  // A gap of exactly kPassGapSeconds still extends the current run.
  if (runs_.empty() || time - runs_.back().end > kPassGapSeconds) {
    FrameRun r;
    r.start = r.end = time;
    runs_.push_back(r);
  }
  FrameRun& r = runs_.back();
  r.end = time;
  ++r.frames[kind_];
}

// Leaves runs_ empty, so the builder can start collecting again.
std::vector<FrameRun> RunBuilder::Take() { return std::exchange(runs_, {}); }

std::vector<FrameRun> MergeRuns(std::vector<FrameRun> runs) {
  std::sort(runs.begin(), runs.end(), [](const FrameRun& a, const FrameRun& b) { return a.start < b.start; });
  std::vector<FrameRun> out;
  for (const FrameRun& r : runs) {
    // Overlapping runs give a negative gap and so merge as well. The max is needed because a run
    // nested inside another can end earlier.
    if (!out.empty() && r.start - out.back().end <= kPassGapSeconds) {
      FrameRun& m = out.back();
      m.end = std::max(m.end, r.end);
      for (std::size_t k = 0; k < m.frames.size(); ++k) m.frames[k] += r.frames[k];
    } else {
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace tarvik
