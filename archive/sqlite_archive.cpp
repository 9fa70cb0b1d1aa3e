#include "archive/sqlite_archive.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/frame_batch.h"
#include "archive/merge_rules.h"
#include "archive/summaries.h"
#include "decode/telemetry_store.h"
#include "decode/utc_time.h"

namespace tarvik {

namespace {

// Archived frames held in memory to merge a batch with; beyond, each frame asks on its own.
constexpr std::size_t kMaxCandidates = std::size_t{1} << 17;
// Slots or hours whose summaries or passes wait to be made anew; beyond, they are made at once.
constexpr std::size_t kMaxTouched = std::size_t{1} << 14;
// Frames noted for the passes of a capture; beyond, its passes are made anew.
constexpr std::size_t kMaxPassEvents = std::size_t{1} << 16;
// The page cache of a writer and of a reader, in KiB.
constexpr int kWriterCacheKiB = 32 << 10;
constexpr int kReaderCacheKiB = 8 << 10;
// A writer copies the journal into the archive when it holds this many pages (32 MiB): pages
// that many captures change are then copied once.
constexpr int kWalCheckpointPages = 4096;
constexpr int kPageSize = 8192;
// How much of the archive a reader maps into memory.
constexpr std::int64_t kReaderMapBytes = std::int64_t{1} << 30;

constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};
constexpr std::size_t kSqliteHeaderSize = 100;

// The tables. Times are UTC seconds since 1970; a frame's time is that of its earliest
// reception. Reception times are kept as received: `text` holds the text when it is not the
// UtcText of `time` (a time that is no date, or a leap second), and is NULL otherwise.
constexpr const char* kSchema = R"sql(
CREATE TABLE meta(
  key TEXT PRIMARY KEY,
  value
) WITHOUT ROWID;
CREATE TABLE station(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);
CREATE TABLE capture(
  id INTEGER PRIMARY KEY,
  digest BLOB UNIQUE,
  name BLOB NOT NULL,
  station INTEGER NOT NULL REFERENCES station(id),
  added INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  telemetry INTEGER NOT NULL,
  last_timestamp BLOB,
  frames_added INTEGER NOT NULL,
  merged INTEGER NOT NULL,
  already INTEGER NOT NULL,
  undated INTEGER NOT NULL
);
CREATE TABLE frame(
  id INTEGER PRIMARY KEY,
  kind INTEGER NOT NULL,
  time INTEGER,
  bytes BLOB NOT NULL
);
CREATE INDEX frame_time ON frame(kind, time) WHERE time IS NOT NULL;
CREATE INDEX frame_undated ON frame(bytes) WHERE time IS NULL;
CREATE TABLE reception(
  frame INTEGER NOT NULL REFERENCES frame(id),
  station INTEGER NOT NULL REFERENCES station(id),
  capture INTEGER NOT NULL REFERENCES capture(id),
  time INTEGER,
  text BLOB,
  PRIMARY KEY(frame, station)
) WITHOUT ROWID;
CREATE TABLE slot(
  kind INTEGER NOT NULL,
  slot INTEGER NOT NULL,
  frames INTEGER NOT NULL,
  first INTEGER NOT NULL,
  last INTEGER NOT NULL,
  summaries BLOB NOT NULL,
  PRIMARY KEY(kind, slot)
) WITHOUT ROWID;
CREATE TABLE pass(
  start INTEGER PRIMARY KEY,
  end INTEGER NOT NULL,
  eps_type_0 INTEGER NOT NULL,
  eps_type_1 INTEGER NOT NULL,
  camera INTEGER NOT NULL,
  adcs INTEGER NOT NULL
);
CREATE TABLE pass_station(
  start INTEGER NOT NULL REFERENCES pass(start),
  station INTEGER NOT NULL REFERENCES station(id),
  frames INTEGER NOT NULL,
  PRIMARY KEY(start, station)
) WITHOUT ROWID;
)sql";

std::string ErrnoText(int e) { return std::strerror(e); }

// ---- A connection and its statements -------------------------------------------------------

class Stmt;

class Db {
 public:
  explicit Db(std::string path) : path_(std::move(path)) {}
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void Open(const std::string& name, int flags) {
    Close();
    const int rc = sqlite3_open_v2(name.c_str(), &h_, flags, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
    sqlite3_extended_result_codes(h_, 1);
  }
  void Close();

  /// The statement of `sql`, a string literal, prepared once for the connection: for the
  /// statements a writer runs again and again (never for one that may be in use already).
  Stmt& Cached(const char* sql);

  sqlite3* handle() const { return h_; }
  const std::string& path() const { return path_; }

  /// Throws the ArchiveError of a failed call's result code.
  [[noreturn]] void Fail(int rc) const {
    // The system's reason: SQLite's own record of it, else errno as the failing call left it
    // (a write beyond the file-size limit may be followed by other calls that clear SQLite's).
    const int lastErrno = errno;
    int sysErr = h_ ? sqlite3_system_errno(h_) : 0;
    const auto noRoom = [](int e) { return e == ENOSPC || e == EFBIG || e == EDQUOT; };
    if (sysErr == 0 && noRoom(lastErrno)) sysErr = lastErrno;
    const std::string detail = h_ ? sqlite3_errmsg(h_) : sqlite3_errstr(rc);
    const int primary = rc & 0xFF;
    ArchiveFault fault = ArchiveFault::Io;
    std::string text;
    if (primary == SQLITE_FULL || (primary == SQLITE_IOERR && noRoom(sysErr))) {
      fault = ArchiveFault::Full;
      text = "no room left for the archive: " + (sysErr != 0 ? ErrnoText(sysErr) : detail);
    } else if (primary == SQLITE_CORRUPT) {
      fault = ArchiveFault::Damaged;
      text = "the archive is damaged: " + detail;
    } else if (primary == SQLITE_NOTADB) {
      fault = ArchiveFault::NotAnArchive;
      text = "not an archive of Tarvik Telemetry Decoder";
    } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      fault = ArchiveFault::Busy;
      text = "the archive stayed locked by another program: " + detail;
    } else if (primary == SQLITE_READONLY) {
      fault = ArchiveFault::ReadOnly;
      text = "the archive cannot be written: " + detail;
    } else if (primary == SQLITE_NOMEM) {
      text = "out of memory";
    } else {
      text = detail + (primary == SQLITE_IOERR && sysErr != 0 ? ": " + ErrnoText(sysErr) : std::string());
    }
    throw ArchiveError(fault, path_ + ": " + text);
  }

  void Exec(const char* sql) {
    const int rc = sqlite3_exec(h_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
  }
  bool InTransaction() const { return h_ && sqlite3_get_autocommit(h_) == 0; }

 private:
  std::string path_;
  sqlite3* h_ = nullptr;
  std::unordered_map<const char*, std::unique_ptr<Stmt>> cache_;
};

class Stmt {
 public:
  Stmt(Db& db, const char* sql) : db_(db) {
    const int rc = sqlite3_prepare_v3(db.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
    if (rc != SQLITE_OK) db.Fail(rc);
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  /// Ready for a new use: reset, bindings cleared.
  Stmt& Use() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
    return *this;
  }
  Stmt& Bind(int i, std::int64_t v) {
    Check(sqlite3_bind_int64(s_, i, v));
    return *this;
  }
  Stmt& Bind(int i, double v) {
    Check(sqlite3_bind_double(s_, i, v));
    return *this;
  }
  Stmt& Bind(int i, std::optional<std::int64_t> v) { return v ? Bind(i, *v) : BindNull(i); }
  Stmt& BindBlob(int i, std::span<const std::uint8_t> b) {
    Check(sqlite3_bind_blob64(s_, i, b.empty() ? "" : static_cast<const void*>(b.data()), b.size(), SQLITE_STATIC));
    return *this;
  }
  Stmt& BindBlob(int i, std::string_view b) {
    return BindBlob(i, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
  }
  Stmt& BindText(int i, std::string_view t) {
    Check(sqlite3_bind_text64(s_, i, t.data(), t.size(), SQLITE_STATIC, SQLITE_UTF8));
    return *this;
  }
  Stmt& BindNull(int i) {
    Check(sqlite3_bind_null(s_, i));
    return *this;
  }

  /// The next row: true when there is one; false at the end (the statement is then reset).
  bool Step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    sqlite3_reset(s_);
    if (rc != SQLITE_DONE) db_.Fail(rc);
    return false;
  }
  /// Step for a statement that returns no row.
  void Run() {
    while (Step()) {
    }
  }
  /// sqlite3_step's own result (the statement is reset unless it gave a row).
  int StepCode() {
    const int rc = sqlite3_step(s_);
    if (rc != SQLITE_ROW) sqlite3_reset(s_);
    return rc;
  }
  void Reset() { sqlite3_reset(s_); }

  bool IsNull(int c) const { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
  std::int64_t Int(int c) const { return sqlite3_column_int64(s_, c); }
  double Real(int c) const { return sqlite3_column_double(s_, c); }
  std::optional<std::int64_t> OptInt(int c) const {
    return IsNull(c) ? std::nullopt : std::optional<std::int64_t>(Int(c));
  }
  std::span<const std::uint8_t> Blob(int c) const {
    const void* p = sqlite3_column_blob(s_, c);
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s_, c));
    return {static_cast<const std::uint8_t*>(p), p ? n : 0};
  }
  std::string_view Text(int c) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s_, c));
    return {p ? p : "", p ? n : 0};
  }
  std::string_view BlobText(int c) const {
    const std::span<const std::uint8_t> b = Blob(c);
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) db_.Fail(rc);
  }
  Db& db_;
  sqlite3_stmt* s_ = nullptr;
};

Db::~Db() { Close(); }

void Db::Close() {
  cache_.clear();
  if (h_) sqlite3_close_v2(h_);
  h_ = nullptr;
}

Stmt& Db::Cached(const char* sql) {
  std::unique_ptr<Stmt>& s = cache_[sql];
  if (!s) s = std::make_unique<Stmt>(*this, sql);
  return s->Use();
}

// Resets a statement at the end of a scope, so that no read stays open after an exception.
struct ResetAtExit {
  Stmt& s;
  ~ResetAtExit() { s.Reset(); }
};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string UriOfPath(const std::string& path) {
  std::string absolute = path;
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) absolute = std::string(cwd) + "/" + path;
  }
  std::string uri = "file:";
  constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : absolute) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?immutable=1";
}

class SqliteArchive;

// ---- Writing -------------------------------------------------------------------------------

// The work of every writer: frames kept in a batch, merged and written, and the summaries and
// passes of what they touched made anew. Runs inside the writer's transaction.
class FrameWriter {
 public:
  FrameWriter(SqliteArchive& archive, const WriterOptions& options);

  // Starts the transaction (waiting for other writers) and learns the station.
  void Begin();
  void Add(const IncomingFrame& frame);
  // Merges and writes the frames kept so far.
  void Flush();
  // Makes summaries and passes anew for what the frames written touched.
  void Finish();
  void Commit();
  void Rollback();

  std::int64_t stationId() const { return stationId_; }
  std::size_t pendingFrames() const { return pending_.size(); }
  const AddCounts& counts() const { return counts_; }
  void ResetCounts() { counts_ = {}; }
  void setCapture(std::int64_t id) { captureId_ = id; }
  Db& db();

 private:
  void ProcessUndated(const PendingFrame& p);
  void ProcessDated(std::span<const PendingFrames::Dated> order, std::int64_t lo, std::int64_t hi);
  // Loads the archived frames of `kind` in [lo, hi] (with the bytes `only`, when given); false
  // when there are more than kMaxCandidates.
  bool LoadCandidates(FrameType kind, std::int64_t lo, std::int64_t hi, std::span<const std::uint8_t> only = {});
  void InsertReception(FrameId frame, const PendingFrame& p);
  void Touch(FrameType kind, std::int64_t time, bool summaries);
  // Touch for a new frame: a slot that held no frame before is added up as its frames come.
  void TouchWithNewFrame(FrameType kind, std::int64_t time, std::span<const std::uint8_t> bytes);
  void RecomputeSlots();
  void RecomputePasses();
  void RecomputePassesIn(std::int64_t lo, std::int64_t hi);
  void NoteForPasses(std::int64_t time, std::int64_t was, FrameType kind, bool added);
  // Adds the noted frames to the passes that hold them, or makes the passes of frames that no
  // archived frame is near; false when neither is the case.
  bool UpdatePassesInPlace();
  bool AddNewPasses();

  SqliteArchive& archive_;
  WriterOptions options_;
  std::int64_t stationId_ = 0;
  std::int64_t captureId_ = 0;
  std::int64_t reach_ = 0;  // how far from a frame's time its archived twins may lie
  AddCounts counts_;

  PendingFrames pending_;
  CandidateFrames candidates_;

  using SlotKey = std::pair<int, std::int64_t>;  // kind, slot
  std::set<SlotKey> touchedSlots_;               // to be read again
  // Slots that held no frame before this capture, with what its new frames add up to so far.
  std::map<SlotKey, SlotAccumulator> fresh_;
  std::set<std::int64_t> touchedHours_;

  // What the frames written did to passes (a frame's time, kind, whether it is new), so that
  // passes they do not change in shape take only new counts; nothing when there were too many.
  struct PassEvent {
    std::int64_t time;
    std::int64_t was;  // the frame's time before (a merge may move it earlier)
    int kind;
    bool added;
  };
  std::vector<PassEvent> passEvents_;
  bool passesByEvents_ = true;

  // Statements of the connection's cache, set by Begin.
  Stmt* insFrame_ = nullptr;
  Stmt* insReception_ = nullptr;
  Stmt* setFrameTime_ = nullptr;
  Stmt* candidates_q_ = nullptr;
  Stmt* candidatesBytes_q_ = nullptr;
  Stmt* undated_q_ = nullptr;
};

class SqliteCaptureWriter final : public CaptureWriter {
 public:
  SqliteCaptureWriter(SqliteArchive& archive, const WriterOptions& options);
  ~SqliteCaptureWriter() override;
  void Add(const IncomingFrame& frame) override { writer_.Add(frame); }
  std::optional<AddCounts> Commit(const CaptureRecord& record) override;

 private:
  FrameWriter writer_;
  std::int64_t captureId_ = 0;
  bool done_ = false;
};

class SqliteLiveWriter final : public LiveWriter {
 public:
  SqliteLiveWriter(SqliteArchive& archive, const WriterOptions& options, const std::string& name);
  void Add(const IncomingFrame& frame) override { writer_.Add(frame); }
  AddCounts Flush() override;

 private:
  FrameWriter writer_;
  std::int64_t captureId_ = 0;
};

// ---- The archive ---------------------------------------------------------------------------

class SqliteArchive final : public Archive {
 public:
  SqliteArchive(const std::string& path, ArchiveMode mode);

  const std::string& location() const override { return db_.path(); }
  std::optional<KnownCapture> FindCapture(const CaptureDigest& digest) override;
  std::unique_ptr<CaptureWriter> BeginCapture(const WriterOptions& options) override;
  std::unique_ptr<LiveWriter> BeginLive(const WriterOptions& options, const std::string& name) override;
  std::optional<TimeRange> TimeExtent() override;
  std::size_t UndatedFrames() override;
  std::vector<std::string> Stations() override;
  std::vector<Pass> Passes(std::optional<TimeRange> within) override;
  void ForEachFrame(const FrameQuery& query, const FrameVisitor& visit) override;
  std::vector<FrameReception> Receptions(FrameId frame) override;

  Db& db() { return db_; }
  void CheckWriterOptions(const WriterOptions& options) const;

  void BeginRead() override;
  void EndRead() override;

 protected:
  void ForEachSlot(FrameType kind, std::span<const int> parameters, std::int64_t firstSlot, std::int64_t lastSlot,
                   const SlotVisitor& visit) override;

 private:
  void OpenForReading(const std::string& path);
  void CheckHeader(const std::string& path, ArchiveMode mode) const;
  bool JournalExists() const;
  ArchiveError NewerSchema(std::int64_t version) const;
  void CheckWritable(const std::string& path, bool exists) const;
  void CheckSchema(bool mayCreate);
  void CreateSchema();

  Db db_;
  ArchiveMode mode_;
  int readDepth_ = 0;
  bool readBegun_ = false;
  bool asItStands_ = false;  // opened immutable: no journal files could be used
};

// Queries that see the archive as one moment left it.

// ---- FrameWriter ---------------------------------------------------------------------------

FrameWriter::FrameWriter(SqliteArchive& archive, const WriterOptions& options) : archive_(archive), options_(options) {
  archive.CheckWriterOptions(options);
}

Db& FrameWriter::db() { return archive_.db(); }

void FrameWriter::Begin() {
  Db& d = db();
  d.Exec("BEGIN IMMEDIATE");
  try {
    Stmt& add = d.Cached("INSERT INTO station(name) VALUES(?1) ON CONFLICT(name) DO NOTHING");
    add.Use().BindText(1, options_.station).Run();
    Stmt& get = d.Cached("SELECT id FROM station WHERE name = ?1");
    get.Use().BindText(1, options_.station);
    if (!get.Step()) throw ArchiveError(ArchiveFault::Io, d.path() + ": the station could not be stored");
    stationId_ = get.Int(0);
    get.Reset();
    Stmt& widest = d.Cached("SELECT value FROM meta WHERE key = 'widest_merge_window'");
    reach_ = options_.mergeWindow;
    if (widest.Use().Step()) reach_ = std::max<std::int64_t>(reach_, widest.Int(0));
    widest.Reset();
  } catch (...) {
    Rollback();
    throw;
  }
  insFrame_ = &d.Cached("INSERT INTO frame(kind, time, bytes) VALUES(?1, ?2, ?3)");
  insReception_ = &d.Cached("INSERT INTO reception(frame, station, capture, time, text) VALUES(?1, ?2, ?3, ?4, ?5)");
  setFrameTime_ = &d.Cached("UPDATE frame SET time = ?2 WHERE id = ?1");
  candidates_q_ = &d.Cached(
      "SELECT f.id, f.time, f.bytes, r.station, r.time, r.text FROM frame f JOIN reception r ON r.frame = f.id "
      "WHERE f.kind = ?1 AND f.time BETWEEN ?2 AND ?3");
  candidatesBytes_q_ = &d.Cached(
      "SELECT f.id, f.time, f.bytes, r.station, r.time, r.text FROM frame f JOIN reception r ON r.frame = f.id "
      "WHERE f.kind = ?1 AND f.time BETWEEN ?2 AND ?3 AND f.bytes = ?4");
  undated_q_ = &d.Cached(
      "SELECT f.id FROM frame f JOIN reception r ON r.frame = f.id AND r.station = ?3 "
      "WHERE f.time IS NULL AND f.bytes = ?1 AND f.kind = ?2 AND r.text = ?4 LIMIT 1");
}

void FrameWriter::Commit() { db().Exec("COMMIT"); }

void FrameWriter::Rollback() {
  if (db().InTransaction()) sqlite3_exec(db().handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  pending_.Clear();
  touchedSlots_.clear();
  fresh_.clear();
  touchedHours_.clear();
  passEvents_.clear();
  passesByEvents_ = true;
}

void FrameWriter::Add(const IncomingFrame& frame) {
  pending_.Add(frame);
  if (pending_.full()) Flush();
}

void FrameWriter::Flush() {
  for (std::size_t i = 0; i < pending_.size(); ++i)
    if (!pending_[i].time) ProcessUndated(pending_[i]);
  const std::vector<PendingFrames::Dated> dated = pending_.DatedOrder();
  // Neighbouring frames whose reaches overlap are merged against one load of archived frames.
  for (const PendingFrames::Cluster& c : PendingFrames::Clusters(dated, reach_))
    ProcessDated({dated.data() + c.begin, c.end - c.begin}, c.lo, c.hi);
  pending_.Clear();
  if (touchedSlots_.size() + fresh_.size() > kMaxTouched) RecomputeSlots();
  if (touchedHours_.size() > kMaxTouched) RecomputePasses();
}

void FrameWriter::ProcessUndated(const PendingFrame& p) {
  ++counts_.undated;
  Stmt& q = *undated_q_;
  q.Use().BindBlob(1, pending_.Bytes(p)).Bind(2, std::int64_t{static_cast<int>(p.kind)}).Bind(3, stationId_);
  q.BindBlob(4, p.Text());
  if (q.Step()) {
    q.Reset();
    ++counts_.already;
    return;
  }
  insFrame_->Use().Bind(1, std::int64_t{static_cast<int>(p.kind)}).BindNull(2).BindBlob(3, pending_.Bytes(p)).Run();
  InsertReception(sqlite3_last_insert_rowid(db().handle()), p);
  ++counts_.added;
}

void FrameWriter::InsertReception(FrameId frame, const PendingFrame& p) {
  Stmt& s = *insReception_;
  s.Use().Bind(1, frame).Bind(2, stationId_).Bind(3, captureId_).Bind(4, p.time);
  if (p.canonical) {
    s.BindNull(5);
  } else {
    s.BindBlob(5, p.Text());
  }
  s.Run();
}

bool FrameWriter::LoadCandidates(FrameType kind, std::int64_t lo, std::int64_t hi, std::span<const std::uint8_t> only) {
  Stmt& q = only.empty() ? *candidates_q_ : *candidatesBytes_q_;
  q.Use().Bind(1, std::int64_t{static_cast<int>(kind)}).Bind(2, lo).Bind(3, hi);
  if (!only.empty()) q.BindBlob(4, only);
  ResetAtExit reset{q};
  candidates_.BeginLoad();
  while (q.Step()) {
    const std::optional<std::int64_t> t = q.OptInt(4);
    const std::optional<std::string_view> text = q.IsNull(5) ? std::nullopt : std::optional(q.BlobText(5));
    if (!candidates_.LoadRow(q.Int(0), kind, q.Int(1), q.Blob(2), q.Int(3) == stationId_, t, text, kMaxCandidates))
      return false;
  }
  candidates_.EndLoad();
  return true;
}

void FrameWriter::ProcessDated(std::span<const PendingFrames::Dated> order, std::int64_t lo, std::int64_t hi) {
  candidates_.Clear();
  std::array<bool, kFrameTypeCount> kinds{};
  for (const PendingFrames::Dated& f : order) kinds[static_cast<std::size_t>(pending_[f.index].kind)] = true;
  bool perFrame = false;
  for (std::size_t k = 0; k < kinds.size() && !perFrame; ++k)
    if (kinds[k] && !LoadCandidates(static_cast<FrameType>(k), lo, hi)) perFrame = true;

  for (const PendingFrames::Dated& f : order) {
    const PendingFrame& p = pending_[f.index];
    const std::span<const std::uint8_t> bytes = pending_.Bytes(p);
    const std::int64_t t = f.time;
    if (perFrame) {
      candidates_.Clear();
      LoadCandidates(p.kind, t - reach_, t + reach_, bytes);
    }
    const CandidateFrames::Decision d = candidates_.Decide(p, t, bytes, options_.mergeWindow);
    if (d.outcome == MergeOutcome::AlreadyArchived) {
      ++counts_.already;
      continue;
    }
    if (d.outcome == MergeOutcome::Merge) {
      const FrameId id = candidates_[d.candidate].id;
      InsertReception(id, p);
      const std::int64_t was = candidates_.Merge(d.candidate, p, t);
      if (t < was) {
        setFrameTime_->Use().Bind(1, id).Bind(2, t).Run();
        Touch(p.kind, was, true);
        Touch(p.kind, t, true);
      } else {
        Touch(p.kind, t, false);
      }
      NoteForPasses(candidates_[d.candidate].time, was, p.kind, false);
      ++counts_.merged;
      continue;
    }
    insFrame_->Use().Bind(1, std::int64_t{static_cast<int>(p.kind)}).Bind(2, t).BindBlob(3, bytes).Run();
    const FrameId id = sqlite3_last_insert_rowid(db().handle());
    InsertReception(id, p);
    TouchWithNewFrame(p.kind, t, bytes);
    NoteForPasses(t, t, p.kind, true);
    candidates_.AddNew(id, p, t, bytes);
    ++counts_.added;
  }
}

void FrameWriter::Touch(FrameType kind, std::int64_t time, bool summaries) {
  const std::int64_t slot = SlotOf(time);
  if (summaries) {
    const SlotKey key{static_cast<int>(kind), slot};
    fresh_.erase(key);  // a frame of another capture comes in: read the slot again
    touchedSlots_.insert(key);
  }
  touchedHours_.insert(slot);
}

void FrameWriter::TouchWithNewFrame(FrameType kind, std::int64_t time, std::span<const std::uint8_t> bytes) {
  const std::int64_t slot = SlotOf(time);
  touchedHours_.insert(slot);
  const SlotKey key{static_cast<int>(kind), slot};
  if (touchedSlots_.contains(key)) return;
  auto it = fresh_.find(key);
  if (it == fresh_.end()) {
    Stmt& q = db().Cached("SELECT 1 FROM slot WHERE kind = ?1 AND slot = ?2");
    q.Use().Bind(1, std::int64_t{key.first}).Bind(2, slot);
    const bool known = q.Step();
    q.Reset();
    if (known) {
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

void FrameWriter::NoteForPasses(std::int64_t time, std::int64_t was, FrameType kind, bool added) {
  if (!passesByEvents_) return;
  if (passEvents_.size() >= kMaxPassEvents) {
    passesByEvents_ = false;
    passEvents_.clear();
    return;
  }
  passEvents_.push_back({time, was, static_cast<int>(kind), added});
}

bool FrameWriter::UpdatePassesInPlace() {
  if (!passesByEvents_ || passEvents_.empty()) return passesByEvents_;
  std::sort(passEvents_.begin(), passEvents_.end(),
            [](const PassEvent& a, const PassEvent& b) { return a.time < b.time; });
  // The passes that hold the frames' times, in time order.
  struct Held {
    std::int64_t start, end;
    std::array<std::int64_t, kFrameTypeCount> added{};
    std::int64_t receptions = 0;
  };
  std::vector<Held> passes;
  // The passes within reach of the frames, from the last back to the first (passes do not
  // overlap: their ends fall in the same order as their starts).
  const std::int64_t first = passEvents_.front().time, last = passEvents_.back().time;
  Stmt& q = db().Cached("SELECT start, end FROM pass WHERE start <= ?1 ORDER BY start DESC");
  q.Use().Bind(1, last + kPassGapSeconds);
  while (q.Step() && q.Int(1) >= first - kPassGapSeconds) passes.push_back({q.Int(0), q.Int(1)});
  q.Reset();
  std::reverse(passes.begin(), passes.end());
  if (passes.empty()) return AddNewPasses();
  std::size_t at = 0;
  for (const PassEvent& e : passEvents_) {
    while (at < passes.size() && passes[at].end < e.time) ++at;
    // A pass that grows, a new one, or a frame that moves from one pass to another.
    if (at == passes.size() || passes[at].start > e.time || passes[at].end < e.was) return false;
    if (e.was != e.time && e.was == passes[at].end) return false;  // the last frame moved: the pass ends sooner
    passes[at].added[static_cast<std::size_t>(e.kind)] += e.added;
    ++passes[at].receptions;
  }
  Stmt& counts = db().Cached(
      "UPDATE pass SET eps_type_0 = eps_type_0 + ?2, eps_type_1 = eps_type_1 + ?3, camera = camera + ?4, "
      "adcs = adcs + ?5 WHERE start = ?1");
  Stmt& station = db().Cached(
      "INSERT INTO pass_station(start, station, frames) VALUES(?1, ?2, ?3) "
      "ON CONFLICT(start, station) DO UPDATE SET frames = frames + excluded.frames");
  for (const Held& h : passes) {
    if (h.receptions == 0) continue;
    counts.Use().Bind(1, h.start);
    for (int k = 0; k < kFrameTypeCount; ++k) counts.Bind(2 + k, h.added[static_cast<std::size_t>(k)]);
    counts.Run();
    station.Use().Bind(1, h.start).Bind(2, stationId_).Bind(3, h.receptions).Run();
  }
  return true;
}

bool FrameWriter::AddNewPasses() {
  // No archived frame within reach: the new frames' runs are passes of their own.
  for (const PassEvent& e : passEvents_)
    if (!e.added) return false;
  std::vector<FrameRun> runs;
  std::vector<std::int64_t> receptions;
  for (const PassEvent& e : passEvents_) {
    if (runs.empty() || e.time - runs.back().end > kPassGapSeconds) {
      runs.push_back({e.time, e.time, {}});
      receptions.push_back(0);
    }
    runs.back().end = e.time;
    ++runs.back().frames[static_cast<std::size_t>(e.kind)];
    ++receptions.back();
  }
  Stmt& putPass =
      db().Cached("INSERT INTO pass(start, end, eps_type_0, eps_type_1, camera, adcs) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  Stmt& putStation = db().Cached("INSERT INTO pass_station(start, station, frames) VALUES(?1, ?2, ?3)");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    putPass.Use().Bind(1, runs[i].start).Bind(2, runs[i].end);
    for (int k = 0; k < kFrameTypeCount; ++k)
      putPass.Bind(3 + k, static_cast<std::int64_t>(runs[i].frames[static_cast<std::size_t>(k)]));
    putPass.Run();
    putStation.Use().Bind(1, runs[i].start).Bind(2, stationId_).Bind(3, receptions[i]).Run();
  }
  return true;
}

void FrameWriter::Finish() {
  Flush();
  RecomputeSlots();
  RecomputePasses();
  Stmt& widest = db().Cached(
      "INSERT INTO meta(key, value) VALUES('widest_merge_window', ?1) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value WHERE excluded.value > value");
  widest.Use().Bind(1, std::int64_t{options_.mergeWindow}).Run();
}

void FrameWriter::RecomputeSlots() {
  if (touchedSlots_.empty() && fresh_.empty()) return;
  Db& d = db();
  Stmt& frames = d.Cached("SELECT time, bytes FROM frame WHERE kind = ?1 AND time BETWEEN ?2 AND ?3 ORDER BY time, id");
  Stmt& putSlot = d.Cached(
      "INSERT OR REPLACE INTO slot(kind, slot, frames, first, last, summaries) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  Stmt& dropSlot = d.Cached("DELETE FROM slot WHERE kind = ?1 AND slot = ?2");
  std::string encoded;
  const auto put = [&](int kindNumber, std::int64_t slot, const SlotAccumulator& a) {
    if (a.frames() == 0) {
      dropSlot.Use().Bind(1, std::int64_t{kindNumber}).Bind(2, slot).Run();
      return;
    }
    encoded = EncodeSummaries(a.values());
    putSlot.Use().Bind(1, std::int64_t{kindNumber}).Bind(2, slot).Bind(3, static_cast<std::int64_t>(a.frames()));
    putSlot.Bind(4, a.first()).Bind(5, a.last()).BindBlob(6, encoded).Run();
  };
  // Slots of new frames only: their summaries were added up as the frames were written.
  for (const auto& [key, a] : fresh_) put(key.first, key.second, a);
  fresh_.clear();
  std::vector<SlotAccumulator> acc;
  acc.reserve(std::size(kFrameKinds));
  for (const FrameKind& k : kFrameKinds) acc.emplace_back(k.type);
  for (const auto& [kindNumber, slot] : touchedSlots_) {
    SlotAccumulator& a = acc[static_cast<std::size_t>(kindNumber)];
    a.Reset();
    frames.Use().Bind(1, std::int64_t{kindNumber}).Bind(2, slot * kSummarySlotSeconds);
    frames.Bind(3, slot * kSummarySlotSeconds + kSummarySlotSeconds - 1);
    while (frames.Step()) a.Add(frames.Int(0), frames.Blob(1));
    put(kindNumber, slot, a);
  }
  touchedSlots_.clear();
}

void FrameWriter::RecomputePasses() {
  // Frames that all fall within passes as they stand only add to their counts.
  const bool inPlace = UpdatePassesInPlace();
  passEvents_.clear();
  passesByEvents_ = true;
  if (inPlace) {
    touchedHours_.clear();
    return;
  }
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

void FrameWriter::RecomputePassesIn(std::int64_t lo, std::int64_t hi) {
  Db& d = db();
  // The passes that new frames in [lo, hi] may join: all that reach within kPassGapSeconds.
  std::int64_t from = lo, to = hi;
  {
    Stmt& q = d.Cached("SELECT start, end FROM pass WHERE start <= ?1 ORDER BY start DESC");
    q.Use().Bind(1, hi + kPassGapSeconds);
    while (q.Step()) {
      if (q.Int(1) < lo - kPassGapSeconds) break;
      from = std::min(from, q.Int(0));
      to = std::max(to, q.Int(1));
    }
    q.Reset();
  }
  Stmt& dropStations = d.Cached("DELETE FROM pass_station WHERE start BETWEEN ?1 AND ?2");
  dropStations.Use().Bind(1, from).Bind(2, to).Run();
  Stmt& dropPasses = d.Cached("DELETE FROM pass WHERE start BETWEEN ?1 AND ?2");
  dropPasses.Use().Bind(1, from).Bind(2, to).Run();

  std::vector<FrameRun> runs;
  Stmt& times = d.Cached("SELECT time FROM frame WHERE kind = ?1 AND time BETWEEN ?2 AND ?3 ORDER BY time");
  for (const FrameKind& k : kFrameKinds) {
    RunBuilder b(k.type);
    times.Use().Bind(1, std::int64_t{static_cast<int>(k.type)}).Bind(2, from).Bind(3, to);
    while (times.Step()) b.Add(times.Int(0));
    std::vector<FrameRun> r = b.Take();
    runs.insert(runs.end(), r.begin(), r.end());
  }
  Stmt& putPass =
      d.Cached("INSERT INTO pass(start, end, eps_type_0, eps_type_1, camera, adcs) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  Stmt& stations = d.Cached(
      "SELECT r.station, count(*) FROM frame f JOIN reception r ON r.frame = f.id "
      "WHERE f.kind IN (0, 1, 2, 3) AND f.time BETWEEN ?1 AND ?2 GROUP BY r.station");
  Stmt& putStation = d.Cached("INSERT INTO pass_station(start, station, frames) VALUES(?1, ?2, ?3)");
  for (const FrameRun& p : MergeRuns(std::move(runs))) {
    putPass.Use().Bind(1, p.start).Bind(2, p.end);
    for (int k = 0; k < kFrameTypeCount; ++k)
      putPass.Bind(3 + k, static_cast<std::int64_t>(p.frames[static_cast<std::size_t>(k)]));
    putPass.Run();
    stations.Use().Bind(1, p.start).Bind(2, p.end);
    std::vector<std::pair<std::int64_t, std::int64_t>> counts;
    while (stations.Step()) counts.emplace_back(stations.Int(0), stations.Int(1));
    for (const auto& [station, n] : counts) putStation.Use().Bind(1, p.start).Bind(2, station).Bind(3, n).Run();
  }
}

// ---- The writers ---------------------------------------------------------------------------

SqliteCaptureWriter::SqliteCaptureWriter(SqliteArchive& archive, const WriterOptions& options)
    : writer_(archive, options) {
  writer_.Begin();
  try {
    Stmt& add = writer_.db().Cached(
        "INSERT INTO capture(digest, name, station, added, bytes, telemetry, last_timestamp, frames_added, "
        "merged, already, undated) VALUES(NULL, x'', ?1, ?2, 0, 0, NULL, 0, 0, 0, 0)");
    add.Use().Bind(1, writer_.stationId()).Bind(2, static_cast<std::int64_t>(std::time(nullptr))).Run();
    captureId_ = sqlite3_last_insert_rowid(writer_.db().handle());
    writer_.setCapture(captureId_);
  } catch (...) {
    writer_.Rollback();
    throw;
  }
}

SqliteCaptureWriter::~SqliteCaptureWriter() {
  if (!done_) writer_.Rollback();
}

std::optional<AddCounts> SqliteCaptureWriter::Commit(const CaptureRecord& record) {
  if (done_) throw std::logic_error("a capture writer commits once");
  done_ = true;
  try {
    writer_.Finish();
    const AddCounts n = writer_.counts();
    Db& d = writer_.db();
    Stmt& set = d.Cached(
        "UPDATE capture SET digest = ?1, name = ?2, bytes = ?3, telemetry = ?4, last_timestamp = ?5, "
        "frames_added = ?6, merged = ?7, already = ?8, undated = ?9 WHERE id = ?10");
    set.Use().BindBlob(1, std::span<const std::uint8_t>(record.digest)).BindBlob(2, record.name);
    set.Bind(3, static_cast<std::int64_t>(record.bytes)).Bind(4, static_cast<std::int64_t>(record.telemetryFrames));
    if (record.lastTimestamp) {
      set.BindBlob(5, *record.lastTimestamp);
    } else {
      set.BindNull(5);
    }
    set.Bind(6, static_cast<std::int64_t>(n.added)).Bind(7, static_cast<std::int64_t>(n.merged));
    set.Bind(8, static_cast<std::int64_t>(n.already)).Bind(9, static_cast<std::int64_t>(n.undated));
    set.Bind(10, captureId_);
    const int rc = set.StepCode();
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) {  // the same bytes were archived meanwhile
      writer_.Rollback();
      return std::nullopt;
    }
    if (rc != SQLITE_DONE) d.Fail(rc);
    writer_.Commit();
    return n;
  } catch (...) {
    writer_.Rollback();
    throw;
  }
}

SqliteLiveWriter::SqliteLiveWriter(SqliteArchive& archive, const WriterOptions& options, const std::string& name)
    : writer_(archive, options) {
  writer_.Begin();
  try {
    Stmt& add = writer_.db().Cached(
        "INSERT INTO capture(digest, name, station, added, bytes, telemetry, last_timestamp, frames_added, "
        "merged, already, undated) VALUES(NULL, ?1, ?2, ?3, 0, 0, NULL, 0, 0, 0, 0)");
    add.Use()
        .BindBlob(1, name)
        .Bind(2, writer_.stationId())
        .Bind(3, static_cast<std::int64_t>(std::time(nullptr)))
        .Run();
    captureId_ = sqlite3_last_insert_rowid(writer_.db().handle());
    writer_.setCapture(captureId_);
    writer_.Commit();
  } catch (...) {
    writer_.Rollback();
    throw;
  }
}

AddCounts SqliteLiveWriter::Flush() {
  if (writer_.pendingFrames() == 0) return {};
  writer_.ResetCounts();
  writer_.Begin();
  try {
    writer_.Finish();
    const AddCounts n = writer_.counts();
    Stmt& set = writer_.db().Cached(
        "UPDATE capture SET telemetry = telemetry + ?1, frames_added = frames_added + ?2, merged = merged + ?3, "
        "already = already + ?4, undated = undated + ?5 WHERE id = ?6");
    set.Use().Bind(1, static_cast<std::int64_t>(n.added + n.merged + n.already));
    set.Bind(2, static_cast<std::int64_t>(n.added)).Bind(3, static_cast<std::int64_t>(n.merged));
    set.Bind(4, static_cast<std::int64_t>(n.already)).Bind(5, static_cast<std::int64_t>(n.undated));
    set.Bind(6, captureId_).Run();
    writer_.Commit();
    return n;
  } catch (...) {
    writer_.Rollback();
    throw;
  }
}

// ---- SqliteArchive -------------------------------------------------------------------------

SqliteArchive::SqliteArchive(const std::string& path, ArchiveMode mode) : db_(path), mode_(mode) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) throw ArchiveError(ArchiveFault::Io, path + ": " + ErrnoText(errno));
  if (!exists && mode == ArchiveMode::Read) throw ArchiveError(ArchiveFault::Missing, path + ": " + ErrnoText(ENOENT));
  if (exists && S_ISDIR(st.st_mode)) throw ArchiveError(ArchiveFault::NotAnArchive, path + ": " + ErrnoText(EISDIR));
  const std::string notAnArchive = path + ": not an archive of Tarvik Telemetry Decoder";
  if (exists && !S_ISREG(st.st_mode)) throw ArchiveError(ArchiveFault::NotAnArchive, notAnArchive);
  if (exists && st.st_size == 0 && mode == ArchiveMode::Read)
    throw ArchiveError(ArchiveFault::NotAnArchive, notAnArchive + " (an empty file)");
  if (exists && st.st_size > 0) CheckHeader(path, mode);

  if (mode == ArchiveMode::Write) {
    CheckWritable(path, exists);
    db_.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    sqlite3_busy_timeout(db_.handle(), kSqliteBusyTimeoutMs);
    // Until the file is known to be an archive, closing it copies no journal into it.
    sqlite3_db_config(db_.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    CheckSchema(true);
    sqlite3_db_config(db_.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    db_.Exec("PRAGMA synchronous = NORMAL");
    db_.Exec(("PRAGMA wal_autocheckpoint = " + std::to_string(kWalCheckpointPages)).c_str());
    db_.Exec(("PRAGMA cache_size = -" + std::to_string(kWriterCacheKiB)).c_str());
  } else {
    OpenForReading(path);
  }
}

void SqliteArchive::CheckHeader(const std::string& path, ArchiveMode mode) const {
  // Read by hand first: SQLite is never given a file that is no archive of ours (nor one of a
  // newer version), so that it makes no journal files beside it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ArchiveError(ArchiveFault::Io, path + ": " + ErrnoText(errno));
  unsigned char head[kSqliteHeaderSize] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  const std::string notAnArchive = path + ": not an archive of Tarvik Telemetry Decoder";
  if (n < static_cast<ssize_t>(kSqliteMagic.size()) ||
      std::string_view(reinterpret_cast<const char*>(head), kSqliteMagic.size()) != kSqliteMagic) {
    // No database at all, or one that another writer is making this moment: for writing,
    // SQLite tells the two apart under its locks (it writes nothing to a file that is no
    // database).
    if (mode == ArchiveMode::Write) return;
    throw ArchiveError(ArchiveFault::NotAnArchive, notAnArchive);
  }
  if (n < static_cast<ssize_t>(sizeof head))
    throw ArchiveError(ArchiveFault::Damaged,
                       path + ": the archive is damaged: it is cut short (" + std::to_string(n) + " bytes)");
  const auto be32 = [&head](std::size_t at) {
    return static_cast<std::uint32_t>(head[at]) << 24 | static_cast<std::uint32_t>(head[at + 1]) << 16 |
           static_cast<std::uint32_t>(head[at + 2]) << 8 | head[at + 3];
  };
  const std::uint32_t id = be32(68), version = be32(60);
  if (id == static_cast<std::uint32_t>(kSqliteApplicationId)) {
    if (version > static_cast<std::uint32_t>(kSqliteSchemaVersion)) throw NewerSchema(version);
    return;
  }
  // An empty database may become an archive; nothing else may. (A writer that is making the
  // archive this moment may have written its first page only in part: SQLite looks again,
  // under its locks.)
  if (mode == ArchiveMode::Write && id == 0) return;
  throw ArchiveError(ArchiveFault::NotAnArchive, notAnArchive);
}

ArchiveError SqliteArchive::NewerSchema(std::int64_t version) const {
  return {ArchiveFault::NewerSchema, db_.path() + ": the archive has schema version " + std::to_string(version) +
                                         ", newer than version " + std::to_string(kSqliteSchemaVersion) +
                                         " of this program: it needs a newer version of Tarvik Telemetry Decoder"};
}

void SqliteArchive::CheckWritable(const std::string& path, bool exists) const {
  const std::string folder = FolderOf(path);
  if (exists && ::access(path.c_str(), W_OK) != 0)
    throw ArchiveError(ArchiveFault::ReadOnly, path + ": the archive cannot be written: " + ErrnoText(errno));
  // The journal lies beside the archive: its folder must take new files.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    throw ArchiveError(ArchiveFault::ReadOnly, path + ": the archive cannot be written: its folder " + folder +
                                                   " takes no new files (for its journal): " + ErrnoText(errno));
}

void SqliteArchive::OpenForReading(const std::string& path) {
  if (::access(path.c_str(), R_OK | W_OK) == 0 && ::access(FolderOf(path).c_str(), W_OK | X_OK) == 0) {
    // A connection that may write (and writes nothing): the last one to close takes the
    // journal files away, which a read-only one cannot.
    db_.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  } else if (JournalExists()) {
    // A writer is at work, or was: its journal files are read as they are.
    db_.Open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  } else {
    // No journal files, and none may be made here (or they would be this user's, which the
    // archive's writers could not use): the file is read as it stands, until a writer comes.
    db_.Open(UriOfPath(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI);
    asItStands_ = true;
  }
  sqlite3_busy_timeout(db_.handle(), kSqliteBusyTimeoutMs);
  try {
    CheckSchema(false);
  } catch (const ArchiveError& e) {
    if (e.fault() != ArchiveFault::Io && e.fault() != ArchiveFault::ReadOnly) throw;
    throw ArchiveError(e.fault(), path + ": cannot be read: its journal " + path +
                                      "-wal holds changes not yet in it, and its folder takes no new files for the "
                                      "journal's index (open it once where it may be written)");
  }
  db_.Exec(("PRAGMA cache_size = -" + std::to_string(kReaderCacheKiB)).c_str());
  // Pages read straight from the system's file cache, without a copy (and a call) each: what
  // a reader touches is mapped, shared with the file cache, not copied into its own memory.
  db_.Exec(("PRAGMA mmap_size = " + std::to_string(kReaderMapBytes)).c_str());
}

bool SqliteArchive::JournalExists() const {
  struct stat st {};
  return ::stat((db_.path() + "-wal").c_str(), &st) == 0;
}

void SqliteArchive::CheckSchema(bool mayCreate) {
  // All three in one statement, so that they come from one moment of the file (another
  // writer may be making the archive this very moment).
  std::int64_t id = 0, version = 0, tables = 0;
  {
    Stmt q(db_,
           "SELECT (SELECT application_id FROM pragma_application_id), (SELECT user_version FROM pragma_user_version), "
           "(SELECT count(*) FROM sqlite_schema)");
    if (q.Use().Step()) {
      id = q.Int(0);
      version = q.Int(1);
      tables = q.Int(2);
    }
    q.Reset();
  }
  if (id == kSqliteApplicationId) {
    if (version > kSqliteSchemaVersion) throw NewerSchema(version);
    if (version < 1)
      throw ArchiveError(ArchiveFault::Damaged, db_.path() + ": the archive is damaged: no schema version");
    if (mayCreate) db_.Exec("PRAGMA journal_mode = WAL");
    return;
  }
  if (id != 0 || tables != 0 || !mayCreate)
    throw ArchiveError(ArchiveFault::NotAnArchive, db_.path() + ": not an archive of Tarvik Telemetry Decoder");
  CreateSchema();
}

void SqliteArchive::CreateSchema() {
  // Pages of 8 KiB hold a slot's summaries (up to 1456 bytes) within the page, and halve the
  // journal's writes.
  db_.Exec(("PRAGMA page_size = " + std::to_string(kPageSize)).c_str());
  // Made with a rollback journal, so that the file itself says it is an archive (before any
  // journal is copied into it); WAL from then on.
  db_.Exec("BEGIN IMMEDIATE");
  try {
    // Another program may have made it meanwhile.
    Stmt q(db_, "PRAGMA application_id");
    const std::int64_t id = q.Use().Step() ? q.Int(0) : 0;
    q.Reset();
    if (id == 0) {
      db_.Exec(kSchema);
      db_.Exec(("PRAGMA application_id = " + std::to_string(kSqliteApplicationId)).c_str());
      db_.Exec(("PRAGMA user_version = " + std::to_string(kSqliteSchemaVersion)).c_str());
    }
    db_.Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  db_.Exec("PRAGMA journal_mode = WAL");
}

void SqliteArchive::CheckWriterOptions(const WriterOptions& options) const {
  if (mode_ != ArchiveMode::Write)
    throw ArchiveError(ArchiveFault::ReadOnly, db_.path() + ": the archive was opened for reading only");
  if (options.station.empty()) throw std::invalid_argument("a writer needs a station name");
  if (options.mergeWindow < 0 || options.mergeWindow > kMaxMergeWindow)
    throw std::invalid_argument("the merge window must lie between 0 and " + std::to_string(kMaxMergeWindow) +
                                " seconds");
}

std::optional<KnownCapture> SqliteArchive::FindCapture(const CaptureDigest& digest) {
  Stmt& q = db_.Cached(
      "SELECT c.name, s.name, c.telemetry, c.last_timestamp FROM capture c JOIN station s ON s.id = c.station "
      "WHERE c.digest = ?1");
  q.Use().BindBlob(1, std::span<const std::uint8_t>(digest));
  ResetAtExit reset{q};
  if (!q.Step()) return std::nullopt;
  KnownCapture k;
  k.name = std::string(q.BlobText(0));
  k.station = std::string(q.Text(1));
  k.telemetryFrames = static_cast<std::size_t>(q.Int(2));
  if (!q.IsNull(3)) k.lastTimestamp = std::string(q.BlobText(3));
  return k;
}

std::unique_ptr<CaptureWriter> SqliteArchive::BeginCapture(const WriterOptions& options) {
  return std::make_unique<SqliteCaptureWriter>(*this, options);
}

std::unique_ptr<LiveWriter> SqliteArchive::BeginLive(const WriterOptions& options, const std::string& name) {
  return std::make_unique<SqliteLiveWriter>(*this, options, name);
}

void SqliteArchive::BeginRead() {
  if (readDepth_ == 0 && asItStands_ && JournalExists()) {
    // A writer has come since the file was opened as it stood: read through its journal now.
    asItStands_ = false;
    OpenForReading(db_.path());
  }
  if (readDepth_++ == 0 && !db_.InTransaction()) {
    db_.Exec("BEGIN");
    readBegun_ = true;
  }
}

void SqliteArchive::EndRead() {
  if (--readDepth_ == 0 && readBegun_) {
    readBegun_ = false;
    sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr);
  }
}

std::optional<TimeRange> SqliteArchive::TimeExtent() {
  ReadScope read(*this);
  Stmt q(db_,
         "SELECT (SELECT start FROM pass ORDER BY start LIMIT 1), (SELECT end FROM pass ORDER BY start DESC LIMIT 1)");
  q.Use();
  ResetAtExit reset{q};
  if (!q.Step() || q.IsNull(0)) return std::nullopt;
  return TimeRange{q.Int(0), q.Int(1)};
}

std::size_t SqliteArchive::UndatedFrames() {
  ReadScope read(*this);
  Stmt q(db_, "SELECT count(*) FROM frame WHERE time IS NULL");
  q.Use();
  ResetAtExit reset{q};
  return q.Step() ? static_cast<std::size_t>(q.Int(0)) : 0;
}

std::vector<std::string> SqliteArchive::Stations() {
  ReadScope read(*this);
  Stmt q(db_, "SELECT name FROM station ORDER BY name");
  q.Use();
  std::vector<std::string> names;
  while (q.Step()) names.emplace_back(q.Text(0));
  return names;
}

std::vector<Pass> SqliteArchive::Passes(std::optional<TimeRange> within) {
  ReadScope read(*this);
  const TimeRange r =
      within.value_or(TimeRange{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()});
  Stmt q(db_,
         "SELECT start, end, eps_type_0, eps_type_1, camera, adcs FROM pass WHERE start <= ?2 AND end >= ?1 "
         "ORDER BY start");
  q.Use().Bind(1, r.from).Bind(2, r.to);
  std::vector<Pass> passes;
  while (q.Step()) {
    Pass p;
    p.start = q.Int(0);
    p.end = q.Int(1);
    for (int k = 0; k < kFrameTypeCount; ++k)
      p.frames[static_cast<std::size_t>(k)] = static_cast<std::size_t>(q.Int(2 + k));
    passes.push_back(std::move(p));
  }
  if (passes.empty()) return passes;
  Stmt s(db_,
         "SELECT ps.start, st.name, ps.frames FROM pass_station ps JOIN station st ON st.id = ps.station "
         "WHERE ps.start BETWEEN ?1 AND ?2 ORDER BY ps.start, st.name");
  s.Use().Bind(1, passes.front().start).Bind(2, passes.back().start);
  std::size_t at = 0;
  while (s.Step()) {
    const std::int64_t start = s.Int(0);
    while (at < passes.size() && passes[at].start < start) ++at;
    if (at < passes.size() && passes[at].start == start)
      passes[at].stations.push_back({std::string(s.Text(1)), static_cast<std::size_t>(s.Int(2))});
  }
  return passes;
}

void SqliteArchive::ForEachFrame(const FrameQuery& query, const FrameVisitor& visit) {
  ReadScope read(*this);
  const std::string text =
      query.rxTexts ? "(SELECT r.text FROM reception r WHERE r.frame = f.id ORDER BY r.time, r.station LIMIT 1)"
                    : "NULL";
  const std::string station =
      query.station.empty()
          ? std::string()
          : " AND EXISTS (SELECT 1 FROM reception r2 JOIN station s2 ON s2.id = r2.station WHERE r2.frame = f.id "
            "AND s2.name = ?4)";
  ArchivedFrame frame;
  std::string rxText;
  const auto emit = [&](Stmt& q, FrameType kind) {
    frame.id = q.Int(0);
    frame.kind = kind;
    frame.time = q.OptInt(1);
    frame.bytes = q.Blob(2);
    if (!query.rxTexts) {
      frame.rxText = {};
    } else if (q.IsNull(3)) {
      rxText = frame.time ? UtcText(*frame.time) : std::string();
      frame.rxText = rxText;
    } else {
      frame.rxText = q.BlobText(3);
    }
    visit(frame);
  };

  if (query.undated && !query.range) {
    Stmt q(db_, ("SELECT f.id, f.time, f.bytes, " + text + ", f.kind FROM frame f WHERE f.time IS NULL" + station +
                 " ORDER BY f.id")
                    .c_str());
    q.Use();
    if (!query.station.empty()) q.BindText(4, query.station);
    ResetAtExit reset{q};
    while (q.Step()) {
      const auto kind = static_cast<unsigned>(q.Int(4));
      if (kind < kFrameTypeCount && (query.kinds >> kind & 1u)) emit(q, static_cast<FrameType>(kind));
    }
  }

  const TimeRange r = query.range.value_or(
      TimeRange{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()});
  const std::string sql = "SELECT f.id, f.time, f.bytes, " + text +
                          " FROM frame f WHERE f.kind = ?1 AND f.time BETWEEN ?2 AND ?3" + station +
                          " ORDER BY f.time, f.id";
  // One cursor per kind, merged by (time, id).
  std::vector<std::unique_ptr<Stmt>> cursors;
  std::vector<FrameType> kinds;
  std::vector<bool> live;
  for (const FrameKind& k : kFrameKinds) {
    if (!(query.kinds >> static_cast<unsigned>(k.type) & 1u)) continue;
    auto q = std::make_unique<Stmt>(db_, sql.c_str());
    q->Use().Bind(1, std::int64_t{static_cast<int>(k.type)}).Bind(2, r.from).Bind(3, r.to);
    if (!query.station.empty()) q->BindText(4, query.station);
    live.push_back(q->Step());
    cursors.push_back(std::move(q));
    kinds.push_back(k.type);
  }
  for (;;) {
    std::size_t best = cursors.size();
    for (std::size_t i = 0; i < cursors.size(); ++i) {
      if (!live[i]) continue;
      if (best == cursors.size() || cursors[i]->Int(1) < cursors[best]->Int(1) ||
          (cursors[i]->Int(1) == cursors[best]->Int(1) && cursors[i]->Int(0) < cursors[best]->Int(0)))
        best = i;
    }
    if (best == cursors.size()) break;
    emit(*cursors[best], kinds[best]);
    live[best] = cursors[best]->Step();
  }
}

std::vector<FrameReception> SqliteArchive::Receptions(FrameId frame) {
  ReadScope read(*this);
  Stmt q(db_,
         "SELECT s.name, r.text, r.time, c.name FROM reception r JOIN station s ON s.id = r.station "
         "JOIN capture c ON c.id = r.capture WHERE r.frame = ?1 ORDER BY r.time, r.station");
  q.Use().Bind(1, frame);
  std::vector<FrameReception> out;
  while (q.Step()) {
    FrameReception r;
    r.station = std::string(q.Text(0));
    r.time = q.OptInt(2);
    r.rxText = q.IsNull(1) ? (r.time ? UtcText(*r.time) : std::string()) : std::string(q.BlobText(1));
    r.capture = std::string(q.BlobText(3));
    out.push_back(std::move(r));
  }
  return out;
}

void SqliteArchive::ForEachSlot(FrameType kind, std::span<const int> parameters, std::int64_t firstSlot,
                                std::int64_t lastSlot, const SlotVisitor& visit) {
  Stmt slots(db_,
             "SELECT slot, frames, first, last, summaries FROM slot WHERE kind = ?1 AND slot BETWEEN ?2 AND ?3 "
             "ORDER BY slot");
  slots.Use().Bind(1, std::int64_t{static_cast<int>(kind)}).Bind(2, firstSlot).Bind(3, lastSlot);
  const FrameKind& k = KindOf(kind);
  std::vector<ValueSummary> summaries(parameters.size());
  while (slots.Step()) {
    SlotSummary s;
    s.slot = slots.Int(0);
    s.frames = static_cast<std::size_t>(slots.Int(1));
    s.first = slots.Int(2);
    s.last = slots.Int(3);
    const std::span<const std::uint8_t> blob = slots.Blob(4);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const std::optional<ValueSummary> v =
          DecodeSummary(blob, static_cast<std::size_t>(parameters[i] - k.firstParameter));
      if (!v)
        throw ArchiveError(ArchiveFault::Damaged, db_.path() + ": the archive is damaged: a summary is cut short");
      summaries[i] = *v;
    }
    s.values = summaries;
    visit(s);
  }
}

}  // namespace

std::unique_ptr<Archive> OpenSqliteArchive(const std::string& path, ArchiveMode mode) {
  return std::make_unique<SqliteArchive>(path, mode);
}

}  // namespace tarvik
