// The merge rules of the archive as one decision, the same for every engine: what becomes of
// a frame from a station, given the archived frames of the same kind and the same bytes.
//
// Plain C++: no Qt here.
#pragma once

#include <cstdint>
#include <span>

#include "archive/archive.h"

namespace tarvik {

/// An archived frame with the same kind and bytes as the frame being added.
struct MergeCandidate {
  FrameId id = 0;
  std::int64_t time = 0;       ///< its earliest reception
  std::int64_t latest = 0;     ///< its latest reception
  bool fromStation = false;    ///< it has a reception from the adding station
  bool sameReception = false;  ///< that reception has the same reception time text
};

enum class MergeOutcome : std::uint8_t {
  AlreadyArchived,  ///< the same bytes, time and station are archived: nothing to add
  Merge,            ///< a reception more for `frame`
  New,              ///< a new frame
};

struct MergeDecision {
  MergeOutcome outcome = MergeOutcome::New;
  FrameId frame = 0;  ///< AlreadyArchived and Merge: the archived frame
  bool operator==(const MergeDecision&) const = default;
};

/// The decision for a dated frame received at `time` within a merge window of `window`
/// seconds: already archived when a candidate has the same reception from the station;
/// else merged into the candidate without a reception from the station whose receptions all
/// lie within the window of `time`, the closest (by its time) winning, then the earlier
/// time, then the lower id; else new. Candidates outside the window are passed over.
MergeDecision DecideMerge(std::int64_t time, std::int64_t window, std::span<const MergeCandidate> candidates);

}  // namespace tarvik
