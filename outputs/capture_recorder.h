// The recording of a live KISS stream: the received bytes written to a capture file as they
// arrive, with a timestamp frame before each telemetry frame when the stream brings none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "decode/text_forms.h"

namespace tarvik {

/// File name of a recording started at a Unix time: "live-YYYYMMDD-hhmmss.kss" (UTC).
std::string RecordingFileName(std::int64_t unixTime);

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
  CaptureRecorder() = default;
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
  /// Creates (or replaces) the recording file; false with error() set when it cannot.
  bool Open(const std::string& path);
  /// Writes recording bytes straight to the file (nothing waits in a buffer of the program).
  /// After a failed write the file takes no more bytes; error() says why.
  bool Write(std::span<const std::uint8_t> bytes);
  /// Closes the file; false when the file had failed or cannot be closed.
  bool Close();

  bool isOpen() const { return fd_ >= 0; }
  bool failed() const { return failed_; }
  const std::string& path() const { return path_; }
  /// Why the file could not be written ("No space left on device"), empty when all went well.
  const std::string& error() const { return error_; }
  std::size_t bytesWritten() const { return bytesWritten_; }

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

  int fd_ = -1;
  bool failed_ = false;
  std::string path_;
  std::string error_;
  std::size_t bytesWritten_ = 0;
};

}  // namespace tarvik
