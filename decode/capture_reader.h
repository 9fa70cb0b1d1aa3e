// Reads KISS captures: takes the bytes in pieces of any size, cuts them at FEND, unescapes each
// frame into the frame buffer, takes the reception time from timestamp frames and hands each
// telemetry frame to the decoder of its kind, which stores one record. A file is read in
// blocks; memory stays bounded by the record tables whatever the size of the input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/field_readers.h"
#include "decode/kiss.h"
#include "decode/telemetry_store.h"

namespace tarvik {

inline constexpr std::uint8_t kTimestampCommand = 9;

/// Whether a frame (its bytes after unescaping, command byte first) is a timestamp frame.
inline bool IsTimestampFrame(std::span<const std::uint8_t> frame) {
  return !frame.empty() && frame[0] == kTimestampCommand;
}

/// The kind of a telemetry frame: the kind its type byte (the sixth byte) names, when the frame
/// has exactly that kind's length and is no timestamp frame; nothing for every other frame.
/// `head` holds the frame's bytes after unescaping, or its first bytes when it is longer than a
/// buffer holds; `length` is its whole length.
inline const FrameKind* TelemetryKindOf(std::span<const std::uint8_t> head, std::size_t length) {
  constexpr std::size_t kTypeByte = 5;
  if (head.size() <= kTypeByte || IsTimestampFrame(head) || head[kTypeByte] >= kFrameTypeCount) return nullptr;
  const FrameKind& kind = kFrameKinds[head[kTypeByte]];
  return length == static_cast<std::size_t>(kind.frameLength) ? &kind : nullptr;
}

/// What one capture gave, so that nothing vanishes without a trace.
struct CaptureIntegrity {
  std::string path;
  bool readFailed = false;
  std::string readError;            ///< why the file could not be read (e.g. "No such file or directory")
  std::size_t bytes = 0;            ///< bytes read (up to a read error: what was read before it)
  std::size_t telemetryFrames = 0;  ///< frames logged and handed to a decoder
  std::array<std::size_t, kFrameTypeCount> telemetryByKind{};  ///< telemetryFrames by FrameType
  std::size_t timestampFrames = 0;
  std::size_t unclassifiedFrames = 0;                    ///< frames of no class, dropped
  std::size_t oversizeFrames = 0;                        ///< frames longer than the frame buffer
  std::size_t trailingBytes = 0;                         ///< bytes after the last FEND, dropped
  std::size_t oddEscapes = 0;                            ///< FESC followed by neither TFEND nor TFESC, kept as is
  std::array<std::size_t, kFrameTypeCount> notStored{};  ///< telemetry frames of a full table

  std::size_t framesNotStored() const { return notStored[0] + notStored[1] + notStored[2] + notStored[3]; }
};

/// One block of a capture source: the bytes put into the block, or 0 at the end; a nonzero
/// `error` (an errno value) ends the capture as a read error.
struct BlockRead {
  std::size_t size = 0;
  int error = 0;
};

/// Fills the given block from a capture source.
using BlockSource = std::function<BlockRead(std::span<std::uint8_t>)>;

/// Reads from the file `fd` until `block` is full or the file ends (again after a read cut
/// short or interrupted by a signal); an error ends the read with what was read before it.
BlockRead ReadFileBlock(int fd, std::span<std::uint8_t> block);

/// One telemetry frame as the reader hands it on: its kind, its bytes after unescaping
/// (command byte included) and the reception time in force.
struct TelemetryFrame {
  const FrameKind& kind;
  std::span<const std::uint8_t> bytes;
  const RxTime& rxTime;
};

/// Takes each telemetry frame before it is decoded into the store.
using FrameHook = std::function<void(const TelemetryFrame&)>;

class CaptureReader {
 public:
  /// Size of the blocks in which DecodeCaptureFile reads a file.
  static constexpr std::size_t kReadBlockSize = std::size_t{1} << 20;
  /// The frame log is handed on in runs of about this many bytes (and at the end of each
  /// Feed and EndCapture).
  static constexpr std::size_t kLogChunkSize = std::size_t{64} << 10;

  explicit CaptureReader(TelemetryStore& store);
  ~CaptureReader();
  CaptureReader(const CaptureReader&) = delete;
  CaptureReader& operator=(const CaptureReader&) = delete;

  /// Starts a capture: sets `CapturePath`, zeroes this capture's integrity and empties the
  /// carried-over piece. The reception time is kept.
  void BeginCapture(std::string path);

  /// Takes the next bytes of the capture, in pieces of any size: every frame that an FEND
  /// closes is dispatched; a piece still open carries over to the next Feed.
  void Feed(std::span<const std::uint8_t> bytes);

  /// Ends the capture: a piece still open becomes trailing bytes. Returns the integrity of
  /// this capture.
  CaptureIntegrity EndCapture();

  /// BeginCapture, the file fed in blocks, EndCapture. A file that cannot be opened or read
  /// gives what was read before the failure, with the read error in the result.
  CaptureIntegrity DecodeCaptureFile(const std::string& path);

  /// BeginCapture, the blocks of `source` fed until it ends or fails, EndCapture.
  CaptureIntegrity DecodeCaptureSource(const std::string& path, const BlockSource& source);

  /// Takes one whole frame, already unescaped, received at `rxTime`: it is classified and
  /// dispatched as a frame of a capture is (a timestamp frame sets the reception time, a
  /// telemetry frame goes to the hook, the log and the store with `rxTime`), and counted in
  /// the integrity of the capture in progress. For frames that come from elsewhere than a
  /// KISS byte stream, such as an archive. Its log lines are handed on with the next full run
  /// or by EndCapture.
  void ReadFrame(std::span<const std::uint8_t> frame, const RxTime& rxTime);

  /// The integrity of the capture in progress (for live use).
  const CaptureIntegrity& integrity() const { return integrity_; }

  /// Each finished run of frame log lines (CR LF lines, Latin-1 bytes) is passed to `sink` as
  /// it is made; without a sink no log lines are made.
  void setFrameLogSink(std::function<void(std::string_view)> sink);

  /// Each telemetry frame is passed to `hook` (when set) just before it is decoded into the
  /// store, whether or not its table has room.
  void setFrameHook(FrameHook hook) { frameHook_ = std::move(hook); }

  const RxTime& rxTime() const { return rxTime_; }
  /// Sets the reception time in force, as a timestamp frame would (for a capture whose frames
  /// are taken from elsewhere, whose last timestamp frame is known).
  void setRxTime(const RxTime& rxTime) { rxTime_ = rxTime; }
  const std::string& capturePath() const { return capturePath_; }
  void setCapturePath(std::string path) { capturePath_ = std::move(path); }

  const FrameBuffer& frameBuffer() const { return frame_; }
  std::size_t frameLength() const { return frameLength_; }
  TelemetryStore& store() { return store_; }

 private:
  /// Classifies and dispatches the frame just closed in the frame buffer.
  void ProcessFrame();
  /// Takes the piece that KissUnescapeRun just closed as the frame and processes it.
  void CloseCarriedPiece();
  void ReadTimestampFrame();
  void AppendFrameLogLine();
  void DecodeFrame(const FrameKind& kind);
  void FlushLog();

  TelemetryStore& store_;
  FrameBuffer frame_{};
  std::size_t frameLength_ = 0;
  UnescapeState piece_;  // the piece in progress
  RxTime rxTime_;
  std::string capturePath_;
  CaptureIntegrity integrity_;

  FrameHook frameHook_;
  std::function<void(std::string_view)> logSink_;
  std::unique_ptr<char[]> log_;  // kLogChunkSize plus room for one line
  std::size_t logUsed_ = 0;

  // The block a file is read into, made at the first file: from AllocateZeroed, so that a
  // megabyte costs one huge-page fault rather than 256 small ones.
  std::unique_ptr<std::uint8_t[], ZeroedFree> readBlock_;
};

/// Decodes the telemetry frame in `frame` into `values` by the parameter table of `kind`.
void DecodeTelemetryFrame(const FrameKind& kind, const FrameBuffer& frame, std::span<double> values);

/// The reception time a timestamp frame gives: its bytes 2 to 20 as text, one character per
/// byte; except a frame of exactly 9 bytes whose bytes 2 to 9 hold the milliseconds since
/// 1970-01-01 00:00 UTC (big-endian, first byte 0, at most 9999-12-31 23:59:59.999), which gives
/// that time as "YYYY-MM-DD hh:mm:ss" (UTC, milliseconds dropped).
RxTime TimestampFrameTime(std::span<const std::uint8_t> frame);

/// Sorts capture paths ascending without regard to ASCII case (ties by bytes).
void SortCapturePaths(std::vector<std::string>& paths);
/// The order of SortCapturePaths, for sorting anything that carries a capture path.
bool CapturePathLess(std::string_view a, std::string_view b);

}  // namespace tarvik
