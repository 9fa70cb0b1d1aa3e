/*
 * Decides a dated station frame: an exact archived reception first, else the nearest candidate
 * wholly inside the window, else a new frame.
 */
#include "archive/merge_rules.h"

namespace tarvik {

MergeDecision DecideMerge(std::int64_t time, std::int64_t window, std::span<const MergeCandidate> candidates) {
  for (const MergeCandidate& c : candidates)
    if (c.fromStation && c.sameReception) return {MergeOutcome::AlreadyArchived, c.id};
  const MergeCandidate* best = nullptr;
  std::int64_t bestDistance = 0;
  for (const MergeCandidate& c : candidates) {
    // With time 100 and window 10, a candidate received 95 to 108 is kept, while one received 85
    // to 95 or 105 to 115 is skipped.
    if (c.fromStation || c.time < time - window || c.latest > time + window) continue;
    if (c.time > time + window || c.latest < time - window) continue;
    const std::int64_t distance = c.time > time ? c.time - time : time - c.time;
    if (!best || distance < bestDistance ||
        (distance == bestDistance && (c.time < best->time || (c.time == best->time && c.id < best->id)))) {
      best = &c;
      bestDistance = distance;
    }
  }
  if (best) return {MergeOutcome::Merge, best->id};
  return {MergeOutcome::New, 0};
}

}  // namespace tarvik
