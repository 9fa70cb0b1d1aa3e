// A live KISS stream delivered as one capture: what arrives is turned into the recording,
// written to its file and decoded as it comes, up to a frame limit. tarvik-decode --connect and
// the window's live session each bring their own connection and hand the bytes here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "decode/capture_reader.h"
#include "outputs/capture_recorder.h"

namespace tarvik {

/// A server's address as messages show it: "127.0.0.1:8001", "station.local:8100", an IPv6
/// address in brackets ("[::1]:8001").
std::string HostPortText(std::string_view host, std::string_view port);

class LiveStream {
 public:
  /// Delivers to `reader`; with a `frameLimit` (0: none) the stream ends after that many
  /// telemetry frames: the recording then ends with the FEND of the last frame counted, so that
  /// it reopens to what the tables hold.
  explicit LiveStream(CaptureReader& reader, std::size_t frameLimit = 0);
  LiveStream(const LiveStream&) = delete;
  LiveStream& operator=(const LiveStream&) = delete;

  /// The recording, opened by the caller before the first bytes (CaptureRecorder::Open or
  /// OpenNew); a stream whose recording is not open is decoded only. A write that fails stops
  /// the recording (recorder().failed() says so), not the decoding.
  CaptureRecorder& recorder() { return recorder_; }
  const CaptureRecorder& recorder() const { return recorder_; }

  /// Starts the capture in the reader, named `capturePath` (the recording's full path, so
  /// that the outputs are named after it; empty without a recording).
  void Begin(const std::string& capturePath);

  /// Bytes received at `arrivalUnixTime`: the recording bytes they complete are written to the
  /// recording and fed to the reader, up to the frame limit.
  void Receive(std::span<const std::uint8_t> bytes, std::int64_t arrivalUnixTime);

  /// The link was lost and another one will follow: the frame it cut is closed, so that the
  /// next link's first bytes start a frame of their own.
  void Interrupt();

  /// The stream has ended: the bytes of a frame still open are delivered (the reader counts
  /// them as trailing bytes, the recording keeps them).
  void End();

  /// Ends the capture in the reader and closes the recording; returns the capture's integrity.
  CaptureIntegrity Finish();

  /// Ends the recording alone, for when the reader is gone: the bytes of a frame still open
  /// are written and the file is closed.
  void CloseRecording();

  /// The frame limit has been reached: nothing more is delivered.
  bool done() const { return done_; }

 private:
  void Deliver(std::span<const std::uint8_t> bytes);
  void Record(std::span<const std::uint8_t> bytes);

  CaptureReader& reader_;
  CaptureRecorder recorder_;
  std::size_t limit_;
  bool done_ = false;
};

}  // namespace tarvik
