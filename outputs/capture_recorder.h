// The recording of a live KISS stream: the received bytes written to a capture file as they
// arrive, with a timestamp frame before each telemetry frame when the stream brings none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decode/text_forms.h"
#include "outputs/file_writer.h"

namespace tarvik {

/// File name of a recording started at a Unix time: "live-YYYYMMDD-hhmmss.kss" (UTC); from the
/// second recording of the same second on, `n` (2, 3 ...) goes before the extension:
/// "live-YYYYMMDD-hhmmss-2.kss".
std::string RecordingFileName(std::int64_t unixTime, int n = 1);

/// Turns the received KISS stream into the recording and writes it to a file.
///
/// The recording is the received bytes in order. As long as the stream has brought no timestamp
/// frame of its own (command byte 9), a timestamp frame with the time of arrival is put before
/// each telemetry frame whose time differs from that of the last one put in. To know what a
/// frame is, the bytes of the frame still open are held until its FEND arrives (at most the
/// escaped length of the longest telemetry frame; a longer piece is passed on as it comes).
///
/// The same recording bytes go to the file and to the reader that decodes them, so that the
/// file opened later gives the same records and reception times as the live stream did.
class CaptureRecorder {
 public:
  CaptureRecorder();
  ~CaptureRecorder();
  CaptureRecorder(const CaptureRecorder&) = delete;
  CaptureRecorder& operator=(const CaptureRecorder&) = delete;

  /// Takes received bytes that arrived at `arrivalUnixTime` and returns the recording bytes
  /// they complete, timestamp frames included. The span stays valid until the next call.
  std::span<const std::uint8_t> Receive(std::span<const std::uint8_t> bytes, std::int64_t arrivalUnixTime);

  /// The stream has ended: returns the held bytes of a frame that no FEND closed (the reader
  /// counts them as trailing bytes), so that nothing received is lost.
  std::span<const std::uint8_t> Finish();

  /// The link was lost and another one will follow: returns the held bytes of the frame it cut
  /// and an FEND that closes it, so that the next link's first bytes start a frame of their own.
  /// The stream's timestamp state carries over.
  std::span<const std::uint8_t> Interrupt();

  /// True once the stream has brought a timestamp frame: no more are put in.
  bool streamHasTimestamps() const { return streamHasTimestamps_; }

  // ---- the file ---------------------------------------------------------------------------
  //
  // A recording is primary data: nothing in its place is lost before bytes exist to replace it,
  // and what was written is on disk within a second. The file is written as any output is
  // (outputs/file_writer.h): to a temporary file beside the target, or through a device or a
  // FIFO. At the first bytes that file is synced and renamed into the target's place, and the
  // recording then grows there, so that a crash or a power cut leaves it at its path with all
  // but its last second. Until then the target stays as it was.

  /// How Open treats a regular file that stands at the recording's path.
  enum class Existing { Refuse, Replace };
  /// The recording's bytes are synced to disk once the oldest of them not yet synced is this
  /// old; the caller calls SyncIfDue at least every kSyncCheckMs while it has nothing to write,
  /// so no byte waits longer than their sum (plus the sync itself).
  static constexpr std::int64_t kSyncDelayMs = 500;
  static constexpr std::int64_t kSyncCheckMs = 250;

  /// Prepares the recording at `path` (tarvik-decode --record) without touching what stands
  /// there: the checks of an output are made now (a missing folder, a file the user may not
  /// write: false with error() set), and an existing regular file is refused unless `existing`
  /// is Replace (false, existingRefused(), error() "File exists"). A device or FIFO is opened
  /// at once and written through.
  bool Open(const std::string& path, Existing existing);
  /// Creates the recording of a window session: a new, empty file in `folder` named
  /// RecordingFileName(unixTime), or with -2, -3 ... where something has that name already (or
  /// gets it meanwhile), so that no recording ever takes another one's place. False, with
  /// error() set, when no file can be made there.
  bool OpenNew(const std::string& folder, std::int64_t unixTime);
  /// Writes recording bytes straight to the file (nothing waits in a buffer of the program);
  /// the first ones put the file in its place. After a failed write the file takes no more
  /// bytes; error() says why, and the bytes written before stay in the file.
  bool Write(std::span<const std::uint8_t> bytes);
  /// Syncs the file when its oldest unsynced byte is kSyncDelayMs old; false when that fails.
  bool SyncIfDue();
  /// Syncs and closes the file; a new path that received nothing becomes an empty recording, an
  /// existing file that was to be replaced stays as it was. False when the file had failed or
  /// cannot be finished.
  bool Close();

  bool isOpen() const { return file_.has_value(); }
  bool failed() const { return failed_; }
  /// Open refused an existing file.
  bool existingRefused() const { return existingRefused_; }
  const std::string& path() const { return path_; }
  /// Why the file could not be written ("No space left on device"), empty when all went well.
  const std::string& error() const { return error_; }
  std::size_t bytesWritten() const { return bytesWritten_; }
  /// The bytes known to be on disk (all of them, for a target written through).
  std::size_t bytesSynced() const { return bytesSynced_; }
  /// Replaces the monotonic clock (milliseconds) the syncs are timed by.
  void setClock(std::function<std::int64_t()> monotonicMs) { clock_ = std::move(monotonicMs); }

 private:
  void EndPiece(std::span<const std::uint8_t> piece, std::int64_t arrivalUnixTime);
  void PutTimestamp(std::int64_t arrivalUnixTime);

  std::vector<std::uint8_t> out_;
  std::vector<std::uint8_t> held_;  // escaped bytes of the frame still open
  bool passingPiece_ = false;       // the open frame is too long for telemetry: passed on as it comes
  bool pieceOpen_ = false;          // bytes have come since the last FEND
  bool streamHasTimestamps_ = false;
  std::int64_t lastStampTime_ = -1;
  std::string lastStampText_;

  void Reset(const std::string& path);
  bool Fail(std::string reason);

  std::optional<OutputFile> file_;
  bool failed_ = false;
  bool existingRefused_ = false;
  std::string path_;
  std::string error_;
  std::size_t bytesWritten_ = 0;
  std::size_t bytesSynced_ = 0;
  std::int64_t firstUnsyncedMs_ = -1;  // when the oldest byte not yet synced was written
  std::function<std::int64_t()> clock_;
};

}  // namespace tarvik
