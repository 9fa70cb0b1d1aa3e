#include "archive/postgres_archive.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/frame_batch.h"
#include "archive/pg_connection.h"
#include "archive/pg_schema_sql.h"
#include "archive/summaries.h"
#include "archive/utc_time.h"
#include "decode/limits.h"

namespace tarvik {

namespace {

using pg::CopyRows;
using pg::Params;
using pg::Result;

// The advisory locks of the archive (two 32-bit keys): an hour's, and the others'.
constexpr std::int32_t kHourLocks = 0x54524B48;  // "TRKH"
constexpr std::int32_t kLocks = 0x54524B4C;      // "TRKL"
constexpr std::int32_t kStructureLock = 1, kPassesLock = 2, kCreateLock = 3, kUndatedLock = 4;
// Archived frames held in memory to merge a cluster with; beyond, each frame asks on its own.
constexpr std::size_t kMaxCandidates = std::size_t{1} << 17;
// Rows a query of many frames hands over at a time.
constexpr int kFetchRows = 10000;

constexpr std::string_view kArchiveMark = "Tarvik Telemetry Decoder";

std::int64_t KindNumber(FrameType k) { return static_cast<int>(k); }

const char* ReaderName(ReaderKind r) {
  switch (r) {
    case ReaderKind::U8:
      return "u8";
    case ReaderKind::U16:
      return "u16";
    case ReaderKind::S16:
      return "s16";
    case ReaderKind::U32:
      return "u32";
    case ReaderKind::F32:
      return "f32";
  }
  return "u8";
}

std::string SqlText(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

class PostgresArchive;

// ---- Writing -------------------------------------------------------------------------------

// The frames of a writer until they are archived: batches of kBatchFrames, the full ones kept
// in a file of their own, so that a capture of any size takes little memory.
class HeldFrames {
 public:
  ~HeldFrames() {
    if (spool_) std::fclose(spool_);
  }
  void Add(const IncomingFrame& frame, std::set<std::int64_t>& hours, bool& undated);
  std::size_t size() const { return spooledFrames_ + current_.size(); }
  // Visits the batches in order (each valid during the call).
  template <typename Visit>
  void ForEachBatch(Visit visit, const pg::Connection& conn) const;
  void Clear();

 private:
  PendingFrames current_;
  std::FILE* spool_ = nullptr;
  std::vector<std::pair<long, std::size_t>> spooled_;  // offset and size of each batch
  std::size_t spooledFrames_ = 0;
};

void HeldFrames::Add(const IncomingFrame& frame, std::set<std::int64_t>& hours, bool& undated) {
  current_.Add(frame);
  const PendingFrame& p = current_[current_.size() - 1];
  if (p.time) {
    hours.insert(SlotOf(*p.time));
  } else {
    undated = true;
  }
  if (!current_.full()) return;
  if (!spool_) spool_ = std::tmpfile();
  std::string bytes;
  current_.AppendTo(bytes);
  if (spool_) {
    std::fseek(spool_, 0, SEEK_END);
    const long at = std::ftell(spool_);
    if (at >= 0 && std::fwrite(bytes.data(), 1, bytes.size(), spool_) == bytes.size()) {
      spooled_.emplace_back(at, bytes.size());
      spooledFrames_ += current_.size();
      current_.Clear();
      return;
    }
  }
  throw ArchiveError(ArchiveFault::Full, "no room left for the frames of the capture in the temporary folder");
}

template <typename Visit>
void HeldFrames::ForEachBatch(Visit visit, const pg::Connection& conn) const {
  PendingFrames batch;
  std::string bytes;
  for (const auto& [at, size] : spooled_) {
    bytes.resize(size);
    std::size_t read = 0;
    if (std::fseek(spool_, at, SEEK_SET) != 0 || std::fread(bytes.data(), 1, size, spool_) != size ||
        !batch.ReadFrom(bytes, read))
      throw conn.Error(ArchiveFault::Io, "the frames of the capture could not be read back from the temporary folder");
    visit(batch);
  }
  if (!current_.empty()) visit(current_);
}

void HeldFrames::Clear() {
  current_.Clear();
  if (spool_) std::fclose(spool_);
  spool_ = nullptr;
  spooled_.clear();
  spooledFrames_ = 0;
}

// What one transaction of a writer does: the capture (or live session) row is made or
// updated by the writer; this archives the frames.
class PgFrameWriter {
 public:
  PgFrameWriter(PostgresArchive& archive, const WriterOptions& options);

  void Add(const IncomingFrame& frame) { held_.Add(frame, hours_, undated_); }
  std::size_t held() const { return held_.size(); }
  void ClearHeld() {
    held_.Clear();
    hours_.clear();
    undated_ = false;
  }

  // Begins the transaction and takes the structure lock; learns the station (adding it).
  void Begin();
  // Takes the hour locks, merges and writes the frames held, makes summaries and passes anew.
  void Archive(std::int64_t captureId);
  void Commit();
  void Rollback();

  std::int64_t stationId() const { return stationId_; }
  const AddCounts& counts() const { return counts_; }
  pg::Connection& conn();

 private:
  struct NewFrame {
    FrameId id;
    FrameType kind;
    std::optional<std::int64_t> time;
    std::span<const std::uint8_t> bytes;
  };

  void ProcessBatch(const PendingFrames& batch);
  void ProcessUndated(const PendingFrames& batch, const PendingFrame& p);
  void ProcessCluster(const PendingFrames& batch, std::span<const std::size_t> order, std::int64_t lo, std::int64_t hi);
  bool LoadCandidates(std::span<const std::int64_t> kinds, std::int64_t lo, std::int64_t hi,
                      std::span<const std::uint8_t> only = {});
  FrameId NextId();
  void QueueReception(FrameId frame, const PendingFrame& p);
  void WriteQueued();
  void Touch(FrameType kind, std::int64_t time, bool summaries);
  void TouchWithNewFrame(FrameType kind, std::int64_t time, std::span<const std::uint8_t> bytes);
  void WriteSlots();
  void WritePasses();
  void RecomputePassesIn(std::int64_t lo, std::int64_t hi);

  PostgresArchive& archive_;
  WriterOptions options_;
  HeldFrames held_;
  std::set<std::int64_t> hours_;  // of the dated frames held
  bool undated_ = false;          // frames without a date are held

  std::int64_t stationId_ = 0;
  std::int64_t captureId_ = 0;
  std::int64_t reach_ = 0;
  std::int64_t widest_ = 0;
  AddCounts counts_;

  CandidateFrames candidates_;
  std::vector<FrameId> ids_;  // reserved for the batch's new frames
  std::size_t nextId_ = 0;
  CopyRows frames_, receptions_;
  std::map<FrameId, std::int64_t> moved_;  // new (earlier) times of merged frames
  // Frames without a date added by this transaction: kind and bytes, station text.
  std::set<std::pair<std::string, std::string>> undatedAdded_;

  using SlotKey = std::pair<int, std::int64_t>;
  std::set<SlotKey> existingSlots_;  // the slots of the hours held that hold frames
  std::set<SlotKey> touchedSlots_;
  std::map<SlotKey, SlotAccumulator> fresh_;
  std::set<std::int64_t> touchedHours_;
};

class PgCaptureWriter final : public CaptureWriter {
 public:
  PgCaptureWriter(PostgresArchive& archive, const WriterOptions& options) : writer_(archive, options) {}
  void Add(const IncomingFrame& frame) override { writer_.Add(frame); }
  std::optional<AddCounts> Commit(const CaptureRecord& record) override;

 private:
  PgFrameWriter writer_;
  bool done_ = false;
};

class PgLiveWriter final : public LiveWriter {
 public:
  PgLiveWriter(PostgresArchive& archive, const WriterOptions& options, const std::string& name);
  void Add(const IncomingFrame& frame) override { writer_.Add(frame); }
  AddCounts Flush() override;

 private:
  PgFrameWriter writer_;
  std::string name_;
  std::int64_t captureId_ = 0;
};

// ---- The archive ---------------------------------------------------------------------------

class PostgresArchive final : public Archive {
 public:
  PostgresArchive(const std::string& location, ArchiveMode mode);

  const std::string& location() const override { return conn_.shown(); }
  std::optional<KnownCapture> FindCapture(const CaptureDigest& digest) override;
  std::unique_ptr<CaptureWriter> BeginCapture(const WriterOptions& options) override;
  std::unique_ptr<LiveWriter> BeginLive(const WriterOptions& options, const std::string& name) override;
  std::optional<TimeRange> TimeExtent() override;
  std::size_t UndatedFrames() override;
  std::vector<std::string> Stations() override;
  std::vector<Pass> Passes(std::optional<TimeRange> within) override;
  void ForEachFrame(const FrameQuery& query, const FrameVisitor& visit) override;
  std::vector<FrameReception> Receptions(FrameId frame) override;

  pg::Connection& conn() { return conn_; }
  void CheckWriterOptions(const WriterOptions& options) const;
  // Connects again when the connection was lost (a server restarted).
  void EnsureConnected();

  void BeginRead() override;
  void EndRead() override;

 protected:
  void ForEachSlot(FrameType kind, std::span<const int> parameters, std::int64_t firstSlot, std::int64_t lastSlot,
                   const SlotVisitor& visit) override;
  void ForEachFrameIn(const FrameQuery& query, std::span<const TimeRange> ranges, const FrameVisitor& visit) override;

 private:
  void CheckSchema(bool mayCreate);
  void CreateSchema();
  void CheckWritable();
  // Runs `sql` as a cursor and visits its rows, kFetchRows at a time.
  template <typename Visit>
  void ForEachRow(const std::string& sql, const Params& params, Visit visit);
  void VisitFrames(const std::string& sql, const Params& params, const FrameQuery& query, const FrameVisitor& visit);
  std::optional<std::int64_t> StationId(const std::string& name);

  pg::Connection conn_;
  ArchiveMode mode_;
  int readDepth_ = 0;
  bool readBegun_ = false;
  int cursors_ = 0;
};

struct ReadScope {
  explicit ReadScope(PostgresArchive& archive) : a(archive) { a.BeginRead(); }
  ~ReadScope() { a.EndRead(); }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;
  PostgresArchive& a;
};

// ---- PgFrameWriter -------------------------------------------------------------------------

PgFrameWriter::PgFrameWriter(PostgresArchive& archive, const WriterOptions& options)
    : archive_(archive), options_(options) {
  archive.CheckWriterOptions(options);
}

pg::Connection& PgFrameWriter::conn() { return archive_.conn(); }

void PgFrameWriter::Begin() {
  archive_.EnsureConnected();
  pg::Connection& c = conn();
  counts_ = {};
  c.Run(("BEGIN; SET LOCAL lock_timeout = '" + std::to_string(kPostgresLockTimeoutSeconds) + "s'").c_str());
  try {
    const auto look = [&] {
      Result r = c.Exec(
          "SELECT (SELECT id FROM tarvik.station WHERE name = $1), "
          "(SELECT value::bigint FROM tarvik.meta WHERE key = 'widest_merge_window')",
          Params().Text(options_.station));
      stationId_ = r.IsNull(0, 0) ? 0 : r.Int8(0, 0);
      widest_ = r.IsNull(0, 1) ? 0 : r.Int8(0, 1);
    };
    look();
    // A new station or a wider merge window changes what every writer sees: alone, so that
    // station numbers and reaches follow the order of the commits.
    const bool alone = stationId_ == 0 || options_.mergeWindow > widest_;
    c.Exec(alone ? "SELECT pg_advisory_xact_lock($1, $2)" : "SELECT pg_advisory_xact_lock_shared($1, $2)",
           Params().Int4(kLocks).Int4(kStructureLock));
    look();
    if (stationId_ == 0) {
      Result r = c.Exec("INSERT INTO tarvik.station(name) VALUES($1) RETURNING id", Params().Text(options_.station));
      stationId_ = r.Int8(0, 0);
    }
    reach_ = std::max<std::int64_t>(options_.mergeWindow, widest_);
  } catch (...) {
    Rollback();
    throw;
  }
}

void PgFrameWriter::Commit() { conn().Run("COMMIT"); }

void PgFrameWriter::Rollback() {
  conn().RollbackQuietly();
  candidates_.Clear();
  ids_.clear();
  frames_ = CopyRows();
  receptions_ = CopyRows();
  moved_.clear();
  undatedAdded_.clear();
  existingSlots_.clear();
  touchedSlots_.clear();
  fresh_.clear();
  touchedHours_.clear();
}

void PgFrameWriter::Archive(std::int64_t captureId) {
  captureId_ = captureId;
  pg::Connection& c = conn();
  // The hours whose frames the held ones may merge with, each locked in ascending order.
  std::vector<std::int64_t> locks;
  for (std::int64_t hour : hours_) {
    const std::int64_t first = SlotOf(hour * kSummarySlotSeconds - reach_);
    const std::int64_t last = SlotOf(hour * kSummarySlotSeconds + kSummarySlotSeconds - 1 + reach_);
    for (std::int64_t h = std::max(first, locks.empty() ? first : locks.back() + 1); h <= last; ++h) locks.push_back(h);
  }
  if (undated_) c.Exec("SELECT pg_advisory_xact_lock($1, $2)", Params().Int4(kLocks).Int4(kUndatedLock));
  c.Exec("SELECT count(pg_advisory_xact_lock($1, h::integer)) FROM unnest($2::bigint[]) AS h",
         Params().Int4(kHourLocks).Int8Array(locks));
  // The slots of the hours held that hold frames already.
  const std::vector<std::int64_t> hours(hours_.begin(), hours_.end());
  Result slots = c.Exec("SELECT kind, slot FROM tarvik.slot WHERE slot = ANY($1::bigint[])", Params().Int8Array(hours));
  for (int i = 0; i < slots.rows(); ++i) existingSlots_.insert({static_cast<int>(slots.Int8(i, 0)), slots.Int8(i, 1)});

  held_.ForEachBatch([this](const PendingFrames& batch) { ProcessBatch(batch); }, c);
  WriteSlots();
  c.Exec("SELECT pg_advisory_xact_lock($1, $2)", Params().Int4(kLocks).Int4(kPassesLock));
  WritePasses();
  if (options_.mergeWindow > widest_)
    c.Exec(
        "INSERT INTO tarvik.meta(key, value) VALUES('widest_merge_window', $1) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        Params().Text(std::to_string(options_.mergeWindow)));
}

FrameId PgFrameWriter::NextId() {
  if (nextId_ >= ids_.size()) throw conn().Error(ArchiveFault::Io, "no frame number left for the batch");
  return ids_[nextId_++];
}

void PgFrameWriter::ProcessBatch(const PendingFrames& batch) {
  // Numbers for every frame of the batch that may be new, in ascending order.
  Result r = conn().Exec("SELECT nextval('tarvik.frame_id') FROM generate_series(1, $1)",
                         Params().Int8(static_cast<std::int64_t>(batch.size())));
  ids_.clear();
  for (int i = 0; i < r.rows(); ++i) ids_.push_back(r.Int8(i, 0));
  std::sort(ids_.begin(), ids_.end());
  nextId_ = 0;

  for (std::size_t i = 0; i < batch.size(); ++i)
    if (!batch[i].time) ProcessUndated(batch, batch[i]);
  const std::vector<std::size_t> dated = batch.DatedOrder();
  for (const PendingFrames::Cluster& cl : batch.Clusters(dated, reach_))
    ProcessCluster(batch, {dated.data() + cl.begin, cl.end - cl.begin}, cl.lo, cl.hi);
  WriteQueued();
}

void PgFrameWriter::QueueReception(FrameId frame, const PendingFrame& p) {
  receptions_.Row(5);
  receptions_.Int8(frame);
  receptions_.Int4(static_cast<std::int32_t>(stationId_));
  receptions_.Int8(captureId_);
  receptions_.Int8(p.time);
  if (p.canonical) {
    receptions_.Null();
  } else {
    receptions_.Bytea(p.Text());
  }
}

void PgFrameWriter::ProcessUndated(const PendingFrames& batch, const PendingFrame& p) {
  ++counts_.undated;
  const std::span<const std::uint8_t> bytes = batch.Bytes(p);
  std::pair<std::string, std::string> key{std::string(1, static_cast<char>(p.kind)), std::string(p.Text())};
  key.first.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  bool known = undatedAdded_.contains(key);
  if (!known) {
    Result r = conn().Exec(
        "SELECT 1 FROM tarvik.frame f JOIN tarvik.reception r ON r.frame = f.id AND r.station = $3 "
        "WHERE f.time IS NULL AND f.bytes = $1 AND f.kind = $2 AND r.text = $4 LIMIT 1",
        Params().Bytea(bytes).Int8(KindNumber(p.kind)).Int8(stationId_).Bytea(p.Text()));
    known = r.rows() > 0;
  }
  if (known) {
    ++counts_.already;
    return;
  }
  const FrameId id = NextId();
  frames_.Row(4);
  frames_.Int8(id);
  frames_.Int2(static_cast<std::int16_t>(p.kind));
  frames_.Null();
  frames_.Bytea(bytes);
  QueueReception(id, p);
  undatedAdded_.insert(std::move(key));
  ++counts_.added;
}

bool PgFrameWriter::LoadCandidates(std::span<const std::int64_t> kinds, std::int64_t lo, std::int64_t hi,
                                   std::span<const std::uint8_t> only) {
  Params params;
  params.Int8Array(kinds).Int8(lo).Int8(hi);
  if (!only.empty()) params.Bytea(only);
  Result r =
      conn().Exec(only.empty() ? "SELECT f.id, f.kind, f.time, f.bytes, r.station, r.time, r.text FROM tarvik.frame f "
                                 "JOIN tarvik.reception r ON r.frame = f.id "
                                 "WHERE f.kind = ANY($1::bigint[]) AND f.time BETWEEN $2 AND $3 ORDER BY f.id"
                               : "SELECT f.id, f.kind, f.time, f.bytes, r.station, r.time, r.text FROM tarvik.frame f "
                                 "JOIN tarvik.reception r ON r.frame = f.id "
                                 "WHERE f.kind = ANY($1::bigint[]) AND f.time BETWEEN $2 AND $3 AND f.bytes = $4 "
                                 "ORDER BY f.id",
                  params);
  candidates_.BeginLoad();
  for (int i = 0; i < r.rows(); ++i) {
    const std::optional<std::string_view> text = r.IsNull(i, 6) ? std::nullopt : std::optional(r.Text(i, 6));
    if (!candidates_.LoadRow(r.Int8(i, 0), static_cast<FrameType>(r.Int8(i, 1)), r.Int8(i, 2), r.Bytes(i, 3),
                             r.Int8(i, 4) == stationId_, r.OptInt8(i, 5), text, kMaxCandidates))
      return false;
  }
  candidates_.EndLoad();
  return true;
}

void PgFrameWriter::ProcessCluster(const PendingFrames& batch, std::span<const std::size_t> order, std::int64_t lo,
                                   std::int64_t hi) {
  candidates_.Clear();
  std::vector<std::int64_t> kinds;
  for (std::size_t i : order)
    if (std::find(kinds.begin(), kinds.end(), KindNumber(batch[i].kind)) == kinds.end())
      kinds.push_back(KindNumber(batch[i].kind));
  const bool perFrame = !LoadCandidates(kinds, lo, hi);

  for (std::size_t i : order) {
    const PendingFrame& p = batch[i];
    const std::span<const std::uint8_t> bytes = batch.Bytes(p);
    const std::int64_t t = *p.time;
    if (perFrame) {
      candidates_.Clear();
      const std::int64_t kind = KindNumber(p.kind);
      LoadCandidates({&kind, 1}, t - reach_, t + reach_, bytes);
    }
    const CandidateFrames::Decision d = candidates_.Decide(p, bytes, options_.mergeWindow);
    if (d.outcome == MergeOutcome::AlreadyArchived) {
      ++counts_.already;
      continue;
    }
    if (d.outcome == MergeOutcome::Merge) {
      const FrameId id = candidates_[d.candidate].id;
      QueueReception(id, p);
      const std::int64_t was = candidates_.Merge(d.candidate, p);
      if (t < was) {
        const auto [at, added] = moved_.emplace(id, t);
        if (!added) at->second = std::min(at->second, t);
        Touch(p.kind, was, true);
        Touch(p.kind, t, true);
      } else {
        Touch(p.kind, t, false);
      }
      ++counts_.merged;
      continue;
    }
    const FrameId id = NextId();
    frames_.Row(4);
    frames_.Int8(id);
    frames_.Int2(static_cast<std::int16_t>(p.kind));
    frames_.Int8(t);
    frames_.Bytea(bytes);
    QueueReception(id, p);
    TouchWithNewFrame(p.kind, t, bytes);
    candidates_.AddNew(id, p, bytes);
    ++counts_.added;
  }
}

void PgFrameWriter::WriteQueued() {
  pg::Connection& c = conn();
  if (frames_.rows() > 0) c.CopyIn("COPY tarvik.frame(id, kind, time, bytes) FROM STDIN (FORMAT binary)", frames_);
  if (receptions_.rows() > 0)
    c.CopyIn("COPY tarvik.reception(frame, station, capture, time, text) FROM STDIN (FORMAT binary)", receptions_);
  frames_ = CopyRows();
  receptions_ = CopyRows();
  if (!moved_.empty()) {
    std::vector<std::int64_t> ids, times;
    for (const auto& [id, t] : moved_) {
      ids.push_back(id);
      times.push_back(t);
    }
    c.Exec(
        "UPDATE tarvik.frame f SET time = m.time FROM unnest($1::bigint[], $2::bigint[]) AS m(id, time) "
        "WHERE f.id = m.id",
        Params().Int8Array(ids).Int8Array(times));
    moved_.clear();
  }
}

void PgFrameWriter::Touch(FrameType kind, std::int64_t time, bool summaries) {
  const std::int64_t slot = SlotOf(time);
  if (summaries) {
    const SlotKey key{static_cast<int>(kind), slot};
    fresh_.erase(key);
    touchedSlots_.insert(key);
  }
  touchedHours_.insert(slot);
}

void PgFrameWriter::TouchWithNewFrame(FrameType kind, std::int64_t time, std::span<const std::uint8_t> bytes) {
  const std::int64_t slot = SlotOf(time);
  touchedHours_.insert(slot);
  const SlotKey key{static_cast<int>(kind), slot};
  if (touchedSlots_.contains(key)) return;
  auto it = fresh_.find(key);
  if (it == fresh_.end()) {
    if (existingSlots_.contains(key)) {
      touchedSlots_.insert(key);
      return;
    }
    it = fresh_.emplace(key, SlotAccumulator(kind)).first;
  } else if (time < it->second.last()) {
    // Not in reception-time order (a capture whose times go back): read the slot again.
    fresh_.erase(it);
    touchedSlots_.insert(key);
    return;
  }
  it->second.Add(time, bytes);
}

void PgFrameWriter::WriteSlots() {
  if (touchedSlots_.empty() && fresh_.empty()) return;
  pg::Connection& c = conn();
  CopyRows rows;
  std::vector<std::int64_t> kinds, slots;
  const auto put = [&](int kind, std::int64_t slot, const SlotAccumulator& a) {
    kinds.push_back(kind);
    slots.push_back(slot);
    if (a.frames() == 0) return;
    rows.Row(6);
    rows.Int2(static_cast<std::int16_t>(kind));
    rows.Int8(slot);
    rows.Int8(static_cast<std::int64_t>(a.frames()));
    rows.Int8(a.first());
    rows.Int8(a.last());
    rows.Bytea(EncodeSummaries(a.values()));
  };
  for (const auto& [key, a] : fresh_) put(key.first, key.second, a);
  // The touched slots read again: runs of neighbouring slots of one kind in one query.
  std::vector<SlotAccumulator> acc;
  for (const FrameKind& k : kFrameKinds) acc.emplace_back(k.type);
  for (auto it = touchedSlots_.begin(); it != touchedSlots_.end();) {
    auto end = std::next(it);
    while (end != touchedSlots_.end() && end->first == it->first && end->second == std::prev(end)->second + 1) ++end;
    const int kind = it->first;
    const std::int64_t first = it->second, last = std::prev(end)->second;
    Result r =
        c.Exec("SELECT time, bytes FROM tarvik.frame WHERE kind = $1 AND time BETWEEN $2 AND $3 ORDER BY time, id",
               Params()
                   .Int8(kind)
                   .Int8(first * kSummarySlotSeconds)
                   .Int8(last * kSummarySlotSeconds + kSummarySlotSeconds - 1));
    SlotAccumulator& a = acc[static_cast<std::size_t>(kind)];
    int row = 0;
    for (std::int64_t slot = first; slot <= last; ++slot) {
      a.Reset();
      for (; row < r.rows() && SlotOf(r.Int8(row, 0)) == slot; ++row) a.Add(r.Int8(row, 0), r.Bytes(row, 1));
      put(kind, slot, a);
    }
    it = end;
  }
  c.Exec(
      "DELETE FROM tarvik.slot s USING unnest($1::bigint[], $2::bigint[]) AS d(kind, slot) "
      "WHERE s.kind = d.kind AND s.slot = d.slot",
      Params().Int8Array(kinds).Int8Array(slots));
  if (rows.rows() > 0)
    c.CopyIn("COPY tarvik.slot(kind, slot, frames, first, last, summaries) FROM STDIN (FORMAT binary)", rows);
  touchedSlots_.clear();
  fresh_.clear();
}

void PgFrameWriter::WritePasses() {
  // Touched hours at most one hour apart are made anew together: hours further apart cannot
  // share a pass with new frames between them.
  std::int64_t lo = 0, hi = 0;
  bool open = false;
  for (std::int64_t hour : touchedHours_) {
    if (open && hour <= hi + 1) {
      hi = hour;
      continue;
    }
    if (open) RecomputePassesIn(lo * kSummarySlotSeconds, hi * kSummarySlotSeconds + kSummarySlotSeconds - 1);
    lo = hi = hour;
    open = true;
  }
  if (open) RecomputePassesIn(lo * kSummarySlotSeconds, hi * kSummarySlotSeconds + kSummarySlotSeconds - 1);
  touchedHours_.clear();
}

void PgFrameWriter::RecomputePassesIn(std::int64_t lo, std::int64_t hi) {
  pg::Connection& c = conn();
  // The passes that frames in [lo, hi] may join: all that reach within kPassGapSeconds (passes
  // do not overlap: their ends fall in the order of their starts).
  std::int64_t from = lo, to = hi;
  for (std::int64_t below = hi + kPassGapSeconds;;) {
    Result r = c.Exec("SELECT first, last FROM tarvik.pass WHERE first <= $1 ORDER BY first DESC LIMIT 16",
                      Params().Int8(below));
    bool reached = false;
    for (int i = 0; i < r.rows() && !reached; ++i) {
      reached = r.Int8(i, 1) < lo - kPassGapSeconds;
      if (reached) break;
      from = std::min(from, r.Int8(i, 0));
      to = std::max(to, r.Int8(i, 1));
    }
    if (reached || r.rows() < 16) break;
    below = r.Int8(15, 0) - 1;
  }
  c.Exec("DELETE FROM tarvik.pass_station WHERE pass BETWEEN $1 AND $2", Params().Int8(from).Int8(to));
  c.Exec("DELETE FROM tarvik.pass WHERE first BETWEEN $1 AND $2", Params().Int8(from).Int8(to));

  std::vector<FrameRun> runs;
  Result times = c.Exec(
      "SELECT kind, time FROM tarvik.frame WHERE kind = ANY('{0,1,2,3}'::smallint[]) AND time BETWEEN $1 AND $2 "
      "ORDER BY kind, time",
      Params().Int8(from).Int8(to));
  for (int row = 0; row < times.rows();) {
    const auto kind = static_cast<FrameType>(times.Int8(row, 0));
    RunBuilder b(kind);
    for (; row < times.rows() && times.Int8(row, 0) == KindNumber(kind); ++row) b.Add(times.Int8(row, 1));
    std::vector<FrameRun> r = b.Take();
    runs.insert(runs.end(), r.begin(), r.end());
  }
  std::vector<std::int64_t> columns[6];
  std::vector<std::int64_t> passOf, stationOf, framesOf;
  for (const FrameRun& p : MergeRuns(std::move(runs))) {
    columns[0].push_back(p.start);
    columns[1].push_back(p.end);
    for (std::size_t k = 0; k < kFrameTypeCount; ++k) columns[2 + k].push_back(static_cast<std::int64_t>(p.frames[k]));
    Result s = c.Exec(
        "SELECT r.station, count(*) FROM tarvik.frame f JOIN tarvik.reception r ON r.frame = f.id "
        "WHERE f.kind = ANY('{0,1,2,3}'::smallint[]) AND f.time BETWEEN $1 AND $2 GROUP BY r.station",
        Params().Int8(p.start).Int8(p.end));
    for (int i = 0; i < s.rows(); ++i) {
      passOf.push_back(p.start);
      stationOf.push_back(s.Int8(i, 0));
      framesOf.push_back(s.Int8(i, 1));
    }
  }
  if (columns[0].empty()) return;
  Params passes;
  for (const auto& column : columns) passes.Int8Array(column);
  c.Exec(
      "INSERT INTO tarvik.pass(first, last, eps_type_0, eps_type_1, camera, adcs) "
      "SELECT * FROM unnest($1::bigint[], $2::bigint[], $3::bigint[], $4::bigint[], $5::bigint[], $6::bigint[])",
      passes);
  c.Exec(
      "INSERT INTO tarvik.pass_station(pass, station, frames) "
      "SELECT * FROM unnest($1::bigint[], $2::bigint[], $3::bigint[])",
      Params().Int8Array(passOf).Int8Array(stationOf).Int8Array(framesOf));
}

// ---- The writers ---------------------------------------------------------------------------

std::optional<AddCounts> PgCaptureWriter::Commit(const CaptureRecord& record) {
  if (done_) throw std::logic_error("a capture writer commits once");
  done_ = true;
  writer_.Begin();
  try {
    pg::Connection& c = writer_.conn();
    // The capture's row first: the same bytes committed meanwhile end it here (and a writer
    // of the same bytes at work makes this one wait for its end).
    Params row;
    row.Bytea(std::span<const std::uint8_t>(record.digest)).Bytea(record.name).Int8(writer_.stationId());
    row.Int8(static_cast<std::int64_t>(std::time(nullptr))).Int8(static_cast<std::int64_t>(record.bytes));
    row.Int8(static_cast<std::int64_t>(record.telemetryFrames));
    if (record.lastTimestamp) {
      row.Bytea(*record.lastTimestamp);
    } else {
      row.Null();
    }
    Result r = c.Exec(
        "INSERT INTO tarvik.capture(digest, name, station, added, bytes, telemetry, last_timestamp, frames_added, "
        "merged, already, undated) VALUES($1, $2, $3, $4, $5, $6, $7, 0, 0, 0, 0) "
        "ON CONFLICT(digest) DO NOTHING RETURNING id",
        row);
    if (r.rows() == 0) {
      writer_.Rollback();
      writer_.ClearHeld();
      return std::nullopt;
    }
    const std::int64_t captureId = r.Int8(0, 0);
    writer_.Archive(captureId);
    const AddCounts n = writer_.counts();
    c.Exec(
        "UPDATE tarvik.capture SET frames_added = $1, merged = $2, already = $3, undated = $4, "
        "archived = nextval('tarvik.archived') WHERE id = $5",
        Params()
            .Int8(static_cast<std::int64_t>(n.added))
            .Int8(static_cast<std::int64_t>(n.merged))
            .Int8(static_cast<std::int64_t>(n.already))
            .Int8(static_cast<std::int64_t>(n.undated))
            .Int8(captureId));
    writer_.Commit();
    writer_.ClearHeld();
    return n;
  } catch (...) {
    writer_.Rollback();
    throw;
  }
}

PgLiveWriter::PgLiveWriter(PostgresArchive& archive, const WriterOptions& options, const std::string& name)
    : writer_(archive, options), name_(name) {
  writer_.Begin();
  try {
    Result r = writer_.conn().Exec(
        "INSERT INTO tarvik.capture(digest, name, station, added, bytes, telemetry, last_timestamp, frames_added, "
        "merged, already, undated) VALUES(NULL, $1, $2, $3, 0, 0, NULL, 0, 0, 0, 0) RETURNING id",
        Params().Bytea(name).Int8(writer_.stationId()).Int8(static_cast<std::int64_t>(std::time(nullptr))));
    captureId_ = r.Int8(0, 0);
    writer_.Commit();
  } catch (...) {
    writer_.Rollback();
    throw;
  }
}

AddCounts PgLiveWriter::Flush() {
  if (writer_.held() == 0) return {};
  // The frames stay held until they are committed: a failed flush loses none of them.
  writer_.Begin();
  try {
    writer_.Archive(captureId_);
    const AddCounts n = writer_.counts();
    writer_.conn().Exec(
        "UPDATE tarvik.capture SET telemetry = telemetry + $1, frames_added = frames_added + $2, merged = merged + $3, "
        "already = already + $4, undated = undated + $5, "
        "archived = nextval('tarvik.archived') WHERE id = $6",
        Params()
            .Int8(static_cast<std::int64_t>(n.added + n.merged + n.already))
            .Int8(static_cast<std::int64_t>(n.added))
            .Int8(static_cast<std::int64_t>(n.merged))
            .Int8(static_cast<std::int64_t>(n.already))
            .Int8(static_cast<std::int64_t>(n.undated))
            .Int8(captureId_));
    writer_.Commit();
    writer_.ClearHeld();
    return n;
  } catch (...) {
    writer_.Rollback();
    throw;
  }
}

// ---- PostgresArchive -----------------------------------------------------------------------

PostgresArchive::PostgresArchive(const std::string& location, ArchiveMode mode) : conn_(location), mode_(mode) {
  conn_.Connect();
  CheckSchema(mode == ArchiveMode::Write);
  if (mode == ArchiveMode::Write) CheckWritable();
}

void PostgresArchive::EnsureConnected() {
  if (!conn_.Ok()) {
    readDepth_ = 0;
    readBegun_ = false;
    conn_.Connect();
  }
}

void PostgresArchive::CheckSchema(bool mayCreate) {
  Result r = conn_.Exec("SELECT to_regnamespace('tarvik') IS NOT NULL, to_regclass('tarvik.meta') IS NOT NULL");
  if (!r.Bool(0, 0)) {
    if (!mayCreate)
      throw conn_.Error(ArchiveFault::Missing, "no archive in this database (it has no schema \"tarvik\")");
    CreateSchema();
    return;
  }
  const std::string notAnArchive = "not an archive of Tarvik Telemetry Decoder";
  if (!r.Bool(0, 1)) throw conn_.Error(ArchiveFault::NotAnArchive, notAnArchive);
  Result meta = conn_.Exec(
      "SELECT (SELECT value FROM tarvik.meta WHERE key = 'archive'), "
      "(SELECT value FROM tarvik.meta WHERE key = 'schema_version')");
  if (meta.IsNull(0, 0) || meta.Text(0, 0) != kArchiveMark) throw conn_.Error(ArchiveFault::NotAnArchive, notAnArchive);
  const std::string version = meta.IsNull(0, 1) ? std::string() : std::string(meta.Text(0, 1));
  if (version.empty() || version.find_first_not_of("0123456789") != std::string::npos || version.size() > 9)
    throw conn_.Error(ArchiveFault::Damaged, "the archive is damaged: no schema version");
  if (std::stoi(version) > kPostgresSchemaVersion)
    throw conn_.Error(ArchiveFault::NewerSchema, "the archive has schema version " + version + ", newer than version " +
                                                     std::to_string(kPostgresSchemaVersion) +
                                                     " of this program: it needs a newer version of Tarvik Telemetry "
                                                     "Decoder");
}

void PostgresArchive::CreateSchema() {
  conn_.Run("BEGIN");
  try {
    // Another program may be making it this moment.
    conn_.Exec("SELECT pg_advisory_xact_lock($1, $2)", Params().Int4(kLocks).Int4(kCreateLock));
    // The catalog read as a table: what another program committed while this one waited.
    Result r = conn_.Exec("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = 'tarvik')");
    if (!r.Bool(0, 0)) {
      conn_.Run(kPostgresSchemaSql);
      conn_.Run(ParameterTableSql().c_str());
    }
    conn_.Run("COMMIT");
  } catch (const ArchiveError& e) {
    conn_.RollbackQuietly();
    if (e.fault() == ArchiveFault::ReadOnly)
      throw conn_.Error(ArchiveFault::ReadOnly,
                        "permission denied to make the archive in this database (an administrator makes it with "
                        "sql/archive-setup.sql)");
    throw;
  }
  CheckSchema(false);
}

void PostgresArchive::CheckWritable() {
  Result r = conn_.Exec(
      "SELECT has_table_privilege('tarvik.frame', 'INSERT, UPDATE') "
      "AND has_table_privilege('tarvik.reception', 'INSERT') "
      "AND has_table_privilege('tarvik.capture', 'INSERT, UPDATE') "
      "AND has_table_privilege('tarvik.station', 'INSERT') "
      "AND has_table_privilege('tarvik.meta', 'INSERT, UPDATE') "
      "AND has_table_privilege('tarvik.slot', 'INSERT, DELETE') "
      "AND has_table_privilege('tarvik.pass', 'INSERT, DELETE') "
      "AND has_table_privilege('tarvik.pass_station', 'INSERT, DELETE') "
      "AND has_sequence_privilege('tarvik.frame_id', 'USAGE')");
  if (!r.Bool(0, 0))
    throw conn_.Error(ArchiveFault::ReadOnly, "permission denied: the role \"" + conn_.user() +
                                                  "\" may only read this archive (a writer needs the grants of "
                                                  "tarvik_writer)");
}

void PostgresArchive::CheckWriterOptions(const WriterOptions& options) const {
  if (mode_ != ArchiveMode::Write) throw conn_.Error(ArchiveFault::ReadOnly, "the archive was opened for reading only");
  if (options.station.empty()) throw std::invalid_argument("a writer needs a station name");
  if (options.mergeWindow < 0 || options.mergeWindow > kMaxMergeWindow)
    throw std::invalid_argument("the merge window must lie between 0 and " + std::to_string(kMaxMergeWindow) +
                                " seconds");
}

std::optional<KnownCapture> PostgresArchive::FindCapture(const CaptureDigest& digest) {
  ReadScope read(*this);
  Result r = conn_.Exec(
      "SELECT c.name, s.name, c.telemetry, c.last_timestamp FROM tarvik.capture c "
      "JOIN tarvik.station s ON s.id = c.station WHERE c.digest = $1",
      Params().Bytea(std::span<const std::uint8_t>(digest)));
  if (r.rows() == 0) return std::nullopt;
  KnownCapture k;
  k.name = std::string(r.Text(0, 0));
  k.station = std::string(r.Text(0, 1));
  k.telemetryFrames = static_cast<std::size_t>(r.Int8(0, 2));
  if (!r.IsNull(0, 3)) k.lastTimestamp = std::string(r.Text(0, 3));
  return k;
}

std::unique_ptr<CaptureWriter> PostgresArchive::BeginCapture(const WriterOptions& options) {
  return std::make_unique<PgCaptureWriter>(*this, options);
}

std::unique_ptr<LiveWriter> PostgresArchive::BeginLive(const WriterOptions& options, const std::string& name) {
  return std::make_unique<PgLiveWriter>(*this, options, name);
}

void PostgresArchive::BeginRead() {
  if (readDepth_ == 0) EnsureConnected();
  if (readDepth_++ == 0 && !conn_.InTransaction()) {
    try {
      conn_.Run("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
    } catch (...) {
      readDepth_ = 0;
      throw;
    }
    readBegun_ = true;
  }
}

void PostgresArchive::EndRead() {
  if (--readDepth_ == 0 && readBegun_) {
    readBegun_ = false;
    conn_.RollbackQuietly();
  }
}

std::optional<TimeRange> PostgresArchive::TimeExtent() {
  ReadScope read(*this);
  Result r = conn_.Exec(
      "SELECT (SELECT first FROM tarvik.pass ORDER BY first LIMIT 1), "
      "(SELECT last FROM tarvik.pass ORDER BY first DESC LIMIT 1)");
  if (r.IsNull(0, 0)) return std::nullopt;
  return TimeRange{r.Int8(0, 0), r.Int8(0, 1)};
}

std::size_t PostgresArchive::UndatedFrames() {
  ReadScope read(*this);
  Result r = conn_.Exec("SELECT count(*) FROM tarvik.frame WHERE time IS NULL");
  return static_cast<std::size_t>(r.Int8(0, 0));
}

std::vector<std::string> PostgresArchive::Stations() {
  ReadScope read(*this);
  Result r = conn_.Exec("SELECT name FROM tarvik.station ORDER BY name COLLATE \"C\"");
  std::vector<std::string> names;
  for (int i = 0; i < r.rows(); ++i) names.emplace_back(r.Text(i, 0));
  return names;
}

std::optional<std::int64_t> PostgresArchive::StationId(const std::string& name) {
  Result r = conn_.Exec("SELECT id FROM tarvik.station WHERE name = $1", Params().Text(name));
  if (r.rows() == 0) return std::nullopt;
  return r.Int8(0, 0);
}

std::vector<Pass> PostgresArchive::Passes(std::optional<TimeRange> within) {
  ReadScope read(*this);
  const TimeRange range =
      within.value_or(TimeRange{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()});
  Result r = conn_.Exec(
      "SELECT first, last, eps_type_0, eps_type_1, camera, adcs FROM tarvik.pass WHERE first <= $2 AND last >= $1 "
      "ORDER BY first",
      Params().Int8(range.from).Int8(range.to));
  std::vector<Pass> passes;
  for (int i = 0; i < r.rows(); ++i) {
    Pass p;
    p.start = r.Int8(i, 0);
    p.end = r.Int8(i, 1);
    for (int k = 0; k < kFrameTypeCount; ++k)
      p.frames[static_cast<std::size_t>(k)] = static_cast<std::size_t>(r.Int8(i, 2 + k));
    passes.push_back(std::move(p));
  }
  if (passes.empty()) return passes;
  Result s = conn_.Exec(
      "SELECT ps.pass, st.name, ps.frames FROM tarvik.pass_station ps JOIN tarvik.station st ON st.id = ps.station "
      "WHERE ps.pass BETWEEN $1 AND $2 ORDER BY ps.pass, st.name COLLATE \"C\"",
      Params().Int8(passes.front().start).Int8(passes.back().start));
  std::size_t at = 0;
  for (int i = 0; i < s.rows(); ++i) {
    const std::int64_t start = s.Int8(i, 0);
    while (at < passes.size() && passes[at].start < start) ++at;
    if (at < passes.size() && passes[at].start == start)
      passes[at].stations.push_back({std::string(s.Text(i, 1)), static_cast<std::size_t>(s.Int8(i, 2))});
  }
  return passes;
}

template <typename Visit>
void PostgresArchive::ForEachRow(const std::string& sql, const Params& params, Visit visit) {
  const std::string cursor = "tarvik_rows_" + std::to_string(++cursors_);
  conn_.Exec(("DECLARE " + cursor + " NO SCROLL CURSOR FOR " + sql).c_str(), params);
  const std::string fetch = "FETCH " + std::to_string(kFetchRows) + " FROM " + cursor;
  for (;;) {
    Result r = conn_.Exec(fetch.c_str());
    for (int i = 0; i < r.rows(); ++i) visit(r, i);
    if (r.rows() < kFetchRows) break;
  }
  conn_.Run(("CLOSE " + cursor).c_str());
}

void PostgresArchive::VisitFrames(const std::string& sql, const Params& params, const FrameQuery& query,
                                  const FrameVisitor& visit) {
  ArchivedFrame frame;
  std::string rxText;
  ForEachRow(sql, params, [&](const Result& r, int i) {
    frame.id = r.Int8(i, 0);
    frame.time = r.OptInt8(i, 1);
    frame.bytes = r.Bytes(i, 2);
    frame.kind = static_cast<FrameType>(r.Int8(i, 4));
    if (!query.rxTexts) {
      frame.rxText = {};
    } else if (r.IsNull(i, 3)) {
      rxText = frame.time ? UtcText(*frame.time) : std::string();
      frame.rxText = rxText;
    } else {
      frame.rxText = r.Text(i, 3);
    }
    visit(frame);
  });
}

namespace {

// The columns every frame query gives: id, time, bytes, the text of the earliest reception, kind.
std::string FrameColumns(const FrameQuery& query) {
  return std::string("SELECT f.id, f.time, f.bytes, ") +
         (query.rxTexts ? "(SELECT r.text FROM tarvik.reception r WHERE r.frame = f.id ORDER BY r.time, r.station "
                          "LIMIT 1)"
                        : "NULL::bytea") +
         ", f.kind FROM tarvik.frame f ";
}

std::vector<std::int64_t> KindsOf(unsigned kinds) {
  std::vector<std::int64_t> out;
  for (const FrameKind& k : kFrameKinds)
    if (kinds >> static_cast<unsigned>(k.type) & 1u) out.push_back(KindNumber(k.type));
  return out;
}

constexpr const char* kWithStation =
    " AND EXISTS (SELECT 1 FROM tarvik.reception r2 WHERE r2.frame = f.id AND r2.station = $4)";

}  // namespace

void PostgresArchive::ForEachFrame(const FrameQuery& query, const FrameVisitor& visit) {
  ReadScope read(*this);
  std::int64_t station = 0;
  if (!query.station.empty()) {
    const std::optional<std::int64_t> id = StationId(query.station);
    if (!id) return;
    station = *id;
  }
  const std::vector<std::int64_t> kinds = KindsOf(query.kinds);
  const std::string withStation = query.station.empty() ? "" : kWithStation;
  const TimeRange r = query.range.value_or(
      TimeRange{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()});
  Params params;
  params.Int8Array(kinds).Int8(r.from).Int8(r.to);
  if (!query.station.empty()) params.Int8(station);
  if (query.undated && !query.range)
    VisitFrames(
        FrameColumns(query) + "WHERE f.time IS NULL AND f.kind = ANY($1::bigint[])" + withStation + " ORDER BY f.id",
        params, query, visit);
  VisitFrames(FrameColumns(query) + "WHERE f.kind = ANY($1::bigint[]) AND f.time BETWEEN $2 AND $3" + withStation +
                  " ORDER BY f.time, f.id",
              params, query, visit);
}

void PostgresArchive::ForEachFrameIn(const FrameQuery& query, std::span<const TimeRange> ranges,
                                     const FrameVisitor& visit) {
  ReadScope read(*this);
  std::vector<std::int64_t> from, to;
  for (const TimeRange& t : ranges) {
    from.push_back(t.from);
    to.push_back(t.to);
  }
  std::int64_t station = 0;
  if (!query.station.empty()) {
    const std::optional<std::int64_t> id = StationId(query.station);
    if (!id) return;
    station = *id;
  }
  Params params;
  params.Int8Array(KindsOf(query.kinds)).Int8Array(from).Int8Array(to);
  if (!query.station.empty()) params.Int8(station);
  // The ranges do not overlap: each frame once.
  VisitFrames(FrameColumns(query) +
                  "JOIN unnest($2::bigint[], $3::bigint[]) AS range(lo, hi) ON f.time BETWEEN range.lo AND range.hi "
                  "WHERE f.kind = ANY($1::bigint[])" +
                  (query.station.empty() ? "" : kWithStation) + " ORDER BY f.time, f.id",
              params, query, visit);
}

std::vector<FrameReception> PostgresArchive::Receptions(FrameId frame) {
  ReadScope read(*this);
  Result r = conn_.Exec(
      "SELECT s.name, r.text, r.time, c.name FROM tarvik.reception r JOIN tarvik.station s ON s.id = r.station "
      "JOIN tarvik.capture c ON c.id = r.capture WHERE r.frame = $1 ORDER BY r.time, r.station",
      Params().Int8(frame));
  std::vector<FrameReception> out;
  for (int i = 0; i < r.rows(); ++i) {
    FrameReception x;
    x.station = std::string(r.Text(i, 0));
    x.time = r.OptInt8(i, 2);
    x.rxText = r.IsNull(i, 1) ? (x.time ? UtcText(*x.time) : std::string()) : std::string(r.Text(i, 1));
    x.capture = std::string(r.Text(i, 3));
    out.push_back(std::move(x));
  }
  return out;
}

void PostgresArchive::ForEachSlot(FrameType kind, std::span<const int> parameters, std::int64_t firstSlot,
                                  std::int64_t lastSlot, const SlotVisitor& visit) {
  // Only the summaries asked for leave the server: 28 bytes of each parameter.
  const FrameKind& k = KindOf(kind);
  std::string sql = "SELECT slot, frames, first, last";
  Params params;
  params.Int8(KindNumber(kind)).Int8(firstSlot).Int8(lastSlot);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    sql += ", substring(summaries FROM $" + std::to_string(4 + i) + " FOR 28)";
    params.Int4(1 + 28 * (parameters[i] - k.firstParameter));
  }
  sql += " FROM tarvik.slot WHERE kind = $1 AND slot BETWEEN $2 AND $3 ORDER BY slot";
  Result r = conn_.Exec(sql.c_str(), params);
  std::vector<ValueSummary> summaries(parameters.size());
  for (int row = 0; row < r.rows(); ++row) {
    SlotSummary s;
    s.slot = r.Int8(row, 0);
    s.frames = static_cast<std::size_t>(r.Int8(row, 1));
    s.first = r.Int8(row, 2);
    s.last = r.Int8(row, 3);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const std::optional<ValueSummary> v = DecodeSummary(r.Bytes(row, static_cast<int>(4 + i)), 0);
      if (!v) throw conn_.Error(ArchiveFault::Damaged, "the archive is damaged: a summary is cut short");
      summaries[i] = *v;
    }
    s.values = summaries;
    visit(s);
  }
}

}  // namespace

std::unique_ptr<Archive> OpenPostgresArchive(const std::string& location, ArchiveMode mode) {
  return std::make_unique<PostgresArchive>(location, mode);
}

std::string ParameterTableSql() {
  std::string sql =
      "-- The parameters of the decoder, one row each (made by the program from its own table;\n"
      "-- tests/archive checks that this file is what it makes).\n"
      "INSERT INTO tarvik.parameter(id, table_name, caption, kind, position, reader, divisor) VALUES\n";
  for (int i = 0; i < kParameterCount; ++i) {
    const ParamDef& p = Parameter(i);
    char divisor[32];
    std::snprintf(divisor, sizeof divisor, "%.17g", p.divisor);
    sql += "  (" + std::to_string(i) + ", " + SqlText(KindOf(LocateParameter(i).type).name) + ", " +
           SqlText(LimitsKey(i)) + ", " + std::to_string(static_cast<int>(LocateParameter(i).type)) + ", " +
           std::to_string(p.position) + ", '" + ReaderName(p.reader) + "', " + divisor + ")" +
           (i + 1 < kParameterCount ? ",\n" : ";\n");
  }
  return sql;
}

}  // namespace tarvik
