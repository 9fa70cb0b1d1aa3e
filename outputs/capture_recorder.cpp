/*
 * Turns a received KISS byte stream into recording bytes and writes them to a file. Receive splits
 * the input at FEND and holds an unfinished piece in held_ until its FEND arrives. EndPiece then
 * puts a PutTimestamp frame before each telemetry piece, as long as the stream has shown no
 * timestamp frame of its own. Open or OpenNew prepares an OutputFile; Write puts it in place at
 * the first bytes, SyncIfDue syncs it within kSyncDelayMs, and Close syncs and commits it. Fail
 * keeps the first reason and blocks later writes.
 */
#include "outputs/capture_recorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "decode/capture_reader.h"
#include "decode/kiss.h"
#include "decode/parameters.h"
#include "decode/utc_time.h"
#include "outputs/file_writer.h"

namespace tarvik {

namespace {

// The longest frameLength among kFrameKinds, computed at compile time.
constexpr int kLongestTelemetryFrame = [] {
  int n = 0;
  for (const FrameKind& k : kFrameKinds) n = std::max(n, k.frameLength);
  return n;
}();

// Every unescaped byte comes from at most two escaped ones, so a piece longer than this can
// never unescape to a telemetry frame.
constexpr std::size_t kMaxHeldBytes = 2 * static_cast<std::size_t>(kLongestTelemetryFrame);

// A piece is the escaped bytes between two FENDs, without them; it is unescaped before
// TelemetryKindOf looks at it.
bool IsTelemetryPiece(std::span<const std::uint8_t> piece) {
  const std::string frame = KissUnescape(piece);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
  return TelemetryKindOf(bytes, bytes.size()) != nullptr;
}

}  // namespace

// Example: UtcText(0) gives "1970-01-01 00:00:00": the space becomes '-', '-' and ':' are dropped,
// giving "live-19700101-000000.kss", or "live-19700101-000000-2.kss" for n = 2.
std::string RecordingFileName(std::int64_t unixTime, int n) {
  // "YYYY-MM-DD hh:mm:ss" becomes "live-YYYYMMDD-hhmmss.kss".
  std::string name = "live-";
  for (const char c : UtcText(unixTime)) {
    if (c == ' ')
      name.push_back('-');
    else if (c != '-' && c != ':')
      name.push_back(c);
  }
  if (n > 1) name.append("-").append(std::to_string(n));
  return name + ".kss";
}

// Only differences of this clock are used, in SyncIfDue.
CaptureRecorder::CaptureRecorder()
    : clock_([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      }) {}

CaptureRecorder::~CaptureRecorder() { Close(); }

std::span<const std::uint8_t> CaptureRecorder::Receive(std::span<const std::uint8_t> bytes,
                                                       std::int64_t arrivalUnixTime) {
  // out_ is reused, so the span returned by the previous call is no longer valid.
  out_.clear();
  if (bytes.empty()) return {};
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  while (p < end) {
    if (streamHasTimestamps_ && held_.empty()) {
      // The stream stamps its own frames: the rest passes unchanged.
      out_.insert(out_.end(), p, end);
      // The frame stays open unless the input ends on FEND; Interrupt reads this.
      pieceOpen_ = end[-1] != kFend;
      break;
    }
    const auto* fend = static_cast<const std::uint8_t*>(std::memchr(p, kFend, static_cast<std::size_t>(end - p)));
    const std::uint8_t* stop = fend ? fend : end;
    // A piece already judged too long goes out as it comes, up to and including its FEND.
    if (passingPiece_) {
      out_.insert(out_.end(), p, stop);
      if (!fend) {
        pieceOpen_ = true;
        break;
      }
      out_.push_back(kFend);
      passingPiece_ = false;
      pieceOpen_ = false;
      p = fend + 1;
      continue;
    }
    if (!fend) {
      held_.insert(held_.end(), p, end);
      pieceOpen_ = true;
      // Past kMaxHeldBytes the piece cannot be telemetry, so what is held goes out and the rest of
      // the piece is passed through.
      if (held_.size() > kMaxHeldBytes) {
        // Too long for telemetry: a timestamp frame of the stream's own, or a frame of no kind.
        if (IsTimestampFrame(held_)) streamHasTimestamps_ = true;
        out_.insert(out_.end(), held_.begin(), held_.end());
        held_.clear();
        passingPiece_ = true;
      }
      break;
    }
    // With nothing held, the piece is taken straight from the input without a copy; otherwise the
    // held start is joined with the rest.
    if (held_.empty()) {
      EndPiece({p, stop}, arrivalUnixTime);
    } else {
      held_.insert(held_.end(), p, stop);
      EndPiece(held_, arrivalUnixTime);
      held_.clear();
    }
    pieceOpen_ = false;
    p = fend + 1;
  }
  return out_;
}

void CaptureRecorder::EndPiece(std::span<const std::uint8_t> piece, std::int64_t arrivalUnixTime) {
  // The stream's own timestamp frame stops stamping for good: Finish and Interrupt keep
  // streamHasTimestamps_.
  if (IsTimestampFrame(piece)) {
    streamHasTimestamps_ = true;
  } else if (!streamHasTimestamps_ && IsTelemetryPiece(piece)) {
    PutTimestamp(arrivalUnixTime);
  }
  out_.insert(out_.end(), piece.begin(), piece.end());
  out_.push_back(kFend);
}

void CaptureRecorder::PutTimestamp(std::int64_t arrivalUnixTime) {
  // A repeated second skips the formatting; distinct times that UtcText clamps to the same text
  // are also put in only once.
  if (arrivalUnixTime == lastStampTime_) return;
  lastStampTime_ = arrivalUnixTime;
  std::string text = UtcText(arrivalUnixTime);
  if (text == lastStampText_) return;
  lastStampText_ = std::move(text);
  // The text holds digits, "-", ":" and a space only: nothing to escape.
  out_.push_back(kTimestampCommand);
  out_.insert(out_.end(), lastStampText_.begin(), lastStampText_.end());
  out_.push_back(kFend);
}

std::span<const std::uint8_t> CaptureRecorder::Finish() {
  // Bytes already passed through are not repeated; only the held start of an unclosed piece comes
  // out, without FEND.
  out_.assign(held_.begin(), held_.end());
  held_.clear();
  passingPiece_ = false;
  pieceOpen_ = false;
  return out_;
}

std::span<const std::uint8_t> CaptureRecorder::Interrupt() {
  // Read before Finish, which clears it; this also covers a passed-through piece that holds no
  // bytes.
  const bool open = pieceOpen_;
  Finish();
  if (open) out_.push_back(kFend);
  return out_;
}

void CaptureRecorder::Reset(const std::string& path) {
  // A previous file is closed, and so synced and committed, before its state is cleared.
  if (file_) Close();
  file_.reset();
  path_ = path;
  error_.clear();
  failed_ = false;
  existingRefused_ = false;
  bytesWritten_ = 0;
  bytesSynced_ = 0;
  firstUnsyncedMs_ = -1;
}

bool CaptureRecorder::Fail(std::string reason) {
  if (!failed_) error_ = std::move(reason);
  failed_ = true;
  return false;
}

bool CaptureRecorder::Open(const std::string& path, Existing existing) {
  Reset(path);
  OutputFile file(path);
  if (!file.ok()) return Fail(file.error());
  // Dropping the OutputFile here removes its temporary file, so the existing file stays untouched.
  if (file.targetExisted() && existing == Existing::Refuse) {
    existingRefused_ = true;
    return Fail(std::strerror(EEXIST));
  }
  file_ = std::move(file);
  return true;
}

bool CaptureRecorder::OpenNew(const std::string& folder, std::int64_t unixTime) {
  Reset({});
  constexpr int kMostNames = 1000;
  for (int n = 1; n <= kMostNames; ++n) {
    const std::string path = (std::filesystem::path(folder) / RecordingFileName(unixTime, n)).string();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) continue;  // whatever stands there, even a dangling link
    path_ = path;
    OutputFile file(path, OutputTargets::RegularFilesOnly);
    if (!file.ok()) return Fail(file.error());
    // Publishing the empty file at once claims the name; for a new target the rename does not
    // replace, so a name taken since the lstat gives "File exists" and the next n is tried.
    if (const auto err = file.Publish()) {
      if (*err == std::strerror(EEXIST)) continue;  // taken since the look
      return Fail(*err);
    }
    file_ = std::move(file);
    return true;
  }
  // All 1000 names were taken.
  return Fail(std::strerror(EEXIST));
}

bool CaptureRecorder::Write(std::span<const std::uint8_t> bytes) {
  if (!file_ || failed_) return false;
  if (bytes.empty()) return true;
  // The count comes from the file even after a partial write, so it matches what reached it.
  const bool wrote = file_->Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  bytesWritten_ = file_->bytesWritten();
  // Publish returns a reason on failure; it syncs the temporary file before the rename, so every
  // byte written so far counts as synced.
  if (!file_->published() && bytesWritten_ > 0) {
    // The first bytes: the file takes the target's place, synced.
    if (file_->Publish()) return Fail(file_->error());
    bytesSynced_ = bytesWritten_;
  }
  if (!wrote) return Fail(file_->error());
  // Set only for the first unsynced byte, so the delay runs from the oldest one: with a write at
  // 1000 ms, another at 1300 ms and a check at 1500 ms, the file is synced.
  if (bytesSynced_ < bytesWritten_ && firstUnsyncedMs_ < 0) firstUnsyncedMs_ = clock_();
  return SyncIfDue();
}

bool CaptureRecorder::SyncIfDue() {
  if (!file_ || failed_) return !failed_;
  OutputFile& file = *file_;
  if (!file.published() || bytesSynced_ == bytesWritten_ || firstUnsyncedMs_ < 0) return true;
  if (clock_() - firstUnsyncedMs_ < kSyncDelayMs) return true;
  if (file.Sync()) return Fail(file.error());
  bytesSynced_ = bytesWritten_;
  firstUnsyncedMs_ = -1;
  return true;
}

bool CaptureRecorder::Close() {
  if (!file_) return !failed_;
  OutputFile& file = *file_;
  // A new path gets its recording even when nothing came; an existing file that nothing
  // replaced stays as it was (its temporary file goes with file_).
  if (!failed_ && !file.published() && !file.targetExisted() && file.Publish()) Fail(file.error());
  if (file.published()) {
    // What could be written is on disk, also after a failed write (Fail keeps the first reason).
    if (const auto err = file.Sync()) Fail(*err);
    if (const auto err = file.Commit()) Fail(*err);
    // Without a failure every byte written is now on disk.
    if (!failed_) bytesSynced_ = bytesWritten_;
  }
  // An unpublished file over an existing target loses its temporary file here, and the target
  // stays as it was.
  file_.reset();
  return !failed_;
}

}  // namespace tarvik
