/*
 * Runs one list of archive cases against each archive engine, each case on a fresh location.
 * Helpers turn small frame numbers into distinct telemetry frame bytes, add them as one station's
 * capture with a merge window, and render the archive as text lines that the cases compare with
 * expected tables. A table of merge scenarios and a plain in-memory model check how receptions of
 * the same bytes from several stations merge into one frame. Plain recounts of passes and buckets
 * check Passes and Buckets. FrameOf fills the shared bytes-to-number map that Describe and
 * Model::Describe read, so every frame must be built through it first.
 */
#include "tests/archive/archive_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/capture_add.h"
#include "decode/capture_reader.h"
#include "decode/limits.h"
#include "decode/telemetry_store.h"
#include "decode/utc_time.h"
#include "tests/support/frame_bytes.h"
#include "tools/capture_generator.h"

namespace tarvik::test {

namespace {

constexpr std::int64_t kBase = 1772359200;  // 2026-03-01 10:00:00 UTC

// The reception text for kBase plus offset seconds.
std::string T(std::int64_t offset) { return UtcText(kBase + offset); }

// Distinct, plausible frame bytes for each number and kind; the number can be read back.
std::map<Bytes, int>& Names() {
  // One map for all cases in the process; Model::Describe uses at(), so bytes not built through
  // FrameOf would throw there.
  static std::map<Bytes, int> names;
  return names;
}

// The row relies on the same number and kind giving the same bytes each call, so the scenarios can
// repeat a frame; the number's two low bytes also go into the header, so different numbers give
// different bytes. emplace keeps the first number if bytes repeat.
Bytes FrameOf(int n, FrameType kind = FrameType::EpsType0) {
  // Frame 0 still gets a nonzero seed.
  std::uint32_t rng = static_cast<std::uint32_t>(n) * 2654435761u + 1;
  const gen::RawValues raw = gen::PlausibleValues(kind, n, kBase + n, rng);
  Bytes b = gen::BuildTelemetryFrame(kind, raw,
                                     {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0x30, 0x40});
  Names().emplace(b, n);
  return b;
}

/// One reception in a capture: frame number, reception time text, kind.
struct Rx {
  int frame = 0;
  std::string text;
  FrameType kind = FrameType::EpsType0;
};
// At gives a dated reception offset seconds after kBase; Text takes the reception text as given,
// which may hold no date or a leap second.
Rx At(int frame, std::int64_t offset, FrameType kind = FrameType::EpsType0) { return {frame, T(offset), kind}; }
Rx Text(int frame, std::string text) { return {frame, std::move(text), FrameType::EpsType0}; }

// Each call gives a new capture record: the running serial goes into the name and into the
// digest's first four bytes, so no two records share a digest and none counts as a capture already
// archived. The serial is shared by all cases.
CaptureRecord NextRecord(const std::string& station, std::size_t frames) {
  static int serial = 0;
  ++serial;
  CaptureRecord r;
  r.name = station + "-capture-" + std::to_string(serial);
  // For example serial 258 sets digest bytes 0 and 1 to 2 and 1, the rest of those four to 0.
  for (int i = 0; i < 4; ++i) r.digest[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(serial >> (8 * i));
  r.digest[31] = 0x5A;
  r.telemetryFrames = frames;
  return r;
}

// Begins a writer for the station and window, adds each reception in order and commits. The four
// counts read, as the tables write them: new frames, merged receptions, receptions already
// archived, and how many had no date. A failed commit records a test failure and gives zero
// counts.
AddCounts AddCapture(Archive& a, const std::string& station, const std::vector<Rx>& frames, int window = 60) {
  std::unique_ptr<CaptureWriter> w = a.BeginCapture({station, window});
  for (const Rx& r : frames) {
    const Bytes b = FrameOf(r.frame, r.kind);
    w->Add({r.kind, b, r.text});
  }
  const std::optional<AddCounts> n = w->Commit(NextRecord(station, frames.size()));
  EXPECT_TRUE(n.has_value());
  return n.value_or(AddCounts{});
}

// An undated reception shows as its quoted text; a dated one as seconds after kBase, followed by
// the quoted text only when it differs from the standard form of that time, as in 0'2026-03-01
// 09:59:60'.
std::string When(const std::optional<std::int64_t>& t, std::string_view text) {
  if (!t) return "'" + std::string(text) + "'";
  std::string s = std::to_string(*t - kBase);
  if (text != UtcText(*t)) s += "'" + std::string(text) + "'";
  return s;
}

/// The archive as text: each frame in reception-time order as "B<n> @<time> <station>=<time> ...",
/// times as seconds after kBase ("-" and the text for no date).
std::vector<std::string> Describe(Archive& a) {
  std::vector<std::string> out;
  FrameQuery q;
  // Asking for undated frames as well puts them in the description; they come before the dated
  // ones.
  q.undated = true;
  a.ForEachFrame(q, [&](const ArchivedFrame& f) {
    const Bytes bytes(f.bytes.begin(), f.bytes.end());
    const auto name = Names().find(bytes);
    // Bytes not made by FrameOf show as B?.
    std::string d = (name == Names().end() ? std::string("B?") : "B" + std::to_string(name->second)) + " @" +
                    (f.time ? std::to_string(*f.time - kBase) : std::string("-"));
    for (const FrameReception& r : a.Receptions(f.id)) d += " " + r.station + "=" + When(r.time, r.rxText);
    out.push_back(d);
  });
  return out;
}

// The range holds both ends: Within(kBase + 9, kBase + 9) finds a frame whose time is kBase + 9.
FrameQuery Within(std::int64_t from, std::int64_t to) {
  FrameQuery q;
  q.range = TimeRange{from, to};
  return q;
}

// ---- The merge rules as a table ------------------------------------------------------------

struct Step {
  std::string station;
  std::vector<Rx> frames;
  AddCounts expect;
  // The merge window of this step's capture, in seconds.
  int window = 60;
};

struct MergeScenario {
  std::string name;
  std::vector<Step> steps;
  std::vector<std::string> archive;  // Describe() afterwards
};

// Each step is one capture of a station with its expected counts; the archive lines are Describe's
// result after the last step. Built once and kept for the program's life, so the cases built in
// ArchiveCases can refer to its entries.
const std::vector<MergeScenario>& MergeScenarios() {
  static const std::vector<MergeScenario> kScenarios = {
      {"one station: every frame new",
       {{"a", {At(1, 0), At(2, 10), At(3, 20)}, {3, 0, 0, 0}}},
       {"B1 @0 a=0", "B2 @10 a=10", "B3 @20 a=20"}},
      {"a second station within the window: merged",
       {{"a", {At(1, 0)}, {1, 0, 0, 0}}, {"b", {At(1, 1)}, {0, 1, 0, 0}}},
       {"B1 @0 a=0 b=1"}},
      {"the window's edge: 60 s apart merge, 61 s do not",
       {{"a", {At(1, 0), At(2, 0)}, {2, 0, 0, 0}}, {"b", {At(1, 60), At(2, 61)}, {1, 1, 0, 0}}},
       {"B1 @0 a=0 b=60", "B2 @0 a=0", "B2 @61 b=61"}},
      {"the window's edge before: -60 s merge, -61 s do not",
       {{"a", {At(1, 100), At(2, 100)}, {2, 0, 0, 0}}, {"b", {At(1, 40), At(2, 39)}, {1, 1, 0, 0}}},
       {"B2 @39 b=39", "B1 @40 b=40 a=100", "B2 @100 a=100"}},
      {"a merge window of 5 s",
       {{"a", {At(1, 0), At(2, 0)}, {2, 0, 0, 0}}, {"b", {At(1, 5), At(2, 6)}, {1, 1, 0, 0}, 5}},
       {"B1 @0 a=0 b=5", "B2 @0 a=0", "B2 @6 b=6"}},
      {"a merge window of 0 s: the same second only",
       {{"a", {At(1, 0), At(2, 0)}, {2, 0, 0, 0}}, {"b", {At(1, 0), At(2, 1)}, {1, 1, 0, 0}, 0}},
       {"B1 @0 a=0 b=0", "B2 @0 a=0", "B2 @1 b=1"}},
      {"the closest in time wins",
       {{"a", {At(1, 0), At(1, 50)}, {2, 0, 0, 0}}, {"b", {At(1, 30)}, {0, 1, 0, 0}}},
       {"B1 @0 a=0", "B1 @30 b=30 a=50"}},
      {"a tie goes to the earlier frame",
       {{"a", {At(1, 0), At(1, 40)}, {2, 0, 0, 0}}, {"b", {At(1, 20)}, {0, 1, 0, 0}}},
       {"B1 @0 a=0 b=20", "B1 @40 a=40"}},
      {"three stations: one frame, three receptions",
       {{"a", {At(1, 0)}, {1, 0, 0, 0}}, {"b", {At(1, 1)}, {0, 1, 0, 0}}, {"c", {At(1, -1)}, {0, 1, 0, 0}}},
       {"B1 @-1 c=-1 a=0 b=1"}},
      {"a station's second reception of the same bytes is a frame of its own",
       {{"a", {At(1, 0)}, {1, 0, 0, 0}}, {"a", {At(1, 10)}, {1, 0, 0, 0}}},
       {"B1 @0 a=0", "B1 @10 a=10"}},
      {"the same bytes, time and station again: already archived",
       {{"a", {At(1, 0), At(2, 5)}, {2, 0, 0, 0}}, {"a", {At(1, 0), At(2, 5), At(3, 10)}, {1, 0, 2, 0}}},
       {"B1 @0 a=0", "B2 @5 a=5", "B3 @10 a=10"}},
      {"a frame doubled within a capture is archived once", {{"a", {At(1, 0), At(1, 0)}, {1, 0, 1, 0}}}, {"B1 @0 a=0"}},
      {"an earlier reception moves the frame's time",
       {{"a", {At(1, 10)}, {1, 0, 0, 0}}, {"b", {At(1, 8)}, {0, 1, 0, 0}}},
       {"B1 @8 b=8 a=10"}},
      {"every reception of a merged frame lies within the window",
       {{"a", {At(1, 0)}, {1, 0, 0, 0}}, {"b", {At(1, 50)}, {0, 1, 0, 0}}, {"c", {At(1, -20)}, {1, 0, 0, 0}}},
       {"B1 @-20 c=-20", "B1 @0 a=0 b=50"}},
      {"a pass received by two stations whose clocks differ",
       {{"a", {At(1, 0), At(2, 5), At(3, 10)}, {3, 0, 0, 0}}, {"b", {At(1, 2), At(2, 7), At(3, 12)}, {0, 3, 0, 0}}},
       {"B1 @0 a=0 b=2", "B2 @5 a=5 b=7", "B3 @10 a=10 b=12"}},
      {"each station misses frames the other has",
       {{"a", {At(1, 0), At(2, 5)}, {2, 0, 0, 0}}, {"b", {At(2, 6), At(3, 11)}, {1, 1, 0, 0}}},
       {"B1 @0 a=0", "B2 @5 a=5 b=6", "B3 @11 b=11"}},
      {"frames without a date: kept and counted, never merged",
       {{"a", {Text(1, "no clock"), At(2, 0)}, {2, 0, 0, 1}},
        {"b", {Text(1, "no clock")}, {1, 0, 0, 1}},
        {"a", {Text(1, "no clock")}, {0, 0, 1, 1}}},
       {"B1 @- a='no clock'", "B1 @- b='no clock'", "B2 @0 a=0"}},
      {"a merged frame added again by its second station",
       {{"a", {At(1, 0)}, {1, 0, 0, 0}}, {"b", {At(1, 1)}, {0, 1, 0, 0}}, {"b", {At(1, 1)}, {0, 0, 1, 0}}},
       {"B1 @0 a=0 b=1"}},
      {"a wider window used before still finds what is archived",
       {{"a", {At(1, 0)}, {1, 0, 0, 0}, 300},
        {"b", {At(1, 200)}, {0, 1, 0, 0}, 300},
        {"b", {At(1, 200)}, {0, 0, 1, 0}}},
       {"B1 @0 a=0 b=200"}},
      {"a leap second is a date, its text kept as received",
       {{"a", {Text(1, "2026-03-01 09:59:60")}, {1, 0, 0, 0}}, {"b", {At(1, 1)}, {0, 1, 0, 0}}},
       {"B1 @0 a=0'2026-03-01 09:59:60' b=1"}},
      {"frames of the same second in another order",
       {{"a", {At(1, 0), At(2, 0)}, {2, 0, 0, 0}}, {"b", {At(2, 0), At(1, 0)}, {0, 2, 0, 0}}},
       {"B1 @0 a=0 b=0", "B2 @0 a=0 b=0"}},
  };
  return kScenarios;
}

// ---- A plain model of the rules, for random receptions ------------------------------------

struct ModelReception {
  std::string station;
  std::string text;
  std::optional<std::int64_t> time;
};
struct ModelFrame {
  Bytes bytes;
  std::optional<std::int64_t> time;
  std::vector<ModelReception> receptions;
};

// The merge rules restated as plain scans over a list of frames, for comparison with the archive
// on random input.
class Model {
 public:
  // Undated receptions are handled first in capture order, then dated ones in time order; the
  // stable sort keeps a capture's order among equal times. Stations are remembered in first-seen
  // order for tie-breaks in Describe.
  void Add(const std::string& station, std::vector<Rx> frames, std::int64_t window) {
    if (std::find(stations_.begin(), stations_.end(), station) == stations_.end()) stations_.push_back(station);
    for (const Rx& r : frames)
      if (!UtcSecondsOfText(r.text)) Undated(station, r);
    // A missing time compares below any time, so undated receptions sort first, but the loop below
    // skips them.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const Rx& x, const Rx& y) { return UtcSecondsOfText(x.text) < UtcSecondsOfText(y.text); });
    for (const Rx& r : frames)
      if (UtcSecondsOfText(r.text)) Dated(station, r, window);
  }

  // Frames are listed undated first, then by time; the stable sort keeps creation order for equal
  // times. Receptions are listed by time, with equal times in the order the stations first
  // appeared.
  std::vector<std::string> Describe() const {
    std::vector<std::size_t> order(frames_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [this](std::size_t x, std::size_t y) {
      const auto& a = frames_[x].time;
      const auto& b = frames_[y].time;
      // Two undated frames compare equal, and an undated frame comes before a dated one.
      if (!a || !b) return !a && b;
      return *a < *b;
    });
    std::vector<std::string> out;
    for (std::size_t i : order) {
      const ModelFrame& f = frames_[i];
      std::string d = "B" + std::to_string(Names().at(f.bytes)) + " @" +
                      (f.time ? std::to_string(*f.time - kBase) : std::string("-"));
      std::vector<ModelReception> rs = f.receptions;
      std::stable_sort(rs.begin(), rs.end(), [this](const ModelReception& x, const ModelReception& y) {
        if (x.time != y.time) return x.time < y.time;
        return StationOrder(x.station) < StationOrder(y.station);
      });
      for (const ModelReception& r : rs) d += " " + r.station + "=" + When(r.time, r.text);
      out.push_back(d);
    }
    return out;
  }

 private:
  // The station's position in first-seen order; all stations passed here were added by Add first.
  std::size_t StationOrder(const std::string& s) const {
    return static_cast<std::size_t>(std::find(stations_.begin(), stations_.end(), s) - stations_.begin());
  }
  // An undated reception matches an existing frame only with the same bytes, the same first
  // station and the same text; then it is already archived. Otherwise it becomes a frame of its
  // own and is never merged.
  void Undated(const std::string& station, const Rx& r) {
    const Bytes b = FrameOf(r.frame, r.kind);
    for (const ModelFrame& f : frames_)
      if (!f.time && f.bytes == b && f.receptions[0].station == station && f.receptions[0].text == r.text) return;
    frames_.push_back({b, std::nullopt, {{station, r.text, std::nullopt}}});
  }
  // A reception of the same bytes with the same station and text is already archived. Otherwise it
  // merges into the candidate frame closest in time, ties going to the earlier frame, and the
  // frame's time becomes the earlier of the two. For example frames at 0 and 50 from station a and
  // b at 30: distances 30 and 20, so b joins the frame at 50, whose time becomes 30.
  void Dated(const std::string& station, const Rx& r, std::int64_t window) {
    const Bytes b = FrameOf(r.frame, r.kind);
    const std::int64_t t = *UtcSecondsOfText(r.text);
    for (const ModelFrame& f : frames_)
      if (f.time && f.bytes == b)
        for (const ModelReception& x : f.receptions)
          if (x.station == station && x.text == r.text) return;
    ModelFrame* best = nullptr;
    for (ModelFrame& f : frames_) {
      if (!f.time || f.bytes != b) continue;
      bool fits = true;
      for (const ModelReception& x : f.receptions)
        fits = fits && x.station != station && *x.time >= t - window && *x.time <= t + window;
      if (!fits) continue;
      const std::int64_t d = std::abs(*f.time - t);
      if (!best || d < std::abs(*best->time - t) || (d == std::abs(*best->time - t) && *f.time < *best->time))
        best = &f;
    }
    if (best) {
      best->receptions.push_back({station, r.text, t});
      best->time = std::min(*best->time, t);
      return;
    }
    frames_.push_back({b, t, {{station, r.text, t}}});
  }

  std::vector<ModelFrame> frames_;
  std::vector<std::string> stations_;
};

// A plain bucket count over the points, to set beside Buckets.
BucketSeries PlainBuckets(Archive& a, const SeriesQuery& q, std::int64_t count) {
  BucketSeries s;
  s.range = *q.range;
  s.parameters = q.parameters.size();
  s.buckets.resize(static_cast<std::size_t>(count));
  s.stats.resize(s.buckets.size() * s.parameters);
  const std::int64_t seconds = s.range.to - s.range.from + 1;
  std::vector<double> sums(s.stats.size());
  a.ForEachPoint(q, [&](const SeriesPoint& p) {
    const auto b = static_cast<std::size_t>((p.time - s.range.from) * count / seconds);
    ++s.buckets[b].frames;
    for (std::size_t i = 0; i < s.parameters; ++i) {
      BucketStats& st = s.stats[b * s.parameters + i];
      const double v = p.values[i];
      if (std::isnan(v)) continue;
      // The first number of a bucket sets min and max outright, so they need no starting value.
      st.min = st.numbers == 0 ? v : std::min(st.min, v);
      st.max = st.numbers == 0 ? v : std::max(st.max, v);
      sums[b * s.parameters + i] += v;
      ++st.numbers;
    }
  });
  for (std::size_t i = 0; i < s.stats.size(); ++i)
    if (s.stats[i].numbers > 0) s.stats[i].mean = sums[i] / static_cast<double>(s.stats[i].numbers);
  return s;
}

// Buckets beside the plain count of the same buckets: frames and numbers exactly, min and max
// exactly, means to the last digits (sums are added up in another order).
void ExpectBucketsAsPlain(Archive& a, const SeriesQuery& q, std::int64_t count) {
  const BucketSeries got = a.Buckets(q, count);
  const BucketSeries want = PlainBuckets(a, q, count);
  // An ASSERT failing in this helper returns only from the helper.
  ASSERT_EQ(got.buckets.size(), want.buckets.size());
  for (std::size_t b = 0; b < got.buckets.size(); ++b) {
    SCOPED_TRACE("bucket " + std::to_string(b) + " of " + std::to_string(count));
    ASSERT_EQ(got.buckets[b].frames, want.buckets[b].frames);
    for (std::size_t p = 0; p < q.parameters.size(); ++p) {
      const BucketStats& g = got.at(b, p);
      const BucketStats& w = want.at(b, p);
      ASSERT_EQ(g.numbers, w.numbers);
      if (w.numbers == 0) continue;
      EXPECT_EQ(g.min, w.min);
      EXPECT_EQ(g.max, w.max);
      // The allowed error is relative to the mean, but never below 1e-12 for means near zero.
      EXPECT_NEAR(g.mean, w.mean, 1e-12 * std::max(1.0, std::abs(w.mean)));
    }
  }
}

// The passes of an archive counted plainly from its frames and their receptions.
std::vector<Pass> PlainPasses(Archive& a) {
  struct Dated {
    std::int64_t time;
    FrameType kind;
    std::vector<std::string> stations;
  };
  std::vector<Dated> frames;
  a.ForEachFrame({}, [&](const ArchivedFrame& f) {
    Dated d{*f.time, f.kind, {}};
    for (const FrameReception& r : a.Receptions(f.id)) d.stations.push_back(r.station);
    frames.push_back(std::move(d));
  });
  std::vector<Pass> passes;
  std::map<std::string, std::size_t> stations;
  const auto close = [&] {
    // Station counts go to the pass being closed in name order, since the map is sorted by name.
    for (const auto& [name, n] : stations) passes.back().stations.push_back({name, n});
    stations.clear();
  };
  for (const Dated& d : frames) {
    if (passes.empty() || d.time - passes.back().end > kPassGapSeconds) {
      if (!passes.empty()) close();
      passes.push_back({d.time, d.time, {}, {}});
    }
    passes.back().end = d.time;
    ++passes.back().frames[static_cast<std::size_t>(d.kind)];
    for (const std::string& s : d.stations) ++stations[s];
  }
  if (!passes.empty()) close();
  return passes;
}

// Sixty captures with random station, window and a clock offset of -2 to 2 s; after each one the
// archive's description and passes must match the model and the plain count. The fixed seed makes
// each run the same.
void RandomReceptionsMatchTheModel(const std::string& location, const TempDir&) {
  std::unique_ptr<Archive> a = OpenArchive(location, ArchiveMode::Write);
  Model model;
  std::uint32_t rng = 12345;
  // Shifts and xors the state in place, so the same seed gives the same sequence each run.
  const auto next = [&rng] {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
  };
  const std::vector<std::string> stations{"gs-a", "gs-b", "gs-c"};
  const std::vector<int> windows{60, 60, 5, 0, 120};
  for (int capture = 0; capture < 60; ++capture) {
    const std::string& station = stations[next() % stations.size()];
    const int window = windows[next() % windows.size()];
    const std::int64_t offset = static_cast<std::int64_t>(next() % 5) - 2;
    std::vector<Rx> frames;
    const int count = 1 + static_cast<int>(next() % 30);
    for (int i = 0; i < count; ++i) {
      const int n = 1 + static_cast<int>(next() % 40);
      // The kind follows the number, so a number always names the same bytes.
      const auto kind = static_cast<FrameType>(n % kFrameTypeCount);
      const unsigned shape = next() % 20;
      // Frame n normally arrives at n * 7 plus the station's offset, so stations agree within a
      // few seconds and mostly merge; shapes 0 to 3 add a late copy, a time near the window's
      // edges, a reception with no date, or a frame doubled in the capture.
      std::int64_t t = std::int64_t{n} * 7 + offset;
      if (shape == 0) t += 500;                                  // the same bytes long after
      if (shape == 1) t += static_cast<int>(next() % 130) - 65;  // near the window's edges
      if (shape == 2) {
        // An empty text, like "no clock", gives no date.
        frames.push_back({n, next() % 2 ? "no clock" : "", kind});
        continue;
      }
      frames.push_back(At(n, t, kind));
      if (shape == 3) frames.push_back(frames.back());  // doubled in the capture
    }
    model.Add(station, frames, window);
    AddCapture(*a, station, frames, window);
    ASSERT_EQ(Describe(*a), model.Describe()) << "after capture " << capture;
    ASSERT_EQ(a->Passes(), PlainPasses(*a)) << "after capture " << capture;
  }
  // The summaries after all those merges and moved frames.
  const std::optional<TimeRange> all = a->TimeExtent();
  ASSERT_TRUE(all.has_value());
  for (const FrameKind& k : kFrameKinds) {
    SeriesQuery q;
    q.parameters = {k.firstParameter, k.firstParameter + k.valueCount - 1};
    // The range reaches 1800 s past the archive's extent on each side, so the edge buckets hold no
    // points.
    q.range = TimeRange{all->from - 1800, all->to + 1800};
    for (std::int64_t count : {1, 2, 7, 100}) ExpectBucketsAsPlain(*a, q, count);
  }
}

// ---- Queries -------------------------------------------------------------------------------

// Frames of every kind over three runs of times: 0..300 and 900..1500 (gap 600: one pass),
// then 2101..2400 (gap 601: a pass of its own).
void Passes(const std::string& location, const TempDir&) {
  std::unique_ptr<Archive> a = OpenArchive(location, ArchiveMode::Write);
  EXPECT_EQ(a->Passes(), std::vector<Pass>{});
  EXPECT_EQ(a->TimeExtent(), std::nullopt);
  std::vector<Rx> first, second;
  // Kinds cycle through all four; with the 61 frames of the next loop the first pass has 92 dated
  // frames from gs-a.
  for (int i = 0; i <= 30; ++i) first.push_back(At(100 + i, std::int64_t{i} * 10, static_cast<FrameType>(i % 4)));
  for (int i = 0; i <= 60; ++i) first.push_back(At(200 + i, 900 + i * 10, static_cast<FrameType>(i % 4)));
  // One frame with no date, counted by UndatedFrames and never placed in a pass.
  first.push_back(Text(300, "unknown"));
  for (int i = 0; i < 30; ++i) second.push_back(At(400 + i, 2101 + i * 10, FrameType::Adcs));
  AddCapture(*a, "gs-a", first);
  AddCapture(*a, "gs-b", second);
  // gs-b also received part of the first pass.
  AddCapture(*a, "gs-b", {At(100, 1), At(101, 11, FrameType::EpsType1), At(500, 1400, FrameType::Camera)});
  const std::vector<Pass> passes = a->Passes();
  // B100 and B101 from gs-b merge within the window, and B500 adds one Camera frame, giving 24,
  // 23, 24 and 22 frames by kind and three gs-b receptions.
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0].start, kBase);
  EXPECT_EQ(passes[0].end, kBase + 1500);
  EXPECT_EQ(passes[0].frames, (std::array<std::size_t, 4>{24, 23, 24, 22}));
  EXPECT_EQ(passes[0].stations, (std::vector<StationFrames>{{"gs-a", 92}, {"gs-b", 3}}));
  EXPECT_EQ(passes[1].start, kBase + 2101);
  EXPECT_EQ(passes[1].end, kBase + 2391);
  EXPECT_EQ(passes[1].frames, (std::array<std::size_t, 4>{0, 0, 0, 30}));
  EXPECT_EQ(passes[1].stations, (std::vector<StationFrames>{{"gs-b", 30}}));
  EXPECT_EQ(a->TimeExtent(), (TimeRange{kBase, kBase + 2391}));
  EXPECT_EQ(a->UndatedFrames(), 1u);
  EXPECT_EQ(a->Stations(), (std::vector<std::string>{"gs-a", "gs-b"}));
  // Passes with a range gives the passes it overlaps: 1600 to 2200 reaches only the second, 1501
  // to 2100 lies wholly in the gap.
  EXPECT_EQ(a->Passes(TimeRange{kBase + 1600, kBase + 2200}).size(), 1u);
  EXPECT_EQ(a->Passes(TimeRange{kBase + 1501, kBase + 2100}).size(), 0u);

  // A capture that fills the gap joins the two passes; one long after makes a third.
  AddCapture(*a, "gs-c", {At(600, 1800), At(601, std::int64_t{10} * 86400)});
  const std::vector<Pass> joined = a->Passes();
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_EQ(joined[0].start, kBase);
  EXPECT_EQ(joined[0].end, kBase + 2391);
  EXPECT_EQ(joined[0].frames[0] + joined[0].frames[1] + joined[0].frames[2] + joined[0].frames[3], 92u + 1 + 30 + 1);
  EXPECT_EQ(joined[1].start, kBase + std::int64_t{10} * 86400);
}

// gs-b's B2 at 9 merges with gs-a's at 10, so the merged frame's time is 9; the filters then act
// on kind, range, station and dates.
void FramesInOrder(const std::string& location, const TempDir&) {
  std::unique_ptr<Archive> a = OpenArchive(location, ArchiveMode::Write);
  AddCapture(*a, "gs-a", {At(1, 30, FrameType::Adcs), At(2, 10), At(3, 20, FrameType::Camera), Text(4, "x")});
  AddCapture(*a, "gs-b", {At(5, 10, FrameType::Adcs), At(2, 9), At(6, 40)});
  const auto visit = [&](const FrameQuery& q) {
    std::vector<std::string> out;
    a->ForEachFrame(q, [&](const ArchivedFrame& f) {
      out.push_back("B" + std::to_string(Names().at(Bytes(f.bytes.begin(), f.bytes.end()))) + " " +
                    std::string(KindOf(f.kind).jsonKey) + " " + std::string(f.rxText));
    });
    return out;
  };
  FrameQuery all;
  EXPECT_EQ(visit(all), (std::vector<std::string>{"B2 eps_type_0 " + T(9), "B5 adcs " + T(10), "B3 camera " + T(20),
                                                  "B1 adcs " + T(30), "B6 eps_type_0 " + T(40)}));
  all.undated = true;
  EXPECT_EQ(visit(all).front(), "B4 eps_type_0 x");
  FrameQuery some;
  some.range = TimeRange{kBase + 10, kBase + 30};
  // Only bit 3 is set, which the expected lines show to be the ADCS frames.
  some.kinds = 1u << 3;
  EXPECT_EQ(visit(some), (std::vector<std::string>{"B5 adcs " + T(10), "B1 adcs " + T(30)}));
  some.kinds = 0xF;
  // A station filter keeps frames that station received, but the range still applies to the
  // frame's time.
  some.station = "gs-a";
  // B2's time is gs-b's reception, before the range.
  EXPECT_EQ(visit(some), (std::vector<std::string>{"B3 camera " + T(20), "B1 adcs " + T(30)}));
  some.undated = true;  // with a range: no frames without a date
  EXPECT_EQ(visit(some).size(), 2u);
  some.station = "nobody";
  EXPECT_TRUE(visit(some).empty());

  // The receptions of the merged frame, earliest first, with their captures.
  FrameId merged = 0;
  // The merged frame is the only one at kBase + 9.
  a->ForEachFrame(Within(kBase + 9, kBase + 9), [&](const ArchivedFrame& f) { merged = f.id; });
  const std::vector<FrameReception> r = a->Receptions(merged);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].station, "gs-b");
  EXPECT_EQ(r[0].rxText, T(9));
  EXPECT_EQ(r[1].station, "gs-a");
  EXPECT_EQ(r[1].time, kBase + 10);
  EXPECT_NE(r[0].capture, r[1].capture);
  // An id that names no frame gives no receptions rather than an error.
  EXPECT_TRUE(a->Receptions(987654).empty());
}

// Frames over four days in passes of their own (some values NaN), from two stations.
void AddDaysOfFrames(Archive& a) {
  std::vector<Rx> gsA, gsB;
  for (int day = 0; day < 4; ++day)
    for (int pass = 0; pass < 5; ++pass)
      for (int i = 0; i < 40; ++i) {
        const int n = 1000 + day * 1000 + pass * 100 + i;
        // Passes of a day are 17000 s apart, far over the pass gap, and the 40 frames of a pass
        // are 13 s apart.
        const std::int64_t t = day * 86400 + pass * 17000 + i * 13;
        const auto kind = static_cast<FrameType>(i % 4);
        (i % 5 == 0 ? gsB : gsA).push_back(At(n, t, kind));
        if (i % 7 == 0 && i % 5 != 0) gsB.push_back(At(n, t + 1, kind));
      }
  AddCapture(a, "gs-a", gsA);
  AddCapture(a, "gs-b", gsB);
  // ADCS frames whose Gyro Temp is NaN, and one whose every float is NaN.
  std::unique_ptr<CaptureWriter> w = a.BeginCapture({"gs-a", 60});
  for (int i = 0; i < 6; ++i) {
    Bytes f = FrameOf(9000 + i, FrameType::Adcs);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::uint32_t bits = 0;
    std::memcpy(&bits, &nan, 4);
    const auto at =
        static_cast<std::size_t>(Parameter(*ParameterOfLimitsKey(FrameType::Adcs, "Gyro Temp")).position - 1);
    // The NaN's bits are written most significant byte first.
    for (std::size_t k = 0; k < 4; ++k) f[at + k] = static_cast<std::uint8_t>(bits >> (24 - 8 * k));
    w->Add({FrameType::Adcs, f, T(86400 + 3600 * i + 7)});
  }
  w->Commit(NextRecord("gs-a", 6));
}

// For each frame kind, Buckets over all stations and over gs-b alone must match the plain count
// for each range and bucket count that fits; counts larger than the range's seconds are skipped.
void BucketsMatchPlainCounts(const std::string& location, const TempDir&) {
  std::unique_ptr<Archive> a = OpenArchive(location, ArchiveMode::Write);
  AddDaysOfFrames(*a);
  const TimeRange all = *a->TimeExtent();
  const std::vector<TimeRange> ranges{all,
                                      {all.from + 1234, all.to - 999},
                                      {kBase + 86400, kBase + 86400 + 3599},
                                      {kBase + 17000, kBase + 17000 + std::int64_t{40} * 13},
                                      {all.from - 86400, all.to + 86400}};
  const std::vector<std::vector<std::string>> keys{
      {"Gyro Temp", "Magn #0"}, {"Battery Volt"}, {"Boot Count #1", "Boot Cause #3"}, {"Vcc"}};
  const std::vector<FrameType> tables{FrameType::Adcs, FrameType::EpsType0, FrameType::EpsType1, FrameType::Camera};
  for (std::size_t t = 0; t < tables.size(); ++t) {
    SeriesQuery q;
    for (const std::string& k : keys[t]) q.parameters.push_back(*ParameterOfLimitsKey(tables[t], k));
    for (const std::string station : {"", "gs-b"}) {
      q.station = station;
      for (const TimeRange& r : ranges) {
        q.range = r;
        for (std::int64_t count : {1, 3, 24, 97, 1000}) {
          if (count > r.to - r.from + 1) continue;
          SCOPED_TRACE(std::string(KindOf(tables[t]).name) + " station '" + station + "' from " + UtcText(r.from));
          ExpectBucketsAsPlain(*a, q, count);
        }
      }
    }
  }
  // The buckets' seconds: from the range's start to its end, one after another.
  SeriesQuery q;
  q.parameters = {*ParameterOfLimitsKey(FrameType::Adcs, "Gyro Temp")};
  for (std::int64_t count : {1, 7, 1000}) {
    // With no range the query spans the archive's extent, and the buckets cover it end to end
    // without gaps.
    const BucketSeries s = a->Buckets(q, count);
    EXPECT_EQ(s.range, all);
    EXPECT_EQ(s.buckets.front().from, all.from);
    EXPECT_EQ(s.buckets.back().to, all.to);
    for (std::size_t b = 1; b < s.buckets.size(); ++b) EXPECT_EQ(s.buckets[b].from, s.buckets[b - 1].to + 1);
  }
  q.range = TimeRange{kBase, kBase + 9};
  EXPECT_EQ(a->Buckets(q, 10).buckets.size(), 10u);
  // Eleven buckets over ten seconds, zero buckets, and parameters of two kinds are all refused
  // with invalid_argument.
  EXPECT_THROW(a->Buckets(q, 11), std::invalid_argument);
  EXPECT_THROW(a->Buckets(q, 0), std::invalid_argument);
  q.parameters.push_back(*ParameterOfLimitsKey(FrameType::EpsType0, "Battery Volt"));
  EXPECT_THROW(a->Buckets(q, 1), std::invalid_argument);
  EXPECT_THROW(a->ForEachPoint(q, [](const SeriesPoint&) {}), std::invalid_argument);
}

// Each ADCS point must carry the values a capture's decoding gives for the same bytes and the time
// of its earliest reception, with times never going back.
void PointsAreTheDecodedValues(const std::string& location, const TempDir&) {
  std::unique_ptr<Archive> a = OpenArchive(location, ArchiveMode::Write);
  AddDaysOfFrames(*a);
  const int gyro = *ParameterOfLimitsKey(FrameType::Adcs, "Gyro Temp");
  const int magn = *ParameterOfLimitsKey(FrameType::Adcs, "Magn #2");
  SeriesQuery q;
  q.parameters = {magn, gyro};
  std::size_t points = 0, nans = 0;
  std::int64_t last = std::numeric_limits<std::int64_t>::min();
  a->ForEachPoint(q, [&](const SeriesPoint& p) {
    // The frame decoded as a capture decodes it: into a record of the store.
    FrameBuffer buffer{};
    const std::vector<FrameReception> r = a->Receptions(p.frame);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(p.time, *r.front().time);
    EXPECT_GE(p.time, last);
    last = p.time;
    ++points;
    FrameQuery one;
    one.range = TimeRange{p.time, p.time};
    one.kinds = 1u << 3;
    // Finds the point's frame by id among the ADCS frames of that second.
    a->ForEachFrame(one, [&](const ArchivedFrame& f) {
      if (f.id != p.frame) return;
      std::copy(f.bytes.begin(), f.bytes.end(), buffer.begin());
    });
    std::vector<double> values(52);
    DecodeTelemetryFrame(KindOf(FrameType::Adcs), buffer, values);
    const auto at = [](int parameter) {
      return static_cast<std::size_t>(parameter - KindOf(FrameType::Adcs).firstParameter);
    };
    EXPECT_EQ(p.values[0], values[at(magn)]);
    // NaN never equals itself, so a NaN value is checked with isnan instead.
    if (std::isnan(values[at(gyro)])) {
      ++nans;
      EXPECT_TRUE(std::isnan(p.values[1]));
    } else {
      EXPECT_EQ(p.values[1], values[at(gyro)]);
    }
  });
  // Frames with i % 4 == 3 are ADCS: 10 in each of 20 passes, plus the six NaN frames.
  EXPECT_EQ(points, 4u * 5 * 10 + 6);
  EXPECT_EQ(nans, 6u);
}

// A pass opened from the archive fills the record tables, the frame log and the counts as an
// Open of one capture of the same frames does, each merged frame once.
void PassIntoTheRecordTables(const std::string& location, const TempDir& dir) {
  // The capture holds 30, 20, 10 and 40 frames of the four kinds from kBase on.
  gen::GeneratorOptions o = gen::Counts(30, 20, 10, 40, kBase);
  const std::vector<std::uint8_t> bytes = gen::GenerateCapture(o);
  const std::string path = dir / "pass.kss";
  WriteFileBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

  // The same file decoded plainly, without the archive, gives the records and frame log to compare
  // with.
  auto direct = std::make_unique<TelemetryStore>();
  CaptureReader plain(*direct);
  std::string plainLog;
  plain.setFrameLogSink([&](std::string_view l) { plainLog += l; });
  plain.DecodeCaptureFile(path);

  std::unique_ptr<Archive> a = OpenArchive(location, ArchiveMode::Write);
  auto scratch = std::make_unique<TelemetryStore>();
  CaptureReader adder(*scratch);
  const CaptureAddResult added = AddCaptureFile(*a, adder, path, path, {"gs-a", 60});
  ASSERT_TRUE(added.archived);
  EXPECT_EQ(added.counts, (AddCounts{100, 0, 0, 0}));
  // The same frames from a second station, a second later: merged, loaded once.
  struct Copy {
    FrameType kind;
    Bytes bytes;
    std::string text;
  };
  std::vector<Copy> copies;
  // Each frame is added again from gs-b one second later, within the window, so all 100 merge and
  // none is new.
  a->ForEachFrame({}, [&](const ArchivedFrame& f) {
    copies.push_back({f.kind, Bytes(f.bytes.begin(), f.bytes.end()), T(*f.time - kBase + 1)});
  });
  std::unique_ptr<CaptureWriter> w = a->BeginCapture({"gs-b", 60});
  for (const Copy& c : copies) w->Add({c.kind, c.bytes, c.text});
  EXPECT_EQ(w->Commit(NextRecord("gs-b", copies.size()))->merged, 100u);

  const std::vector<Pass> passes = a->Passes();
  ASSERT_EQ(passes.size(), 1u);
  auto loaded = std::make_unique<TelemetryStore>();
  CaptureReader reader(*loaded);
  std::string log;
  reader.setFrameLogSink([&](std::string_view l) { log += l; });
  FrameQuery q;
  q.range = TimeRange{passes[0].start, passes[0].end};
  // Replays the pass's frames through the reader as if they were one capture.
  const CaptureIntegrity integrity = LoadArchivedFrames(*a, q, reader, ArchivedPassName(location, passes[0].start));
  EXPECT_EQ(integrity.telemetryFrames, 100u);
  EXPECT_EQ(integrity.telemetryByKind, (std::array<std::size_t, 4>{30, 20, 10, 40}));
  // The frame log must match the plain decoding line for line, so each merged frame is loaded
  // once.
  EXPECT_EQ(log, plainLog);
  for (const FrameKind& k : kFrameKinds) {
    ASSERT_EQ(loaded->RecordCount(k.type), direct->RecordCount(k.type));
    for (int p = 1; p <= direct->RecordCount(k.type); ++p) {
      const RecordView x = *loaded->RecordAt(k.type, p), y = *direct->RecordAt(k.type, p);
      EXPECT_EQ(x.rxTime, y.rxTime);
      EXPECT_TRUE(std::equal(x.values.begin(), x.values.end(), y.values.begin(), y.values.end()));
    }
  }
  EXPECT_TRUE(ArchivedPassName(location, passes[0].start).ends_with("-20260301-100000.kss"));
}

// Captures as files: the same bytes add nothing again, by any name or station; the reception
// time of a capture not read again still carries over to the next one.
void CaptureFiles(const std::string& location, const TempDir& dir) {
  const std::string first = dir / "first.kss", copy = dir / "copy.kss", bare = dir / "bare.kss";
  const std::vector<std::uint8_t> bytes = gen::GenerateCapture(gen::Counts(5, 5, 5, 5, kBase + 3600));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  WriteFileBytes(first, text);
  WriteFileBytes(copy, text);
  // Frames without any timestamp frame: they take the time of the capture read before.
  Bytes stream{0xC0};
  const Bytes f = FrameOf(77, FrameType::Camera);
  gen::AppendKissFrame(stream, f);
  stream.push_back(0x41);  // a byte no FEND closes
  WriteFileBytes(bare, std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()));

  std::unique_ptr<Archive> a = OpenArchive(location, ArchiveMode::Write);
  auto store = std::make_unique<TelemetryStore>();
  {
    CaptureReader reader(*store);
    const CaptureAddResult r1 = AddCaptureFile(*a, reader, first, "first", {"gs-a", 60});
    EXPECT_EQ(r1.counts, (AddCounts{20, 0, 0, 0}));
    EXPECT_FALSE(r1.knownCapture);
    const CaptureAddResult r2 = AddCaptureFile(*a, reader, bare, "bare", {"gs-a", 60});
    EXPECT_EQ(r2.counts, (AddCounts{1, 0, 0, 0}));
    // The stray byte no FEND closes is counted as one trailing byte.
    EXPECT_EQ(r2.integrity.trailingBytes, 1u);
  }
  const std::string lastTime = T(3600 + 4 * 10);
  FrameId bareId = 0;
  a->ForEachFrame({}, [&](const ArchivedFrame& fr) {
    if (fr.kind == FrameType::Camera && Bytes(fr.bytes.begin(), fr.bytes.end()) == f) {
      bareId = fr.id;
      EXPECT_EQ(fr.rxText, lastTime);
    }
  });
  EXPECT_NE(bareId, 0);
  {
    // Another run, another station, another name: nothing added; the time still carries over.
    CaptureReader reader(*store);
    const CaptureAddResult r1 = AddCaptureFile(*a, reader, copy, "copy", {"gs-b", 60});
    EXPECT_TRUE(r1.knownCapture);
    EXPECT_EQ(r1.knownAs, "first");
    // A known digest archives no new reception: all 20 frames count as already archived.
    EXPECT_EQ(r1.counts, (AddCounts{0, 0, 20, 0}));
    EXPECT_EQ(reader.rxTime().view(), lastTime);
    const CaptureAddResult r2 = AddCaptureFile(*a, reader, bare, "bare again", {"gs-b", 60});
    EXPECT_TRUE(r2.knownCapture);
  }
  // Known captures add no receptions, so the pass still counts only gs-a's 21 frames.
  EXPECT_EQ(a->Passes().at(0).stations, (std::vector<StationFrames>{{"gs-a", 21}}));
  {
    // A capture that cannot be read archives nothing.
    CaptureReader reader(*store);
    const CaptureAddResult r = AddCaptureFile(*a, reader, dir / "missing.kss", "missing", {"gs-a", 60});
    EXPECT_FALSE(r.archived);
    EXPECT_TRUE(r.integrity.readFailed);
    EXPECT_EQ(r.integrity.readError, "No such file or directory");
  }
  // A writer that does not commit archives nothing.
  {
    // The writer is dropped at the end of this block without Commit.
    std::unique_ptr<CaptureWriter> w = a->BeginCapture({"gs-c", 60});
    const Bytes b = FrameOf(88);
    w->Add({FrameType::EpsType0, b, T(99999)});
  }
  // (gs-b added only captures archived before: it is no station of the archive.)
  EXPECT_EQ(a->Stations(), (std::vector<std::string>{"gs-a"}));
  EXPECT_EQ(a->Passes().size(), 1u);
}

// The same bytes archived by another writer between the read and the commit: nothing of the
// second one is archived.
void CaptureArchivedMeanwhile(const std::string& location, const TempDir&) {
  std::unique_ptr<Archive> one = OpenArchive(location, ArchiveMode::Write);
  std::unique_ptr<Archive> two = OpenArchive(location, ArchiveMode::Write);
  CaptureRecord record = NextRecord("gs-a", 1);
  const Bytes b = FrameOf(1);
  {
    std::unique_ptr<CaptureWriter> w = one->BeginCapture({"gs-a", 60});
    w->Add({FrameType::EpsType0, b, T(0)});
    ASSERT_TRUE(w->Commit(record).has_value());
  }
  const Bytes c = FrameOf(2);
  std::unique_ptr<CaptureWriter> w = two->BeginCapture({"gs-b", 60});
  w->Add({FrameType::EpsType0, c, T(1)});
  EXPECT_EQ(w->Commit(record), std::nullopt);
  EXPECT_EQ(Describe(*two), (std::vector<std::string>{"B1 @0 gs-a=0"}));
  EXPECT_TRUE(one->FindCapture(record.digest).has_value());
  EXPECT_EQ(one->FindCapture(record.digest)->station, "gs-a");
}

// A live writer archives only at each Flush; a reader opened earlier sees each flush's frames
// without reopening.
void LiveSession(const std::string& location, const TempDir&) {
  std::unique_ptr<Archive> a = OpenArchive(location, ArchiveMode::Write);
  AddCapture(*a, "gs-a", {At(1, 0), At(2, 5)});
  std::unique_ptr<LiveWriter> live = a->BeginLive({"gs-b", 60}, "/data/live-20260301-100000.kss");
  EXPECT_EQ(live->Flush(), AddCounts{});
  const Bytes b1 = FrameOf(1), b3 = FrameOf(3), b4 = FrameOf(4);
  live->Add({FrameType::EpsType0, b1, T(1)});
  live->Add({FrameType::EpsType0, b3, T(10)});
  // Nothing is archived before the flush: another reader sees the archive as it was.
  std::unique_ptr<Archive> reader = OpenArchive(location, ArchiveMode::Read);
  EXPECT_EQ(Describe(*reader).size(), 2u);
  // B1 at 1 merges with gs-a's B1 at 0 and B3 is new.
  EXPECT_EQ(live->Flush(), (AddCounts{1, 1, 0, 0}));
  live->Add({FrameType::EpsType0, b4, T(20)});
  live->Add({FrameType::EpsType0, b4, T(20)});
  // B4 added twice in one flush: the first is new, the second already archived.
  EXPECT_EQ(live->Flush(), (AddCounts{1, 0, 1, 0}));
  EXPECT_EQ(Describe(*reader),
            (std::vector<std::string>{"B1 @0 gs-a=0 gs-b=1", "B2 @5 gs-a=5", "B3 @10 gs-b=10", "B4 @20 gs-b=20"}));
  EXPECT_EQ(reader->Passes().at(0).stations, (std::vector<StationFrames>{{"gs-a", 2}, {"gs-b", 3}}));
  FrameId id = 0;
  reader->ForEachFrame(Within(kBase + 20, kBase + 20), [&](const ArchivedFrame& f) { id = f.id; });
  // A live reception names the file path given to BeginLive as its capture.
  EXPECT_EQ(reader->Receptions(id).at(0).capture, "/data/live-20260301-100000.kss");
}

// A missing archive cannot be opened for reading and the error names the location; a handle opened
// for reading refuses writers, and a writer refuses an empty station, a negative window or one
// above kMaxMergeWindow.
void ReadingOnly(const std::string& location, const TempDir&) {
  try {
    OpenArchive(location, ArchiveMode::Read);
    ADD_FAILURE() << "a missing archive opened for reading";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.fault(), ArchiveFault::Missing);
    EXPECT_NE(std::string(e.what()).find(location), std::string::npos);
  }
  {
    // The block closes this handle before the archive is opened for reading.
    std::unique_ptr<Archive> a = OpenArchive(location, ArchiveMode::Write);
    AddCapture(*a, "gs-a", {At(1, 0)});
  }
  std::unique_ptr<Archive> a = OpenArchive(location, ArchiveMode::Read);
  EXPECT_EQ(Describe(*a), std::vector<std::string>{"B1 @0 gs-a=0"});
  try {
    a->BeginCapture({"gs-a", 60});
    ADD_FAILURE() << "a writer on an archive opened for reading";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.fault(), ArchiveFault::ReadOnly);
  }
  std::unique_ptr<Archive> w = OpenArchive(location, ArchiveMode::Write);
  EXPECT_THROW(w->BeginCapture({"", 60}), std::invalid_argument);
  EXPECT_THROW(w->BeginCapture({"gs-a", -1}), std::invalid_argument);
  EXPECT_THROW(w->BeginCapture({"gs-a", kMaxMergeWindow + 1}), std::invalid_argument);
}

}  // namespace

// Each case runs with each engine on a fresh location inside its own temporary folder.
TEST_P(ArchiveCaseTest, Holds) {
  const auto& [c, engine] = GetParam();
  TempDir dir;
  c.run(engine.freshLocation(dir), dir);
}

// Test names may hold only letters, digits and underscores, so every other character of the case
// name becomes '_'; the index keeps names unique when two cases clean up to the same text.
std::string ArchiveCaseName(const ::testing::TestParamInfo<std::tuple<ArchiveCase, ArchiveEngine>>& info) {
  std::string name = std::get<1>(info.param).name + "_";
  for (char c : std::get<0>(info.param).name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name + "_" + std::to_string(info.index);
}

const std::vector<ArchiveCase>& ArchiveCases() {
  // The list is built once; each merge case keeps a reference to its scenario, which stays valid
  // because MergeScenarios keeps its table for the program's life.
  static const std::vector<ArchiveCase> kCases = [] {
    std::vector<ArchiveCase> cases;
    for (const MergeScenario& m : MergeScenarios()) {
      cases.push_back({"merge: " + m.name, [&m](const std::string& location, const TempDir&) {
                         std::unique_ptr<Archive> a = OpenArchive(location, ArchiveMode::Write);
                         for (std::size_t i = 0; i < m.steps.size(); ++i) {
                           const Step& s = m.steps[i];
                           EXPECT_EQ(AddCapture(*a, s.station, s.frames, s.window), s.expect) << "capture " << i + 1;
                         }
                         EXPECT_EQ(Describe(*a), m.archive);
                       }});
    }
    cases.push_back(
        {"merge: random receptions of three stations follow the rules' plain model", RandomReceptionsMatchTheModel});
    cases.push_back({"passes: runs of frames at most 10 minutes apart, kinds and stations counted", Passes});
    cases.push_back({"frames: in reception-time order, by range, kind and station", FramesInOrder});
    cases.push_back({"series: buckets are the plain counts of the points", BucketsMatchPlainCounts});
    cases.push_back({"series: points are the decoded values", PointsAreTheDecodedValues});
    cases.push_back({"passes: one loaded into the record tables as an Open of its capture", PassIntoTheRecordTables});
    cases.push_back({"captures: the same bytes once, the reception time carried over", CaptureFiles});
    cases.push_back({"captures: the same bytes archived meanwhile by another writer", CaptureArchivedMeanwhile});
    cases.push_back({"live: frames archived at each flush", LiveSession});
    cases.push_back({"reading only: no writers", ReadingOnly});
    return cases;
  }();
  return kCases;
}

}  // namespace tarvik::test
