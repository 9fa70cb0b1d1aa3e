// The frames a writer holds until it archives them, and the archived frames they may merge
// with: the bookkeeping of every engine's writer, so that every engine decides alike.
//
// A writer keeps frames in batches of kBatchFrames. Each batch is archived in this order: the
// frames without a date one after another, then the dated ones in time order (stable), in
// clusters of frames whose reaches (their time ± the widest merge window) overlap; for each
// cluster the engine loads the archived frames of its kinds within its range as candidates,
// and each frame is decided against them (DecideMerge), the candidates growing as frames are
// added and merged.
//
// Plain C++: no Qt here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "archive/merge_rules.h"
#include "decode/telemetry_store.h"

namespace tarvik {

/// Frames kept before they are merged and written, in one go.
inline constexpr std::size_t kBatchFrames = 8192;

/// A frame waiting in a batch.
struct PendingFrame {
  FrameType kind;
  std::optional<std::int64_t> time;  ///< its reception time as UTC seconds; nothing: no date
  bool canonical;                    ///< the text is UtcText(time)
  std::uint8_t textLength;
  std::array<char, kMaxRxTimeLength> text;
  std::uint32_t bytesAt;
  std::uint32_t bytesLength;
  std::string_view Text() const { return {text.data(), textLength}; }
};

/// Whether `text` is the UtcText of `time`: then an archive need not keep the text.
bool IsCanonicalText(std::string_view text, std::optional<std::int64_t> time);

/// One batch of frames.
class PendingFrames {
 public:
  PendingFrames() { frames_.reserve(kBatchFrames); }

  /// Keeps a frame (its bytes copied, its reception text cut to kMaxRxTimeLength).
  void Add(const IncomingFrame& frame);
  std::size_t size() const { return frames_.size(); }
  bool empty() const { return frames_.empty(); }
  bool full() const { return frames_.size() >= kBatchFrames; }
  const PendingFrame& operator[](std::size_t i) const { return frames_[i]; }
  std::span<const std::uint8_t> Bytes(const PendingFrame& p) const {
    return {bytes_.data() + p.bytesAt, p.bytesLength};
  }
  void Clear();

  /// A dated frame: its index in the batch and its time.
  struct Dated {
    std::size_t index = 0;
    std::int64_t time = 0;
  };
  /// The dated frames in time order (stable).
  std::vector<Dated> DatedOrder() const;

  /// A run of dated frames (of DatedOrder, [begin, end)) whose reaches overlap, and the range
  /// of times they reach.
  struct Cluster {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
  };
  static std::vector<Cluster> Clusters(std::span<const Dated> dated, std::int64_t reach);

  /// The batch as bytes, and back (for a writer that keeps batches in a file of its own).
  void AppendTo(std::string& out) const;
  /// Reads a batch written by AppendTo at `at`, which moves past it; false when the bytes end first.
  bool ReadFrom(std::string_view in, std::size_t& at);

 private:
  std::vector<PendingFrame> frames_;
  std::vector<std::uint8_t> bytes_;
};

/// An archived frame of the same kind (and maybe the same bytes) as frames being added.
struct CandidateFrame {
  FrameId id = 0;
  FrameType kind = FrameType::EpsType0;
  std::int64_t time = 0;    ///< its earliest reception
  std::int64_t latest = 0;  ///< its latest reception
  bool fromStation = false;
  bool stationCanonical = false;
  std::optional<std::int64_t> stationTime;
  std::string stationText;  ///< when not canonical
  std::uint32_t bytesAt = 0;
  std::uint32_t bytesLength = 0;
};

/// The candidates of one cluster.
class CandidateFrames {
 public:
  void Clear();
  std::size_t size() const { return candidates_.size(); }
  CandidateFrame& operator[](std::size_t i) { return candidates_[i]; }

  /// Loads the candidates from rows of (frame, its time and bytes, one of its receptions),
  /// the rows of one frame next to each other. `rxText` is nothing when the reception's text is
  /// the plain text of its time. Returns false once more than `limit` frames are loaded.
  void BeginLoad() {
    open_ = false;
    loaded_ = 0;
  }
  bool LoadRow(FrameId id, FrameType kind, std::int64_t time, std::span<const std::uint8_t> bytes, bool ofStation,
               std::optional<std::int64_t> rxTime, std::optional<std::string_view> rxText, std::size_t limit);
  void EndLoad();

  /// The decision for a dated frame of the batch from the writer's station (`time` is its
  /// time); for Merge, the candidate merged into (an index of this set).
  struct Decision {
    MergeOutcome outcome = MergeOutcome::New;
    std::size_t candidate = 0;
  };
  Decision Decide(const PendingFrame& p, std::int64_t time, std::span<const std::uint8_t> bytes, int window);

  /// The candidate after a merge with `p`, dated `time`: a reception more from the station,
  /// maybe an earlier time. Returns its time before.
  std::int64_t Merge(std::size_t candidate, const PendingFrame& p, std::int64_t time);
  /// A new frame of the batch, dated `time`, a candidate for the frames after it.
  void AddNew(FrameId id, const PendingFrame& p, std::int64_t time, std::span<const std::uint8_t> bytes);

 private:
  void Remember(CandidateFrame c, std::span<const std::uint8_t> bytes);

  std::vector<CandidateFrame> candidates_;
  std::vector<std::uint8_t> bytes_;
  std::unordered_multimap<std::uint64_t, std::size_t> byHash_;
  std::vector<MergeCandidate> matches_;
  std::vector<std::size_t> matchIndex_;
  // The frame being loaded.
  bool open_ = false;
  std::size_t loaded_ = 0;
  CandidateFrame loading_;
  std::vector<std::uint8_t> loadingBytes_;
};

}  // namespace tarvik
