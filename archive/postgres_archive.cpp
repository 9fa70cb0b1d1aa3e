#include "archive/postgres_archive.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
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
#include "decode/limits.h"
#include "decode/utc_time.h"

namespace tarvik {

namespace {

// The frames of kinds $1 from `ranges`.lo to `ranges`.hi, as `f`: an index scan per range
// (OFFSET 0 keeps the planner from making it a join of its own choice, which, with statistics
// that do not know the table yet, read every frame of the kinds once for all the ranges).
std::string FramesWithin(const char* ranges) {
  return std::string("(SELECT * FROM tarvik.frame f WHERE f.kind = ANY($1::bigint[]) AND f.time BETWEEN ") + ranges +
         ".lo AND " + ranges + ".hi OFFSET 0) AS f ";
}

using pg::Params;
using pg::Result;

// The advisory locks of the archive (two 32-bit keys): an hour's, and the others'.
constexpr std::int32_t kHourLocks = 0x54524B48;  // "TRKH"
constexpr std::int32_t kLocks = 0x54524B4C;      // "TRKL"
constexpr std::int32_t kStructureLock = 1, kCreateLock = 3, kUndatedLock = 4;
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
  std::size_t batches() const { return spooled_.size() + (current_.empty() ? 0 : 1); }
  /// Batch `i` into `out`.
  void Load(std::size_t i, PendingFrames& out, const pg::Connection& conn) const;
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

void HeldFrames::Load(std::size_t i, PendingFrames& out, const pg::Connection& conn) const {
  if (i >= spooled_.size()) {
    out = current_;
    return;
  }
  const auto [at, size] = spooled_[i];
  std::string bytes(size, '\0');
  std::size_t read = 0;
  if (std::fseek(spool_, at, SEEK_SET) != 0 || std::fread(bytes.data(), 1, size, spool_) != size ||
      !out.ReadFrom(bytes, read))
    throw conn.Error(ArchiveFault::Io, "the frames of the capture could not be read back from the temporary folder");
}

void HeldFrames::Clear() {
  current_.Clear();
  if (spool_) std::fclose(spool_);
  spool_ = nullptr;
  spooled_.clear();
  spooledFrames_ = 0;
}

// One writer transaction: the frames held, merged and written, the summaries and passes made
// anew, and the row of the capture (or live session), in three round trips to the server
// (pipelines): the locks and what the first batch needs to be decided; the frames written
// (and what the next batch needs, or the slots to sum up again); summaries, passes, commit.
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

  /// Adds the statement that makes or finds the row of the capture to the first pipeline
  /// (its first row's first column: the capture's id; no row: archive nothing); `$1` of its
  /// parameters is the station's name.
  using RowStatement = std::function<std::size_t(pg::Pipeline&)>;
  /// Adds the last statements before the commit (the capture's figures).
  using FinishStatements = std::function<void(pg::Pipeline&, std::int64_t captureId, const AddCounts&)>;
  /// Archives the frames held in one transaction; their counts, or nothing when the row
  /// statement gave no row (nothing archived). The frames stay held. Throws ArchiveError.
  std::optional<AddCounts> Run(const RowStatement& row, const FinishStatements& finish);

  const std::string& station() const { return options_.station; }
  pg::Connection& conn();

 private:
  // What the server said about one batch before it is decided.
  struct Prepared {
    std::size_t ids = 0, undated = 0, candidates = 0;
    bool hasUndated = false;
  };

  /// Forgets the rows of frames, receptions and moved times once they are sent (or given up).
  void ClearRows();
  void Reset();
  void Rollback();
  Prepared Prepare(pg::Pipeline& p, const PendingFrames& batch, std::vector<PendingFrames::Cluster>& clusters,
                   std::vector<PendingFrames::Dated>& dated) const;
  void Decide(const PendingFrames& batch, const std::vector<PendingFrames::Cluster>& clusters,
              const std::vector<PendingFrames::Dated>& dated, const Prepared& prepared,
              std::vector<pg::Result>& results);
  bool LoadFrameCandidates(FrameType kind, std::int64_t lo, std::int64_t hi, std::span<const std::uint8_t> only);
  void DecideUndated(const PendingFrames& batch, const PendingFrame& p, bool archived);
  void QueueWrites(pg::Pipeline& p);
  void QueueReception(FrameId frame, const PendingFrame& p);
  void Touch(FrameType kind, std::int64_t time, bool summaries);
  void TouchWithNewFrame(FrameType kind, std::int64_t time, std::span<const std::uint8_t> bytes);
  std::vector<std::pair<int, std::pair<std::int64_t, std::int64_t>>> SlotRuns() const;
  void QueueSlots(pg::Pipeline& p, const std::vector<pg::Result>& reads, std::size_t first);
  void QueuePasses(pg::Pipeline& p);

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
  // The writes of a batch, column by column.
  std::vector<std::int64_t> frameIds_, frameKinds_;
  std::vector<std::optional<std::int64_t>> frameTimes_;
  std::vector<std::optional<std::string>> frameBytes_;
  std::vector<std::int64_t> rxFrames_;
  std::vector<std::optional<std::int64_t>> rxTimes_;
  std::vector<std::optional<std::string>> rxTexts_;
  std::map<FrameId, std::int64_t> moved_;  // new (earlier) times of merged frames
  // Frames without a date added by this transaction: kind and bytes, and the text.
  std::set<std::pair<std::string, std::string>> undatedAdded_;

  using SlotKey = std::pair<int, std::int64_t>;
  std::set<SlotKey> existingSlots_;  // the slots of the hours held that hold frames
  std::set<SlotKey> touchedSlots_;
  std::map<SlotKey, SlotAccumulator> fresh_;
  std::set<std::int64_t> touchedHours_;    // whose runs are made anew
  std::vector<std::int64_t> mergedTimes_;  // times of frames that gained a reception and did not move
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
  /// The widest merge window this object saw last (writers guess their reach from it).
  std::int64_t widestSeen() const { return widestSeen_; }
  void setWidestSeen(std::int64_t w) { widestSeen_ = w; }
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
  // The statements of a read go out through these: the first of a read takes the read
  // transaction's BEGIN along in the same round trip.
  pg::Pipeline ReadPipeline();
  std::vector<Result> RunRead(pg::Pipeline& pipeline);
  Result ReadExec(const char* sql, const Params& params = Params());

  pg::Connection conn_;
  ArchiveMode mode_;
  int readDepth_ = 0;
  bool readBegun_ = false;
  bool beginPending_ = false;  // the read transaction is begun by the read's first statement
  int cursors_ = 0;
  std::int64_t widestSeen_ = 0;
};

// ---- PgFrameWriter -------------------------------------------------------------------------

PgFrameWriter::PgFrameWriter(PostgresArchive& archive, const WriterOptions& options)
    : archive_(archive), options_(options) {
  archive.CheckWriterOptions(options);
}

pg::Connection& PgFrameWriter::conn() { return archive_.conn(); }

void PgFrameWriter::ClearRows() {
  frameIds_.clear();
  frameKinds_.clear();
  frameTimes_.clear();
  frameBytes_.clear();
  rxFrames_.clear();
  rxTimes_.clear();
  rxTexts_.clear();
  moved_.clear();
}

void PgFrameWriter::Reset() {
  counts_ = {};
  candidates_.Clear();
  ids_.clear();
  ClearRows();
  undatedAdded_.clear();
  existingSlots_.clear();
  touchedSlots_.clear();
  fresh_.clear();
  touchedHours_.clear();
  mergedTimes_.clear();
}

void PgFrameWriter::Rollback() {
  conn().RollbackQuietly();
  Reset();
}

std::optional<AddCounts> PgFrameWriter::Run(const RowStatement& row, const FinishStatements& finish) {
  const std::int64_t window = options_.mergeWindow;
  bool alone = false;
  for (int attempt = 0;; ++attempt) {
    archive_.EnsureConnected();
    Reset();
    pg::Connection& c = conn();
    widest_ = archive_.widestSeen();
    reach_ = std::max(window, widest_);
    // A new station or a wider merge window changes what every writer sees: such a writer is
    // alone, so that station numbers and reaches follow the order of the commits.
    alone = alone || window > widest_;
    try {
      pg::Pipeline p(c);
      p.Add("BEGIN");
      // A writer's statements each take a few hundred rows through the indexes, whatever the
      // archive's size or the planner's guesses at ranges of times given as parameters: plans
      // that scan whole tables are ruled out, and so are bitmap scans, which a table not yet
      // analysed makes the planner take for the two or four receptions of a frame (a bitmap
      // built and read for each frame: twice the time of the index scan).
      p.Add(
          "SELECT set_config('lock_timeout', $1, true), set_config('enable_seqscan', 'off', true), "
          "set_config('enable_hashjoin', 'off', true), set_config('enable_mergejoin', 'off', true), "
          "set_config('enable_bitmapscan', 'off', true), set_config('max_parallel_workers_per_gather', '0', true), "
          "set_config('jit', 'off', true)",
          Params().Text(std::to_string(kPostgresLockTimeoutSeconds) + "s"));
      p.Add(alone ? "SELECT pg_advisory_xact_lock($1, $2)" : "SELECT pg_advisory_xact_lock_shared($1, $2)",
            Params().Int4(kLocks).Int4(kStructureLock));
      if (alone)
        p.Add("INSERT INTO tarvik.station(name) VALUES($1) ON CONFLICT(name) DO NOTHING",
              Params().Text(options_.station));
      const std::size_t look = p.Add(
          "SELECT (SELECT id FROM tarvik.station WHERE name = $1), "
          "(SELECT value::bigint FROM tarvik.meta WHERE key = 'widest_merge_window')",
          Params().Text(options_.station));
      const std::size_t rowAt = row(p);
      // The hours whose frames the held ones may merge with, each locked, in ascending order.
      std::vector<std::int64_t> locks;
      for (std::int64_t hour : hours_) {
        const std::int64_t first = SlotOf(hour * kSummarySlotSeconds - reach_);
        const std::int64_t last = SlotOf(hour * kSummarySlotSeconds + kSummarySlotSeconds - 1 + reach_);
        for (std::int64_t h = std::max(first, locks.empty() ? first : locks.back() + 1); h <= last; ++h)
          locks.push_back(h);
      }
      if (undated_) p.Add("SELECT pg_advisory_xact_lock($1, $2)", Params().Int4(kLocks).Int4(kUndatedLock));
      if (!locks.empty())
        p.Add("SELECT count(pg_advisory_xact_lock($1, h::integer)) FROM unnest($2::bigint[]) AS h",
              Params().Int4(kHourLocks).Int8Array(locks));
      const std::vector<std::int64_t> hours(hours_.begin(), hours_.end());
      const std::size_t slots =
          p.Add("SELECT kind, slot FROM tarvik.slot WHERE kind IN (0, 1, 2, 3) AND slot = ANY($1::bigint[])",
                Params().Int8Array(hours));
      PendingFrames batch, next;
      std::vector<PendingFrames::Cluster> clusters;
      std::vector<PendingFrames::Dated> dated;
      Prepared prepared;
      const std::size_t batches = held_.batches();
      if (batches > 0) {
        held_.Load(0, batch, c);
        prepared = Prepare(p, batch, clusters, dated);
      }
      std::vector<Result> results = p.Run();

      const Result& l = results[look];
      const std::int64_t widest = l.IsNull(0, 1) ? 0 : l.Int8(0, 1);
      archive_.setWidestSeen(widest);
      if (l.IsNull(0, 0) || window > widest) {
        if (!alone) {  // a new station, or a wider window than any: again, alone
          Rollback();
          alone = true;
          continue;
        }
      }
      if (std::max(window, widest) != reach_) {  // another writer widened the window meanwhile
        Rollback();
        if (attempt > 8) throw c.Error(ArchiveFault::Busy, "the merge window kept changing");
        continue;
      }
      stationId_ = l.Int8(0, 0);
      if (results[rowAt].rows() == 0) {
        Rollback();
        return std::nullopt;
      }
      captureId_ = results[rowAt].Int8(0, 0);
      for (int i = 0; i < results[slots].rows(); ++i)
        existingSlots_.insert({static_cast<int>(results[slots].Int8(i, 0)), results[slots].Int8(i, 1)});

      std::size_t reads = 0;
      std::vector<std::pair<int, std::pair<std::int64_t, std::int64_t>>> runs;
      for (std::size_t i = 0; i < batches; ++i) {
        Decide(batch, clusters, dated, prepared, results);
        pg::Pipeline q(c);
        QueueWrites(q);
        if (i + 1 < batches) {
          held_.Load(i + 1, next, c);
          prepared = Prepare(q, next, clusters, dated);
          std::swap(batch, next);
        } else {
          reads = q.size();
          runs = SlotRuns();
          for (const auto& [kind, span] : runs)
            q.Add("SELECT time, bytes FROM tarvik.frame WHERE kind = $1 AND time BETWEEN $2 AND $3 ORDER BY time, id",
                  Params()
                      .Int8(kind)
                      .Int8(span.first * kSummarySlotSeconds)
                      .Int8(span.second * kSummarySlotSeconds + kSummarySlotSeconds - 1));
        }
        results = q.Run();
      }
      pg::Pipeline f(c);
      QueueSlots(f, results, reads);
      QueuePasses(f);
      if (window > widest)
        f.Add(
            "INSERT INTO tarvik.meta(key, value) VALUES('widest_merge_window', $1) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            Params().Text(std::to_string(window)));
      finish(f, captureId_, counts_);
      f.Add("COMMIT");
      f.Run();
      archive_.setWidestSeen(std::max(window, widest));
      return counts_;
    } catch (...) {
      Rollback();
      throw;
    }
  }
}

PgFrameWriter::Prepared PgFrameWriter::Prepare(pg::Pipeline& p, const PendingFrames& batch,
                                               std::vector<PendingFrames::Cluster>& clusters,
                                               std::vector<PendingFrames::Dated>& dated) const {
  Prepared prepared;
  // Numbers for every frame of the batch that may be new: a block of kBatchFrames.
  prepared.ids = p.Add("SELECT nextval('tarvik.frame_id')");
  // The frames without a date that the station has archived: their places among them (from 1).
  std::vector<std::optional<std::string>> bytes, texts;
  std::vector<std::int64_t> kinds;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const PendingFrame& f = batch[i];
    if (f.time) continue;
    const std::span<const std::uint8_t> b = batch.Bytes(f);
    bytes.emplace_back(std::string(reinterpret_cast<const char*>(b.data()), b.size()));
    kinds.push_back(KindNumber(f.kind));
    texts.emplace_back(std::string(f.Text()));
  }
  if (!kinds.empty()) {
    prepared.hasUndated = true;
    prepared.undated = p.Add(
        "SELECT u.n FROM unnest($1::bytea[], $2::bigint[], $3::bytea[]) WITH ORDINALITY AS u(b, k, t, n) "
        "WHERE EXISTS (SELECT 1 FROM tarvik.frame f JOIN tarvik.reception r ON r.frame = f.id "
        "AND r.station = (SELECT id FROM tarvik.station WHERE name = $4) "
        "WHERE f.time IS NULL AND f.bytes = u.b AND f.kind = u.k AND r.text = u.t) ORDER BY u.n",
        Params().ByteaArray(bytes).Int8Array(kinds).ByteaArray(texts).Text(options_.station));
  }
  // The archived frames within reach of each cluster of dated frames, cluster by cluster.
  dated = batch.DatedOrder();
  clusters = PendingFrames::Clusters(dated, reach_);
  std::vector<std::int64_t> los, his, datedKinds;
  for (const PendingFrames::Cluster& cl : clusters) {
    los.push_back(cl.lo);
    his.push_back(cl.hi);
  }
  for (const PendingFrames::Dated& f : dated)
    if (std::find(datedKinds.begin(), datedKinds.end(), KindNumber(batch[f.index].kind)) == datedKinds.end())
      datedKinds.push_back(KindNumber(batch[f.index].kind));
  prepared.candidates = p.Add(
      "SELECT g.n, f.id, f.kind, f.time, f.bytes, r.station, r.time, r.text "
      "FROM unnest($2::bigint[], $3::bigint[]) WITH ORDINALITY AS g(lo, hi, n) "
      "CROSS JOIN LATERAL " +
          FramesWithin("g") + "JOIN tarvik.reception r ON r.frame = f.id ORDER BY g.n, f.id",
      Params().Int8Array(datedKinds).Int8Array(los).Int8Array(his));
  return prepared;
}

FrameId PgFrameWriterNextId(std::vector<FrameId>& ids, std::size_t& next, const pg::Connection& conn) {
  if (next >= ids.size()) throw conn.Error(ArchiveFault::Io, "no frame number left for the batch");
  return ids[next++];
}

void PgFrameWriter::Decide(const PendingFrames& batch, const std::vector<PendingFrames::Cluster>& clusters,
                           const std::vector<PendingFrames::Dated>& dated, const Prepared& prepared,
                           std::vector<pg::Result>& results) {
  const std::int64_t block = results[prepared.ids].Int8(0, 0);
  ids_.clear();
  for (std::size_t i = 0; i < batch.size(); ++i)
    ids_.push_back(block * static_cast<std::int64_t>(kBatchFrames) + static_cast<std::int64_t>(i));
  nextId_ = 0;

  if (prepared.hasUndated) {
    std::set<std::int64_t> archived;
    const Result& u = results[prepared.undated];
    for (int i = 0; i < u.rows(); ++i) archived.insert(u.Int8(i, 0));
    std::int64_t n = 0;
    for (std::size_t i = 0; i < batch.size(); ++i)
      if (!batch[i].time) DecideUndated(batch, batch[i], archived.contains(++n));
  }

  const Result& cand = results[prepared.candidates];
  int row = 0;
  for (std::size_t ci = 0; ci < clusters.size(); ++ci) {
    const PendingFrames::Cluster& cl = clusters[ci];
    const auto n = static_cast<std::int64_t>(ci + 1);
    candidates_.Clear();
    candidates_.BeginLoad();
    bool perFrame = false;
    for (; row < cand.rows() && cand.Int8(row, 0) == n; ++row) {
      if (perFrame) continue;
      const std::optional<std::string_view> text =
          cand.IsNull(row, 7) ? std::nullopt : std::optional(cand.Text(row, 7));
      perFrame = !candidates_.LoadRow(cand.Int8(row, 1), static_cast<FrameType>(cand.Int8(row, 2)), cand.Int8(row, 3),
                                      cand.Bytes(row, 4), cand.Int8(row, 5) == stationId_, cand.OptInt8(row, 6), text,
                                      kMaxCandidates);
    }
    candidates_.EndLoad();

    for (std::size_t k = cl.begin; k < cl.end; ++k) {
      const PendingFrame& p = batch[dated[k].index];
      const std::span<const std::uint8_t> bytes = batch.Bytes(p);
      const std::int64_t t = dated[k].time;
      if (perFrame) {
        candidates_.Clear();
        LoadFrameCandidates(p.kind, t - reach_, t + reach_, bytes);
      }
      const CandidateFrames::Decision d = candidates_.Decide(p, t, bytes, options_.mergeWindow);
      if (d.outcome == MergeOutcome::AlreadyArchived) {
        ++counts_.already;
        continue;
      }
      if (d.outcome == MergeOutcome::Merge) {
        const FrameId id = candidates_[d.candidate].id;
        QueueReception(id, p);
        const std::int64_t was = candidates_.Merge(d.candidate, p, t);
        if (t < was) {
          const auto [at, added] = moved_.emplace(id, t);
          if (!added) at->second = std::min(at->second, t);
          Touch(p.kind, was, true);
          Touch(p.kind, t, true);
        } else {
          mergedTimes_.push_back(was);  // a reception more in the frame's run
        }
        ++counts_.merged;
        continue;
      }
      const FrameId id = PgFrameWriterNextId(ids_, nextId_, conn());
      frameIds_.push_back(id);
      frameKinds_.push_back(KindNumber(p.kind));
      frameTimes_.emplace_back(t);
      frameBytes_.emplace_back(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      QueueReception(id, p);
      TouchWithNewFrame(p.kind, t, bytes);
      candidates_.AddNew(id, p, t, bytes);
      ++counts_.added;
    }
  }
}

bool PgFrameWriter::LoadFrameCandidates(FrameType kind, std::int64_t lo, std::int64_t hi,
                                        std::span<const std::uint8_t> only) {
  Result r = conn().Exec(
      "SELECT f.id, f.kind, f.time, f.bytes, r.station, r.time, r.text FROM tarvik.frame f "
      "JOIN tarvik.reception r ON r.frame = f.id "
      "WHERE f.kind = $1 AND f.time BETWEEN $2 AND $3 AND f.bytes = $4 ORDER BY f.id",
      Params().Int8(KindNumber(kind)).Int8(lo).Int8(hi).Bytea(only));
  candidates_.BeginLoad();
  for (int i = 0; i < r.rows(); ++i) {
    const std::optional<std::string_view> text = r.IsNull(i, 6) ? std::nullopt : std::optional(r.Text(i, 6));
    if (!candidates_.LoadRow(r.Int8(i, 0), kind, r.Int8(i, 2), r.Bytes(i, 3), r.Int8(i, 4) == stationId_,
                             r.OptInt8(i, 5), text, std::numeric_limits<std::size_t>::max()))
      return false;
  }
  candidates_.EndLoad();
  return true;
}

void PgFrameWriter::QueueReception(FrameId frame, const PendingFrame& p) {
  rxFrames_.push_back(frame);
  rxTimes_.push_back(p.time);
  if (p.canonical) {
    rxTexts_.emplace_back();
  } else {
    rxTexts_.emplace_back(std::string(p.Text()));
  }
}

void PgFrameWriter::DecideUndated(const PendingFrames& batch, const PendingFrame& p, bool archived) {
  ++counts_.undated;
  const std::span<const std::uint8_t> bytes = batch.Bytes(p);
  std::pair<std::string, std::string> key{std::string(1, static_cast<char>(p.kind)), std::string(p.Text())};
  key.first.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (archived || undatedAdded_.contains(key)) {
    ++counts_.already;
    return;
  }
  const FrameId id = PgFrameWriterNextId(ids_, nextId_, conn());
  frameIds_.push_back(id);
  frameKinds_.push_back(KindNumber(p.kind));
  frameTimes_.emplace_back();
  frameBytes_.emplace_back(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  QueueReception(id, p);
  undatedAdded_.insert(std::move(key));
  ++counts_.added;
}

void PgFrameWriter::QueueWrites(pg::Pipeline& p) {
  if (!frameIds_.empty()) {
    p.Add(
        "INSERT INTO tarvik.frame(id, kind, time, bytes) SELECT i, k::smallint, t, b "
        "FROM unnest($1::bigint[], $2::bigint[], $3::bigint[], $4::bytea[]) AS x(i, k, t, b)",
        Params().Int8Array(frameIds_).Int8Array(frameKinds_).Int8Array(frameTimes_).ByteaArray(frameBytes_));
  }
  if (!rxFrames_.empty()) {
    p.Add(
        "INSERT INTO tarvik.reception(frame, station, capture, time, text) SELECT f, $4::integer, $5, t, x "
        "FROM unnest($1::bigint[], $2::bigint[], $3::bytea[]) AS u(f, t, x)",
        Params().Int8Array(rxFrames_).Int8Array(rxTimes_).ByteaArray(rxTexts_).Int8(stationId_).Int8(captureId_));
  }
  if (!moved_.empty()) {
    std::vector<std::int64_t> ids, times;
    for (const auto& [id, t] : moved_) {
      ids.push_back(id);
      times.push_back(t);
    }
    p.Add(
        "UPDATE tarvik.frame f SET time = m.time FROM unnest($1::bigint[], $2::bigint[]) AS m(id, time) "
        "WHERE f.id = m.id",
        Params().Int8Array(ids).Int8Array(times));
  }
  ClearRows();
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

std::vector<std::pair<int, std::pair<std::int64_t, std::int64_t>>> PgFrameWriter::SlotRuns() const {
  // Neighbouring touched slots of one kind: one read.
  std::vector<std::pair<int, std::pair<std::int64_t, std::int64_t>>> runs;
  for (const auto& [kind, slot] : touchedSlots_) {
    if (!runs.empty() && runs.back().first == kind && runs.back().second.second + 1 == slot) {
      runs.back().second.second = slot;
    } else {
      runs.push_back({kind, {slot, slot}});
    }
  }
  return runs;
}

void PgFrameWriter::QueueSlots(pg::Pipeline& p, const std::vector<pg::Result>& reads, std::size_t first) {
  if (touchedSlots_.empty() && fresh_.empty()) return;
  std::vector<std::int64_t> kinds, slots, frames, firsts, lasts, goneKinds, goneSlots;
  std::vector<std::optional<std::string>> summaries;
  const auto put = [&](int kind, std::int64_t slot, const SlotAccumulator& a) {
    goneKinds.push_back(kind);
    goneSlots.push_back(slot);
    if (a.frames() == 0) return;
    kinds.push_back(kind);
    slots.push_back(slot);
    frames.push_back(static_cast<std::int64_t>(a.frames()));
    firsts.push_back(a.first());
    lasts.push_back(a.last());
    summaries.emplace_back(EncodeSummaries(a.values()));
  };
  for (const auto& [key, a] : fresh_) put(key.first, key.second, a);
  std::vector<SlotAccumulator> acc;
  acc.reserve(std::size(kFrameKinds));
  for (const FrameKind& k : kFrameKinds) acc.emplace_back(k.type);
  const auto runs = SlotRuns();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Result& r = reads[first + i];
    const int kind = runs[i].first;
    SlotAccumulator& a = acc[static_cast<std::size_t>(kind)];
    int row = 0;
    for (std::int64_t slot = runs[i].second.first; slot <= runs[i].second.second; ++slot) {
      a.Reset();
      for (; row < r.rows() && SlotOf(r.Int8(row, 0)) == slot; ++row) a.Add(r.Int8(row, 0), r.Bytes(row, 1));
      put(kind, slot, a);
    }
  }
  p.Add(
      "DELETE FROM tarvik.slot s USING unnest($1::bigint[], $2::bigint[]) AS d(kind, slot) "
      "WHERE s.kind = d.kind AND s.slot = d.slot",
      Params().Int8Array(goneKinds).Int8Array(goneSlots));
  if (!kinds.empty())
    p.Add(
        "INSERT INTO tarvik.slot(kind, slot, frames, first, last, summaries) SELECT k::smallint, s, n, f, l, b "
        "FROM unnest($1::bigint[], $2::bigint[], $3::bigint[], $4::bigint[], $5::bigint[], $6::bytea[]) "
        "AS x(k, s, n, f, l, b)",
        Params().Int8Array(kinds).Int8Array(slots).Int8Array(frames).Int8Array(firsts).Int8Array(lasts).ByteaArray(
            summaries));
  touchedSlots_.clear();
  fresh_.clear();
}

void PgFrameWriter::QueuePasses(pg::Pipeline& p) {
  // The runs of the touched hours, neighbouring hours in one call (the passes are the runs
  // joined when they are read: no writer touches another's hours).
  std::int64_t lo = 0, hi = 0;
  bool open = false;
  const auto remake = [&] {
    p.Add("SELECT tarvik.remake_runs($1, $2)",
          Params().Int8(lo * kSummarySlotSeconds).Int8(hi * kSummarySlotSeconds + kSummarySlotSeconds - 1));
  };
  for (std::int64_t hour : touchedHours_) {
    if (open && hour == hi + 1) {
      hi = hour;
      continue;
    }
    if (open) remake();
    lo = hi = hour;
    open = true;
  }
  if (open) remake();
  // Frames that only gained a reception in hours not made anew: their runs count it.
  std::vector<std::int64_t> times;
  for (std::int64_t t : mergedTimes_)
    if (!touchedHours_.contains(SlotOf(t))) times.push_back(t);
  if (!times.empty()) {
    // The run of each time is the last that starts at or before it (within its hour): the runs
    // of the hours of the times and the times in one ordering, each time taking the latest
    // start before it; one read of the runs instead of a look-up per time.
    const auto [earliest, latest] = std::minmax_element(times.begin(), times.end());
    p.Add(
        "INSERT INTO tarvik.run_station(run, station, frames) SELECT w.first, $2::integer, count(*) "
        "FROM (SELECT u.time, max(u.run) OVER (ORDER BY u.at, u.time IS NULL DESC) AS first "
        "      FROM (SELECT r.first AS at, r.first AS run, NULL::bigint AS time FROM tarvik.run r "
        "            WHERE r.first BETWEEN $3 AND $4 "
        "            UNION ALL SELECT m.time, NULL, m.time FROM unnest($1::bigint[]) AS m(time)) AS u) AS w "
        "WHERE w.time IS NOT NULL AND w.first IS NOT NULL GROUP BY w.first "
        "ON CONFLICT(run, station) DO UPDATE SET frames = tarvik.run_station.frames + excluded.frames",
        Params().Int8Array(times).Int8(stationId_).Int8(SlotOf(*earliest) * kSummarySlotSeconds).Int8(*latest));
  }
  touchedHours_.clear();
  mergedTimes_.clear();
}

// ---- The writers ---------------------------------------------------------------------------

namespace {

// The counts of a capture as the parameters of a statement, in the capture table's order: frames
// added, merged, already archived, undated.
Params CountParams(Params params, const AddCounts& n) {
  params.Int8(static_cast<std::int64_t>(n.added))
      .Int8(static_cast<std::int64_t>(n.merged))
      .Int8(static_cast<std::int64_t>(n.already))
      .Int8(static_cast<std::int64_t>(n.undated));
  return params;
}

}  // namespace

std::optional<AddCounts> PgCaptureWriter::Commit(const CaptureRecord& record) {
  if (done_) throw std::logic_error("a capture writer commits once");
  done_ = true;
  const auto row = [&](pg::Pipeline& p) {
    // The same bytes committed meanwhile give no row (and a writer of the same bytes at work
    // makes this one wait for its end).
    Params params;
    params.Text(writer_.station()).Bytea(std::span<const std::uint8_t>(record.digest)).Bytea(record.name);
    params.Int8(static_cast<std::int64_t>(std::time(nullptr))).Int8(static_cast<std::int64_t>(record.bytes));
    params.Int8(static_cast<std::int64_t>(record.telemetryFrames));
    if (record.lastTimestamp) {
      params.Bytea(*record.lastTimestamp);
    } else {
      params.Null();
    }
    return p.Add(
        "INSERT INTO tarvik.capture(digest, name, station, added, bytes, telemetry, last_timestamp, frames_added, "
        "merged, already, undated) SELECT $2, $3, s.id, $4, $5, $6, $7::bytea, 0, 0, 0, 0 FROM tarvik.station s "
        "WHERE s.name = $1 ON CONFLICT(digest) DO NOTHING RETURNING id",
        params);
  };
  const auto finish = [](pg::Pipeline& p, std::int64_t captureId, const AddCounts& n) {
    p.Add(
        "UPDATE tarvik.capture SET frames_added = $1, merged = $2, already = $3, undated = $4, "
        "archived = nextval('tarvik.archived') WHERE id = $5",
        CountParams(Params(), n).Int8(captureId));
  };
  const std::optional<AddCounts> counts = writer_.Run(row, finish);
  writer_.ClearHeld();
  return counts;
}

PgLiveWriter::PgLiveWriter(PostgresArchive& archive, const WriterOptions& options, const std::string& name)
    : writer_(archive, options) {
  const auto row = [&](pg::Pipeline& p) {
    return p.Add(
        "INSERT INTO tarvik.capture(digest, name, station, added, bytes, telemetry, last_timestamp, frames_added, "
        "merged, already, undated) SELECT NULL, $2, s.id, $3, 0, 0, NULL, 0, 0, 0, 0 FROM tarvik.station s "
        "WHERE s.name = $1 RETURNING id",
        Params().Text(options.station).Bytea(name).Int8(static_cast<std::int64_t>(std::time(nullptr))));
  };
  writer_.Run(row, [this](pg::Pipeline&, std::int64_t captureId, const AddCounts&) { captureId_ = captureId; });
}

AddCounts PgLiveWriter::Flush() {
  if (writer_.held() == 0) return {};
  // The frames stay held until they are committed: a failed flush loses none of them.
  const auto row = [this](pg::Pipeline& p) {
    return p.Add("SELECT id FROM tarvik.capture WHERE id = $2 AND $1::text IS NOT NULL",
                 Params().Text(writer_.station()).Int8(captureId_));
  };
  const auto finish = [](pg::Pipeline& p, std::int64_t captureId, const AddCounts& n) {
    p.Add(
        "UPDATE tarvik.capture SET telemetry = telemetry + $1, frames_added = frames_added + $2, merged = merged + $3, "
        "already = already + $4, undated = undated + $5, archived = nextval('tarvik.archived') WHERE id = $6",
        CountParams(Params().Int8(static_cast<std::int64_t>(n.added + n.merged + n.already)), n).Int8(captureId));
  };
  const std::optional<AddCounts> counts = writer_.Run(row, finish);
  if (!counts) throw writer_.conn().Error(ArchiveFault::Damaged, "the archive is damaged: its live session is gone");
  writer_.ClearHeld();
  return *counts;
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
      "(SELECT value FROM tarvik.meta WHERE key = 'schema_version'), "
      "(SELECT value FROM tarvik.meta WHERE key = 'widest_merge_window')");
  if (meta.IsNull(0, 0) || meta.Text(0, 0) != kArchiveMark) throw conn_.Error(ArchiveFault::NotAnArchive, notAnArchive);
  const std::string version = meta.IsNull(0, 1) ? std::string() : std::string(meta.Text(0, 1));
  if (version.empty() || version.find_first_not_of("0123456789") != std::string::npos || version.size() > 9)
    throw conn_.Error(ArchiveFault::Damaged, "the archive is damaged: no schema version");
  if (!meta.IsNull(0, 2)) {
    const std::string_view widest = meta.Text(0, 2);
    const auto [end, error] = std::from_chars(widest.data(), widest.data() + widest.size(), widestSeen_);
    if (error != std::errc() || end != widest.data() + widest.size())
      throw conn_.Error(ArchiveFault::Damaged, "the archive is damaged: no widest merge window");
  }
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
      "AND has_table_privilege('tarvik.run', 'INSERT, DELETE') "
      "AND has_table_privilege('tarvik.run_station', 'INSERT, DELETE') "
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
  Result r = ReadExec(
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
    readBegun_ = true;
    beginPending_ = true;
  }
}

void PostgresArchive::EndRead() {
  if (--readDepth_ == 0 && readBegun_) {
    readBegun_ = false;
    if (beginPending_)
      beginPending_ = false;  // nothing was read: nothing begun
    else
      conn_.RollbackSoon();
  }
}

pg::Pipeline PostgresArchive::ReadPipeline() {
  pg::Pipeline p(conn_);
  if (beginPending_) {
    // One moment of the archive; plans through the indexes (queries take ranges of times as
    // parameters, whose rows the planner cannot guess); no JIT compilation: the planner's guess
    // at the frames of many ranges of times can pass its threshold, and compiling (and, in a new
    // server process, loading the compiler) costs many times what these queries do.
    p.Add("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
    p.Add(
        "SELECT set_config('enable_seqscan', 'off', true), set_config('enable_hashjoin', 'off', true), "
        "set_config('enable_mergejoin', 'off', true), set_config('max_parallel_workers_per_gather', '0', true), "
        "set_config('jit', 'off', true)");
  }
  return p;
}

std::vector<Result> PostgresArchive::RunRead(pg::Pipeline& pipeline) {
  const bool begins = beginPending_;
  beginPending_ = false;  // sent now; a failure leaves a transaction that EndRead rolls back
  std::vector<Result> results = pipeline.Run();
  if (begins) results.erase(results.begin(), results.begin() + 2);
  return results;
}

Result PostgresArchive::ReadExec(const char* sql, const Params& params) {
  if (!beginPending_) return conn_.Exec(sql, params);
  pg::Pipeline p = ReadPipeline();
  p.Add(sql, params);
  return std::move(RunRead(p).back());
}

std::optional<TimeRange> PostgresArchive::TimeExtent() {
  ReadScope read(*this);
  Result r = ReadExec(
      "SELECT (SELECT first FROM tarvik.run ORDER BY first LIMIT 1), "
      "(SELECT last FROM tarvik.run ORDER BY first DESC LIMIT 1)");
  if (r.IsNull(0, 0)) return std::nullopt;
  return TimeRange{r.Int8(0, 0), r.Int8(0, 1)};
}

std::size_t PostgresArchive::UndatedFrames() {
  ReadScope read(*this);
  Result r = ReadExec("SELECT count(*) FROM tarvik.frame WHERE time IS NULL");
  return static_cast<std::size_t>(r.Int8(0, 0));
}

std::vector<std::string> PostgresArchive::Stations() {
  ReadScope read(*this);
  Result r = ReadExec("SELECT name FROM tarvik.station ORDER BY name COLLATE \"C\"");
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(r.rows()));
  for (int i = 0; i < r.rows(); ++i) names.emplace_back(r.Text(i, 0));
  return names;
}

std::optional<std::int64_t> PostgresArchive::StationId(const std::string& name) {
  Result r = ReadExec("SELECT id FROM tarvik.station WHERE name = $1", Params().Text(name));
  if (r.rows() == 0) return std::nullopt;
  return r.Int8(0, 0);
}

std::vector<Pass> PostgresArchive::Passes(std::optional<TimeRange> within) {
  ReadScope read(*this);
  // The runs of the hours joined into passes, as MergeRuns joins them; then their stations, and
  // the stations' names (all read in one round trip; the few names are joined here, not looked
  // up for each of the runs' thousands of rows).
  pg::Pipeline all = ReadPipeline();
  all.Add("SELECT first, last, eps_type_0, eps_type_1, camera, adcs FROM tarvik.run ORDER BY first");
  all.Add("SELECT run, station, frames FROM tarvik.run_station ORDER BY run");
  all.Add("SELECT id, name FROM tarvik.station");
  const std::vector<Result> results = RunRead(all);
  const Result& r = results[0];
  const Result& s = results[1];
  std::map<std::int64_t, std::string> names;
  for (int i = 0; i < results[2].rows(); ++i) names[results[2].Int8(i, 0)] = std::string(results[2].Text(i, 1));
  std::vector<Pass> passes;
  std::vector<std::size_t> passOfRun;
  for (int i = 0; i < r.rows(); ++i) {
    const std::int64_t first = r.Int8(i, 0), last = r.Int8(i, 1);
    if (passes.empty() || first - passes.back().end > kPassGapSeconds) {
      Pass p;
      p.start = first;
      p.end = last;
      passes.push_back(std::move(p));
    }
    Pass& p = passes.back();
    p.end = std::max(p.end, last);
    for (int k = 0; k < kFrameTypeCount; ++k)
      p.frames[static_cast<std::size_t>(k)] += static_cast<std::size_t>(r.Int8(i, 2 + k));
    passOfRun.push_back(passes.size() - 1);
  }
  std::vector<std::map<std::string, std::size_t>> stations(passes.size());
  std::size_t at = 0;
  for (int i = 0; i < s.rows(); ++i) {
    const std::int64_t run = s.Int8(i, 0);
    while (at < static_cast<std::size_t>(r.rows()) && r.Int8(static_cast<int>(at), 0) < run) ++at;
    if (at < static_cast<std::size_t>(r.rows()) && r.Int8(static_cast<int>(at), 0) == run)
      stations[passOfRun[at]][names[s.Int8(i, 1)]] += static_cast<std::size_t>(s.Int8(i, 2));
  }
  std::vector<Pass> out;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    if (within && (passes[i].start > within->to || passes[i].end < within->from)) continue;
    for (const auto& [name, frames] : stations[i]) passes[i].stations.push_back({name, frames});
    out.push_back(std::move(passes[i]));
  }
  return out;
}

template <typename Visit>
void PostgresArchive::ForEachRow(const std::string& sql, const Params& params, Visit visit) {
  const std::string cursor = "tarvik_rows_" + std::to_string(++cursors_);
  const std::string fetch = "FETCH " + std::to_string(kFetchRows) + " FROM " + cursor;
  // The cursor and its first rows in one round trip.
  pg::Pipeline p = ReadPipeline();
  p.Add("DECLARE " + cursor + " NO SCROLL CURSOR FOR " + sql, params);
  p.Add(fetch);
  Result r = std::move(RunRead(p).back());
  for (;;) {
    for (int i = 0; i < r.rows(); ++i) visit(r, i);
    if (r.rows() < kFetchRows) break;
    r = conn_.Exec(fetch.c_str());
  }
  // A cursor of this object's own read transaction ends with it; one in a writer's is closed.
  if (!readBegun_) conn_.Run(("CLOSE " + cursor).c_str());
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
std::string FrameColumns(const FrameQuery& query, const std::string& source = "tarvik.frame f ") {
  return std::string("SELECT f.id, f.time, f.bytes, ") +
         (query.rxTexts ? "(SELECT r.text FROM tarvik.reception r WHERE r.frame = f.id ORDER BY r.time, r.station "
                          "LIMIT 1)"
                        : "NULL::bytea") +
         ", f.kind FROM " + source;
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
  VisitFrames(FrameColumns(query, "unnest($2::bigint[], $3::bigint[]) AS range(lo, hi) CROSS JOIN LATERAL " +
                                      FramesWithin("range")) +
                  "WHERE true" + (query.station.empty() ? "" : kWithStation) + " ORDER BY f.time, f.id",
              params, query, visit);
}

std::vector<FrameReception> PostgresArchive::Receptions(FrameId frame) {
  ReadScope read(*this);
  Result r = ReadExec(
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
  Result r = ReadExec(sql.c_str(), params);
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
