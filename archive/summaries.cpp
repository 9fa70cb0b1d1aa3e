#include "archive/summaries.h"

#include <algorithm>
#include <utility>

#include "decode/capture_reader.h"

namespace tarvik {

void FrameValues(std::span<const int> parameters, std::span<const std::uint8_t> frame, std::span<double> out) {
  FrameBuffer f{};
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
    out[i] = p.divisor != 1.0 ? v / p.divisor : v;
  }
}

SlotAccumulator::SlotAccumulator(FrameType kind)
    : kind_(KindOf(kind)),
      decoded_(static_cast<std::size_t>(kind_.valueCount)),
      values_(static_cast<std::size_t>(kind_.valueCount)) {}

void SlotAccumulator::Reset() {
  std::fill(values_.begin(), values_.end(), ValueSummary{});
  frames_ = 0;
}

void SlotAccumulator::Add(std::int64_t time, std::span<const std::uint8_t> frame) {
  std::copy_n(frame.begin(), std::min(frame.size(), buffer_.size()), buffer_.begin());
  DecodeTelemetryFrame(kind_, buffer_, decoded_);
  for (std::size_t i = 0; i < values_.size(); ++i) {
    ValueSummary& s = values_[i];
    AddValue(s, frames_ - s.nans, decoded_[i]);
  }
  if (frames_ == 0) first_ = time;
  last_ = time;
  ++frames_;
}

void RunBuilder::Add(std::int64_t time) {
  if (runs_.empty() || time - runs_.back().end > kPassGapSeconds) {
    FrameRun r;
    r.start = r.end = time;
    runs_.push_back(r);
  }
  FrameRun& r = runs_.back();
  r.end = time;
  ++r.frames[kind_];
}

std::vector<FrameRun> RunBuilder::Take() { return std::exchange(runs_, {}); }

std::vector<FrameRun> MergeRuns(std::vector<FrameRun> runs) {
  std::sort(runs.begin(), runs.end(), [](const FrameRun& a, const FrameRun& b) { return a.start < b.start; });
  std::vector<FrameRun> out;
  for (const FrameRun& r : runs) {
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
