/*
 * Reads series of telemetry parameters out of an archive. All parameters of one query must share a
 * frame kind, because that kind selects the frames read. Buckets splits a time range into equal
 * buckets and gathers min, max, mean and counts for each parameter. When no station is named, it
 * takes whole slots from their summaries and reads frames only for slots that a bucket edge cuts.
 * OpenArchive chooses the server or the file backend from the location.
 */
#include "archive/archive.h"

#include <algorithm>

#include "archive/postgres_archive.h"
#include "archive/server_location.h"
#include "archive/sqlite_archive.h"
#include "archive/summaries.h"

namespace tarvik {

namespace {

// The longest range Buckets takes: its products with a bucket number stay within 64 bits.
constexpr std::int64_t kMaxBucketRange = std::int64_t{1} << 40;

// The buckets of a range, and the bucket of a time within it.
class BucketGrid {
 public:
  BucketGrid(TimeRange range, std::int64_t count)
      : from_(range.from), seconds_(range.to - range.from + 1), count_(count) {}

  // For the range 0..9 (10 seconds) in 3 buckets, the buckets are 0-3, 4-6 and 7-9. BucketOf(6) =
  // 18 / 10 = 1, and FirstSecond(2) = (20 + 2) / 3 = 7.
  std::int64_t BucketOf(std::int64_t t) const { return (t - from_) * count_ / seconds_; }
  // The first second of bucket i: from + ceil(i * seconds / count).
  std::int64_t FirstSecond(std::int64_t i) const { return from_ + (i * seconds_ + count_ - 1) / count_; }

 private:
  std::int64_t from_;
  std::int64_t seconds_;
  std::int64_t count_;
};

// Min, max, sum and numbers of one parameter in one bucket as they grow.
void AddSummary(BucketStats& b, const ValueSummary& s, std::size_t numbers) {
  // `numbers` excludes the NaNs. A summary with no numbers is skipped, so its min and max never
  // reach the bucket.
  if (numbers == 0) return;
  if (b.numbers == 0) {
    b.min = s.min;
    b.max = s.max;
  } else {
    b.min = std::min(b.min, s.min);
    b.max = std::max(b.max, s.max);
  }
  b.mean += s.sum;  // the sum until Finish
  b.numbers += numbers;
}

void AddNumber(BucketStats& b, double v) {
  // Only NaN differs from itself; it is skipped and not counted.
  if (v != v) return;
  if (b.numbers == 0) {
    b.min = b.max = v;
  } else {
    if (v < b.min) b.min = v;
    if (v > b.max) b.max = v;
  }
  b.mean += v;
  ++b.numbers;
}

}  // namespace

// Returns nullopt for an empty list, for any index that is not a parameter, and for parameters of
// mixed kinds.
std::optional<FrameType> KindOfParameters(std::span<const int> parameters) {
  if (parameters.empty()) return std::nullopt;
  std::optional<FrameType> kind;
  for (int p : parameters) {
    if (!IsParameterIndex(p)) return std::nullopt;
    const FrameType k = LocateParameter(p).type;
    if (kind && *kind != k) return std::nullopt;
    kind = k;
  }
  return kind;
}

double ParameterValueInFrame(int parameterIndex, std::span<const std::uint8_t> frame) {
  double v = 0;
  FrameValues({&parameterIndex, 1}, frame, {&v, 1});
  return v;
}

void Archive::ForEachPoint(const SeriesQuery& query, const PointVisitor& visit) {
  const std::optional<FrameType> kind = KindOfParameters(query.parameters);
  if (!kind) throw std::invalid_argument("the parameters of a series must be of one frame kind");
  FrameQuery frames;
  frames.range = query.range;
  // The kind becomes a one-bit mask of frame kinds.
  frames.kinds = 1u << static_cast<unsigned>(*kind);
  frames.station = query.station;
  frames.rxTexts = false;
  std::vector<double> values(query.parameters.size());
  ForEachFrame(frames, [&](const ArchivedFrame& f) {
    FrameValues(query.parameters, f.bytes, values);
    visit(SeriesPoint{f.id, *f.time, values});
  });
}

ArchiveOverview Archive::Overview() {
  ReadScope read(*this);
  ArchiveOverview o;
  o.extent = TimeExtent();
  o.passes = Passes();
  o.stations = Stations();
  o.undated = UndatedFrames();
  return o;
}

BucketSeries Archive::Buckets(const SeriesQuery& query, std::int64_t count) {
  const std::optional<FrameType> kind = KindOfParameters(query.parameters);
  if (!kind) throw std::invalid_argument("the parameters of a series must be of one frame kind");
  ReadScope read(*this);
  BucketSeries series;
  series.parameters = query.parameters.size();
  const std::optional<TimeRange> range = query.range ? query.range : TimeExtent();
  // With no range given and no time extent, the series has no buckets.
  if (!range) return series;
  series.range = *range;
  const std::int64_t seconds = range->to - range->from + 1;
  // count <= seconds makes every bucket at least one second long.
  if (range->to < range->from || seconds > kMaxBucketRange || count < 1 || count > kMaxBuckets || count > seconds)
    throw std::invalid_argument("a bucket must cover at least one second");

  const BucketGrid grid(*range, count);
  series.buckets.resize(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    Bucket& b = series.buckets[static_cast<std::size_t>(i)];
    b.from = grid.FirstSecond(i);
    b.to = grid.FirstSecond(i + 1) - 1;
  }
  // Stats are laid out bucket-major: parameter p of bucket b is at b * n + p.
  series.stats.resize(series.buckets.size() * series.parameters);
  const std::size_t n = series.parameters;

  std::vector<double> values(n);
  const auto addFrame = [&](const ArchivedFrame& f) {
    const auto b = static_cast<std::size_t>(grid.BucketOf(*f.time));
    ++series.buckets[b].frames;
    FrameValues(query.parameters, f.bytes, values);
    for (std::size_t p = 0; p < n; ++p) AddNumber(series.stats[b * n + p], values[p]);
  };
  FrameQuery frames;
  frames.kinds = 1u << static_cast<unsigned>(*kind);
  frames.station = query.station;
  frames.rxTexts = false;

  if (!query.station.empty()) {  // no summaries per station: every frame
    frames.range = range;
    ForEachFrame(frames, addFrame);
  } else {
    // Whole slots from their summaries; the frames of the slots a bucket edge (or the end of
    // the range) cuts, read afterwards in runs of neighbouring slots.
    std::vector<TimeRange> cuts;
    ForEachSlot(*kind, query.parameters, SlotOf(range->from), SlotOf(range->to), [&](const SlotSummary& s) {
      if (s.last < range->from || s.first > range->to) return;
      // A slot lying wholly in the range and in one bucket contributes its summary: all its
      // frames, with numbers counted minus its NaNs.
      if (s.first >= range->from && s.last <= range->to && grid.BucketOf(s.first) == grid.BucketOf(s.last)) {
        const auto b = static_cast<std::size_t>(grid.BucketOf(s.first));
        series.buckets[b].frames += s.frames;
        for (std::size_t p = 0; p < n; ++p)
          AddSummary(series.stats[b * n + p], s.values[p], s.frames - s.values[p].nans);
        return;
      }
      const TimeRange cut{std::max(s.first, range->from), std::min(s.last, range->to)};
      // The cut of the same or the next slot extends the previous run. For example, cuts in slots
      // 5 and 6 merge into one read, while slots 5 and 8 give two.
      if (!cuts.empty() && SlotOf(cuts.back().to) + 1 >= SlotOf(cut.from)) {
        cuts.back().to = cut.to;
      } else {
        cuts.push_back(cut);
      }
    });
    ForEachFrameIn(frames, cuts, addFrame);
  }
  // Turns each sum into a mean; buckets without numbers are left undivided.
  for (BucketStats& s : series.stats)
    if (s.numbers > 0) s.mean /= static_cast<double>(s.numbers);
  return series;
}

// One ForEachFrame call per range, in the given order, on a copy of the query with only its range
// replaced.
void Archive::ForEachFrameIn(const FrameQuery& query, std::span<const TimeRange> ranges, const FrameVisitor& visit) {
  FrameQuery q = query;
  for (const TimeRange& r : ranges) {
    q.range = r;
    ForEachFrame(q, visit);
  }
}

std::unique_ptr<Archive> OpenArchive(const std::string& location, ArchiveMode mode) {
  if (IsServerLocation(location)) return OpenPostgresArchive(location, mode);
  return OpenSqliteArchive(location, mode);
}

}  // namespace tarvik
