/*
 * Holds frames waiting to be archived and the archived frames they may merge with. PendingFrames
 * keeps each incoming frame as a fixed-size, trivially copyable record plus its bytes in one
 * shared buffer, with the reception text cut to kMaxRxTimeLength and parsed once. DatedOrder and
 * Clusters sort the dated frames and group those whose merge reach overlaps, and AppendTo and
 * ReadFrom copy a whole batch as raw memory. CandidateFrames holds archived frames loaded row by
 * row and indexed by a hash of kind and bytes; Decide matches a pending frame against them, and
 * Merge and AddNew update them so later frames of the same batch see each result.
 */
#include "archive/frame_batch.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

#include "decode/utc_time.h"

namespace tarvik {

namespace {

// The kind is folded in so that equal bytes of different kinds mostly hash apart; Decide still
// compares kind and bytes, so collisions are harmless.
std::uint64_t HashFrame(FrameType kind, std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return std::hash<std::string_view>{}(text)*31 + static_cast<std::uint64_t>(kind);
}

// AppendTo and ReadFrom copy these records with memcpy, which needs this.
static_assert(std::is_trivially_copyable_v<PendingFrame>);

}  // namespace

// Canonical means exactly the 19 characters WriteUtcText writes for the parsed time: such a text
// can be rebuilt from the time, so candidates store it as empty.
bool IsCanonicalText(std::string_view text, std::optional<std::int64_t> time) {
  if (!time || text.size() != 19) return false;
  char canonical[19];
  WriteUtcText(canonical, *time);
  return std::memcmp(canonical, text.data(), 19) == 0;
}

// ---- PendingFrames -------------------------------------------------------------------------

void PendingFrames::Add(const IncomingFrame& frame) {
  PendingFrame p{};
  p.kind = frame.kind;
  // A longer text is cut before it is parsed, so the time is that of the cut text.
  const std::string_view text = frame.rxText.substr(0, kMaxRxTimeLength);
  p.time = UtcSecondsOfText(text);
  p.canonical = IsCanonicalText(text, p.time);
  p.textLength = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), p.text.begin());
  p.bytesAt = static_cast<std::uint32_t>(bytes_.size());
  p.bytesLength = static_cast<std::uint32_t>(frame.bytes.size());
  bytes_.insert(bytes_.end(), frame.bytes.begin(), frame.bytes.end());
  frames_.push_back(p);
}

void PendingFrames::Clear() {
  frames_.clear();
  bytes_.clear();
}

std::vector<PendingFrames::Dated> PendingFrames::DatedOrder() const {
  std::vector<Dated> dated;
  dated.reserve(frames_.size());
  for (std::size_t i = 0; i < frames_.size(); ++i)
    if (const std::optional<std::int64_t> time = frames_[i].time) dated.push_back({i, *time});
  // A stable sort keeps frames of equal time in the order they were added; undated frames are left
  // out.
  std::stable_sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) { return a.time < b.time; });
  return dated;
}

std::vector<PendingFrames::Cluster> PendingFrames::Clusters(std::span<const Dated> dated, std::int64_t reach) {
  std::vector<Cluster> clusters;
  for (std::size_t a = 0; a < dated.size();) {
    Cluster c;
    c.begin = a;
    c.lo = dated[a].time - reach;
    c.hi = dated[a].time + reach;
    std::size_t b = a + 1;
    while (b < dated.size() && dated[b].time - reach <= c.hi) c.hi = dated[b++].time + reach;
    c.end = b;
    clusters.push_back(c);
    a = b;
  }
  return clusters;
}

void PendingFrames::AppendTo(std::string& out) const {
  // Layout: two 64-bit counts (records, bytes), then the records as they lie in memory, then the
  // bytes.
  const std::uint64_t sizes[2] = {frames_.size(), bytes_.size()};
  out.append(reinterpret_cast<const char*>(sizes), sizeof sizes);
  out.append(reinterpret_cast<const char*>(frames_.data()), frames_.size() * sizeof(PendingFrame));
  out.append(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
}

bool PendingFrames::ReadFrom(std::string_view in, std::size_t& at) {
  std::uint64_t sizes[2];
  // Each length is checked against what is left after `at` before anything is copied; on false,
  // `at` and the frames are untouched.
  if (in.size() - at < sizeof sizes) return false;
  std::memcpy(sizes, in.data() + at, sizeof sizes);
  const std::size_t frameBytes = sizes[0] * sizeof(PendingFrame);
  if (in.size() - at - sizeof sizes < frameBytes + sizes[1]) return false;
  at += sizeof sizes;
  frames_.resize(sizes[0]);
  std::memcpy(frames_.data(), in.data() + at, frameBytes);
  at += frameBytes;
  bytes_.assign(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + sizes[1]));
  at += sizes[1];
  return true;
}

// ---- CandidateFrames -----------------------------------------------------------------------

void CandidateFrames::Clear() {
  candidates_.clear();
  bytes_.clear();
  byHash_.clear();
}

void CandidateFrames::Remember(CandidateFrame c, std::span<const std::uint8_t> bytes) {
  c.bytesAt = static_cast<std::uint32_t>(bytes_.size());
  c.bytesLength = static_cast<std::uint32_t>(bytes.size());
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  byHash_.emplace(HashFrame(c.kind, bytes), candidates_.size());
  candidates_.push_back(std::move(c));
}

bool CandidateFrames::LoadRow(FrameId id, FrameType kind, std::int64_t time, std::span<const std::uint8_t> bytes,
                              bool ofStation, std::optional<std::int64_t> rxTime,
                              std::optional<std::string_view> rxText, std::size_t limit) {
  // Rows arrive one per reception, grouped by frame id: a new id closes the frame before and opens
  // the next. With limit 2, the third distinct id makes loaded_ 3 and returns false without
  // opening it, while the second is already remembered.
  if (!open_ || id != loading_.id) {
    EndLoad();  // the frame before
    if (++loaded_ > limit) return false;
    loading_ = CandidateFrame{id, kind, time, time, false, false, std::nullopt, {}, 0, 0};
    loadingBytes_.assign(bytes.begin(), bytes.end());
    open_ = true;
  }
  if (rxTime) loading_.latest = std::max(loading_.latest, *rxTime);
  if (ofStation) {
    loading_.fromStation = true;
    loading_.stationTime = rxTime;
    // A reception without rxText is taken as canonical text for its time.
    loading_.stationCanonical = !rxText.has_value();
    if (rxText) loading_.stationText = std::string(*rxText);
  }
  return true;
}

void CandidateFrames::EndLoad() {
  // Needed after the last row too, or the last frame loaded is never remembered.
  if (open_) Remember(std::move(loading_), loadingBytes_);
  open_ = false;
}

CandidateFrames::Decision CandidateFrames::Decide(const PendingFrame& p, std::int64_t time,
                                                  std::span<const std::uint8_t> bytes, int window) {
  matches_.clear();
  matchIndex_.clear();
  const auto [first, last] = byHash_.equal_range(HashFrame(p.kind, bytes));
  for (auto it = first; it != last; ++it) {
    const CandidateFrame& c = candidates_[it->second];
    const std::span<const std::uint8_t> cb{bytes_.data() + c.bytesAt, c.bytesLength};
    if (c.kind != p.kind || !std::equal(cb.begin(), cb.end(), bytes.begin(), bytes.end())) continue;
    // The station already has these bytes at this time with the same text: both canonical, or both
    // not canonical with equal text.
    const bool same = c.fromStation && c.stationTime == time &&
                      (c.stationCanonical ? p.canonical : (!p.canonical && c.stationText == p.Text()));
    matches_.push_back({c.id, c.time, c.latest, c.fromStation, same});
    matchIndex_.push_back(it->second);
  }
  const MergeDecision d = DecideMerge(time, window, matches_);
  Decision out{d.outcome, 0};
  if (d.outcome == MergeOutcome::Merge) {
    const auto at =
        std::find_if(matches_.begin(), matches_.end(), [&](const MergeCandidate& m) { return m.id == d.frame; });
    // matchIndex_ runs parallel to matches_, so the chosen frame id maps back to its candidate
    // slot.
    out.candidate = matchIndex_[static_cast<std::size_t>(at - matches_.begin())];
  }
  return out;
}

std::int64_t CandidateFrames::Merge(std::size_t candidate, const PendingFrame& p, std::int64_t time) {
  CandidateFrame& c = candidates_[candidate];
  // Returns the time before the merge; time only moves earlier and latest only later, and the
  // station's reception becomes this one.
  const std::int64_t was = c.time;
  c.time = std::min(c.time, time);
  c.latest = std::max(c.latest, time);
  c.fromStation = true;
  c.stationTime = time;
  c.stationCanonical = p.canonical;
  c.stationText = p.canonical ? std::string() : std::string(p.Text());
  return was;
}

void CandidateFrames::AddNew(FrameId id, const PendingFrame& p, std::int64_t time,
                             std::span<const std::uint8_t> bytes) {
  // A new frame starts with this station's reception as its only one: time and latest are equal,
  // and a canonical text is kept as empty.
  Remember({id, p.kind, time, time, true, p.canonical, time, p.canonical ? std::string() : std::string(p.Text()), 0, 0},
           bytes);
}

}  // namespace tarvik
