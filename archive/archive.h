// The mission archive: every telemetry frame of every capture and station in one store, with
// its raw bytes and each of its receptions, queried over any time range.
//
// One interface for every engine. OpenArchive picks the engine from the location (a file
// path: a SQLite file; a postgresql:// URI: an archive on a PostgreSQL server); nothing here
// names SQL or an engine's types, so that the window and tarvik-archive work on any archive
// alike. A location is shown (status lines, titles, recent lists, messages) as ShownLocation
// (archive/server_location.h) shows it: never with a password.
//
// What an archive holds:
//   - frames: the unescaped bytes of each telemetry frame (command byte included) and its kind;
//     the time of a frame is the earliest of its receptions' times (UTC seconds), or none when
//     its reception time is no date;
//   - receptions: for each frame, each station that received it, with the reception time as
//     received (the text of the timestamp frame) and the capture it came from; a frame has at
//     most one reception per station;
//   - captures: the identity of each capture's bytes, so that the same bytes are never added twice;
//   - passes: runs of dated frames (all kinds and stations together) whose times lie at most
//     kPassGapSeconds apart;
//   - summaries that make series over long ranges fast (see Buckets).
//
// Merging. A frame from station S with bytes B and reception time t (a date) is:
//   - already archived when a frame with the bytes B has a reception from S with the same
//     reception time text: nothing is added;
//   - merged into the archived frame with the bytes B that has no reception from S yet and
//     whose receptions all lie within the merge window of t (±60 s by default), the closest
//     in time (to its time) winning, the earlier frame on a tie: it gains a reception;
//   - otherwise a new frame.
// A frame whose reception time is no date is never merged: it is already archived when a
// frame of the same bytes has a reception from S with the same text, else a new frame; it is
// in no series and no pass.
//
// Threads: one Archive object is used by one thread at a time; several objects (in several
// processes too) may use one archive at once. Writers wait for each other (each capture is one
// transaction); readers see the archive as the last finished capture left it.
//
// Errors: every failure to open, read or write an archive throws ArchiveError, whose message
// is complete ("<location>: not an archive of Tarvik Telemetry Decoder"), on one line, the
// location as ShownLocation shows it. An archive on a server whose connection was lost (the
// server restarted) connects again at its next query or writer transaction.
//
// How a window uses it (a Mission view, a list of passes, a live session):
//   - Open Archive: OpenArchive(path, ArchiveMode::Read), or Write to add captures or archive a
//     live session; a writer must not outlive its Archive.
//   - A parameter (or an X/Y/Z triple: parameters of one kind) over the whole archive:
//     TimeExtent(), then Buckets({parameters, extent}, pixels) gives per bucket its seconds,
//     frames and the min/max band with the mean. Where the visible range holds fewer frames
//     (or seconds) than pixels, ForEachPoint gives every frame instead. A zoom or a drag asks
//     again for the visible range: both take milliseconds over any range (see README,
//     "Benchmarks").
//   - The hover readout: a bucket's from/to, frames and stats; for a point, SeriesPoint::frame
//     and its values, and Receptions(frame) for its stations (and their reception times).
//   - The passes: Passes(); opening one: the record store's counts reset as for an Open, then
//     LoadArchivedFrames (archive/capture_add.h) with FrameQuery{range: the pass} into the
//     window's reader, named ArchivedPassName(location, pass.start) for its outputs.
//   - Adding captures: AddCaptureFile (archive/capture_add.h) with a reader and store of its
//     own, so that the window's tables stay as they are; long adds belong on a thread of their
//     own with an Archive object of their own.
//   - A live session: BeginLive(options, recording path); each frame from the reader's frame
//     hook (CaptureReader::setFrameHook) to LiveWriter::Add; LiveWriter::Flush every second
//     and at the end.
//
// Plain C++: no Qt here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "decode/parameters.h"

namespace tarvik {

/// The merge window of tarvik-archive add when none is given, in seconds.
inline constexpr int kDefaultMergeWindow = 60;
/// The widest merge window an archive takes, in seconds (a day).
inline constexpr int kMaxMergeWindow = 86400;
/// Frames whose times lie at most this far apart belong to one pass.
inline constexpr std::int64_t kPassGapSeconds = 600;

/// What went wrong with an archive.
enum class ArchiveFault : std::uint8_t {
  Missing,       ///< no archive at the location (reading)
  NotAnArchive,  ///< something that is no archive of this program
  Damaged,       ///< an archive whose content is damaged
  NewerSchema,   ///< an archive of a newer version of the program
  ReadOnly,      ///< the archive may be read but not written
  Busy,          ///< another program kept it locked longer than the busy timeout
  Full,          ///< no room left (disk full, file-size limit)
  Io,            ///< any other failure to read or write it
};

/// A failure of an archive; what() is the whole message, starting with the location.
class ArchiveError : public std::runtime_error {
 public:
  ArchiveError(ArchiveFault fault, const std::string& message) : std::runtime_error(message), fault_(fault) {}
  ArchiveFault fault() const { return fault_; }

 private:
  ArchiveFault fault_;
};

enum class ArchiveMode : std::uint8_t {
  Read,   ///< queries only; the archive must exist
  Write,  ///< queries and writers; a missing archive is created
};

/// The identity of an archived frame within its archive.
using FrameId = std::int64_t;

/// A span of UTC seconds, both ends included.
struct TimeRange {
  std::int64_t from = 0;
  std::int64_t to = 0;
  bool operator==(const TimeRange&) const = default;
};

/// The SHA-256 of a capture's bytes: its identity in the archive.
using CaptureDigest = std::array<std::uint8_t, 32>;

// ---- Writing ------------------------------------------------------------------------------

/// Who is adding frames, and how they merge.
struct WriterOptions {
  std::string station;                    ///< the receiving station's name (not empty)
  int mergeWindow = kDefaultMergeWindow;  ///< seconds, 0 to kMaxMergeWindow
};

/// One telemetry frame to archive.
struct IncomingFrame {
  FrameType kind;
  std::span<const std::uint8_t> bytes;  ///< unescaped, command byte included
  std::string_view rxText;              ///< the reception time as received
};

/// What became of frames handed to a writer.
struct AddCounts {
  std::size_t added = 0;    ///< archived as new frames (frames without a date included)
  std::size_t merged = 0;   ///< merged with other stations' frames: a reception more
  std::size_t already = 0;  ///< already archived (same bytes, reception time and station)
  std::size_t undated = 0;  ///< of all these: frames whose reception time is no date

  AddCounts& operator+=(const AddCounts& o) {
    added += o.added;
    merged += o.merged;
    already += o.already;
    undated += o.undated;
    return *this;
  }
  bool operator==(const AddCounts&) const = default;
};

/// What an archive keeps of a capture besides its frames.
struct CaptureRecord {
  std::string name;  ///< the path as given
  CaptureDigest digest{};
  std::size_t bytes = 0;
  std::size_t telemetryFrames = 0;
  /// The reception time of its last timestamp frame; nothing when it has none. A capture that
  /// is not read again (its bytes are archived) still hands this time on to the next one.
  std::optional<std::string> lastTimestamp;
};

/// A capture whose bytes are archived.
struct KnownCapture {
  std::string name;     ///< the name it was added under
  std::string station;  ///< the station it was added for
  std::size_t telemetryFrames = 0;
  std::optional<std::string> lastTimestamp;
};

/// The frames of one capture, archived all together by Commit or not at all.
class CaptureWriter {
 public:
  virtual ~CaptureWriter() = default;  ///< without Commit: nothing of the capture is archived

  /// Takes the next frame of the capture (the bytes are copied).
  virtual void Add(const IncomingFrame& frame) = 0;

  /// Archives the capture whole. Nothing (and nothing archived) when a capture of the same
  /// digest was archived meanwhile, by another writer.
  virtual std::optional<AddCounts> Commit(const CaptureRecord& record) = 0;
};

/// Frames that arrive one at a time (a live session). Frames added are archived by the next
/// Flush, all of them in one transaction: call it as often as frames should become visible
/// (the window: every second) and once at the end. Frames not flushed are not archived.
///
/// On a server archive, a Flush that fails (the server stopped: ArchiveError) archives none of
/// the frames and keeps them all: frames added meanwhile join them, and the next Flush that
/// succeeds (the archive connects again by itself) archives them all. So a window says that
/// archiving stopped when Flush throws, keeps calling it, and says it resumed when one returns.
class LiveWriter {
 public:
  virtual ~LiveWriter() = default;
  /// Keeps the frame (the bytes are copied) until the next Flush.
  virtual void Add(const IncomingFrame& frame) = 0;
  /// Archives the frames added since the last Flush that succeeded; what became of them.
  virtual AddCounts Flush() = 0;
};

// ---- Reading ------------------------------------------------------------------------------

/// Which frames a query visits.
struct FrameQuery {
  std::optional<TimeRange> range;  ///< nothing: all dated frames
  unsigned kinds = 0xF;            ///< bit k: FrameType k
  std::string station;             ///< not empty: only frames with a reception from it
  bool undated = false;            ///< without a range: the frames without a date too, first
  bool rxTexts = true;             ///< false: ArchivedFrame::rxText stays empty (faster)
};

/// One archived frame as a query hands it out (valid during the visitor's call).
struct ArchivedFrame {
  FrameId id = 0;
  FrameType kind = FrameType::EpsType0;
  std::optional<std::int64_t> time;  ///< its earliest reception, UTC seconds; nothing: no date
  std::string_view rxText;           ///< the reception time of that reception, as received
  std::span<const std::uint8_t> bytes;
};
using FrameVisitor = std::function<void(const ArchivedFrame&)>;

/// One reception of a frame.
struct FrameReception {
  std::string station;
  std::string rxText;                ///< as received
  std::optional<std::int64_t> time;  ///< UTC seconds; nothing: no date
  std::string capture;               ///< the name of the capture it came from
};

/// The frames of one station in a pass.
struct StationFrames {
  std::string station;
  std::size_t frames = 0;
  bool operator==(const StationFrames&) const = default;
};

/// A pass: a run of dated frames whose times lie at most kPassGapSeconds apart.
struct Pass {
  std::int64_t start = 0;                             ///< time of its first frame
  std::int64_t end = 0;                               ///< time of its last frame
  std::array<std::size_t, kFrameTypeCount> frames{};  ///< by FrameType
  std::vector<StationFrames> stations;                ///< by name
  bool operator==(const Pass&) const = default;
};

/// What a view of the whole archive shows besides its charts: read in one go (Archive::Overview).
struct ArchiveOverview {
  std::optional<TimeRange> extent;
  std::vector<Pass> passes;
  std::vector<std::string> stations;
  std::size_t undated = 0;
};

/// A series of parameters of one frame kind.
struct SeriesQuery {
  std::vector<int> parameters;     ///< ParameterIndex values, all of one frame kind, at least one
  std::optional<TimeRange> range;  ///< nothing: the archive's TimeExtent
  std::string station;             ///< not empty: only frames with a reception from it
};

/// One frame of a series: its time and the parameters' values in the query's order.
struct SeriesPoint {
  FrameId frame = 0;
  std::int64_t time = 0;
  std::span<const double> values;
};
using PointVisitor = std::function<void(const SeriesPoint&)>;

/// One parameter over a bucket: its values that are numbers (NaN is none) give min, max and
/// mean (the sum divided by `numbers`).
struct BucketStats {
  double min = 0;
  double max = 0;
  double mean = 0;
  std::size_t numbers = 0;
};

/// One bucket of a bucketed series: the whole seconds it covers and its frames.
struct Bucket {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::size_t frames = 0;
};

/// A range cut into equal buckets.
struct BucketSeries {
  TimeRange range;
  std::size_t parameters = 0;
  std::vector<Bucket> buckets;
  std::vector<BucketStats> stats;  ///< buckets.size() x parameters, bucket by bucket

  const BucketStats& at(std::size_t bucket, std::size_t parameter) const {
    return stats[bucket * parameters + parameter];
  }
};

/// The length of the fixed UTC time slots an archive keeps summaries for.
inline constexpr std::int64_t kSummarySlotSeconds = 3600;

/// The slot of a time: floor(time / kSummarySlotSeconds).
inline std::int64_t SlotOf(std::int64_t time) {
  return time >= 0 ? time / kSummarySlotSeconds : -((-time + kSummarySlotSeconds - 1) / kSummarySlotSeconds);
}

/// What an archive keeps of one parameter over one slot (see SlotSummary).
struct ValueSummary {
  double min = 0;
  double max = 0;
  double sum = 0;        ///< the numbers added up in reception-time order
  std::size_t nans = 0;  ///< values that are NaN (in none of min, max, sum)
};

/// What an archive keeps of one kind's frames in one slot, so that a series over a long range
/// needs no frame of the slots no bucket edge cuts.
struct SlotSummary {
  std::int64_t slot = 0;
  std::size_t frames = 0;
  std::int64_t first = 0;                ///< time of its first frame
  std::int64_t last = 0;                 ///< time of its last frame
  std::span<const ValueSummary> values;  ///< by the parameters asked for
};

// ---- The archive --------------------------------------------------------------------------

class Archive {
 public:
  virtual ~Archive() = default;
  Archive() = default;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  /// The location as given to OpenArchive, as ShownLocation shows it (without a password).
  virtual const std::string& location() const = 0;

  // Writing (ArchiveMode::Write; a read-only archive throws ArchiveFault::ReadOnly).

  /// The capture whose bytes have `digest`, when it is archived.
  virtual std::optional<KnownCapture> FindCapture(const CaptureDigest& digest) = 0;
  /// Starts one capture's transaction; writers of other objects wait until it ends.
  virtual std::unique_ptr<CaptureWriter> BeginCapture(const WriterOptions& options) = 0;
  /// Starts a live session named `name` (its recording's path): each frame is archived as it
  /// is added, recorded as coming from that session.
  virtual std::unique_ptr<LiveWriter> BeginLive(const WriterOptions& options, const std::string& name) = 0;

  // Reading.

  /// The times of the first and the last dated frame; nothing when there is none.
  virtual std::optional<TimeRange> TimeExtent() = 0;
  /// The frames whose reception time is no date.
  virtual std::size_t UndatedFrames() = 0;
  /// The names of the stations, sorted.
  virtual std::vector<std::string> Stations() = 0;
  /// The passes that overlap `within` (all when nothing), in time order.
  virtual std::vector<Pass> Passes(std::optional<TimeRange> within = std::nullopt) = 0;
  /// The frames of `query` in reception-time order (time, then archive order; frames without
  /// a date first, in archive order), each merged frame once.
  virtual void ForEachFrame(const FrameQuery& query, const FrameVisitor& visit) = 0;
  /// The receptions of a frame, earliest first (nothing for an unknown frame).
  virtual std::vector<FrameReception> Receptions(FrameId frame) = 0;

  /// Every frame of the series in reception-time order, with its values. Throws
  /// std::invalid_argument for parameters of more than one kind (or none).
  void ForEachPoint(const SeriesQuery& query, const PointVisitor& visit);

  /// The series' range (the archive's TimeExtent by default; no buckets when that is empty)
  /// cut into `count` equal buckets: a frame at time t lies in bucket floor((t - from) *
  /// count / seconds), where seconds = to - from + 1. Bucket i covers the whole seconds from
  /// from + ceil(i * seconds / count) to from + ceil((i + 1) * seconds / count) - 1. Throws
  /// std::invalid_argument when `count` is below 1 or above the seconds of the range (or
  /// above kMaxBuckets), or for parameters of more than one kind.
  ///
  /// Fast over any range: whole summary slots (kSummarySlotSeconds of one kind) are taken
  /// from their summaries; only the frames of slots that a bucket edge cuts are decoded. With
  /// a station, every frame of the range is decoded.
  BucketSeries Buckets(const SeriesQuery& query, std::int64_t count);

  static constexpr std::int64_t kMaxBuckets = 1000000;

  /// The time extent, passes, stations and undated frames, as one moment left them (on a
  /// server: in one transaction). Throws ArchiveError as those queries do.
  ArchiveOverview Overview();

 protected:
  using SlotVisitor = std::function<void(const SlotSummary&)>;

  /// Starts and ends a read of several queries that must see the archive as one moment left
  /// it (nested calls count).
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;

  /// A read from BeginRead to EndRead, for as long as this object lives.
  class ReadScope {
   public:
    explicit ReadScope(Archive& archive) : archive_(archive) { archive_.BeginRead(); }
    ~ReadScope() { archive_.EndRead(); }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    Archive& archive_;
  };

  /// The slots of `kind` from `firstSlot` to `lastSlot` that hold frames, in slot order, with
  /// the summaries of `parameters` (all of that kind).
  virtual void ForEachSlot(FrameType kind, std::span<const int> parameters, std::int64_t firstSlot,
                           std::int64_t lastSlot, const SlotVisitor& visit) = 0;

  /// ForEachFrame over each of `ranges` (ascending, apart) in turn, `query.range` aside: an
  /// engine may ask for them all at once.
  virtual void ForEachFrameIn(const FrameQuery& query, std::span<const TimeRange> ranges, const FrameVisitor& visit);
};

/// Opens the archive at `location`: a file path, or a postgresql:// (postgres://) URI of
/// libpq, whose database holds the archive in its schema "tarvik" (see README, "An archive on
/// a PostgreSQL server"). Throws ArchiveError: Missing (reading a location where nothing is),
/// NotAnArchive, Damaged, NewerSchema, ReadOnly (writing where only reading is allowed: a
/// read-only file, a role without the writers' grants), Busy, Full, Io (a server that cannot
/// be reached, within its connect timeout).
std::unique_ptr<Archive> OpenArchive(const std::string& location, ArchiveMode mode);

/// The frame kind of series parameters: nothing when they are none or of more than one kind.
std::optional<FrameType> KindOfParameters(std::span<const int> parameters);

/// The value of parameter `parameterIndex` in an archived frame of its kind.
double ParameterValueInFrame(int parameterIndex, std::span<const std::uint8_t> frame);

}  // namespace tarvik
