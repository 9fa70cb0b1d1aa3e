// Reads KISS capture files: cuts them at FEND, unescapes each piece into the frame buffer,
// takes the reception time from timestamp frames and hands each telemetry frame to the
// decoder of its kind, which stores one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decode/field_readers.h"
#include "decode/kiss.h"
#include "decode/telemetry_store.h"

namespace tarvik {

inline constexpr std::uint8_t kTimestampCommand = 9;

/// What one capture gave, so that nothing vanishes without a trace.
struct CaptureIntegrity {
  std::string path;
  bool readFailed = false;
  std::string readError;            ///< why the file could not be read (e.g. "No such file or directory")
  std::size_t bytes = 0;            ///< bytes read
  std::size_t telemetryFrames = 0;  ///< frames logged and handed to a decoder
  std::size_t timestampFrames = 0;
  std::size_t unclassifiedFrames = 0;                    ///< frames of no class, dropped
  std::size_t oversizeFrames = 0;                        ///< frames longer than the frame buffer
  std::size_t trailingBytes = 0;                         ///< bytes after the last FEND, dropped
  std::size_t oddEscapes = 0;                            ///< FESC followed by neither TFEND nor TFESC, kept as is
  std::array<std::size_t, kFrameTypeCount> notStored{};  ///< telemetry frames of a full table

  std::size_t framesNotStored() const { return notStored[0] + notStored[1] + notStored[2] + notStored[3]; }
};

class CaptureReader {
 public:
  explicit CaptureReader(TelemetryStore& store) : store_(store) {}

  /// Sets `CapturePath`, reads the whole file and dispatches its frames, then runs the
  /// after-file hook. A file that cannot be read counts as empty (and says so in the result).
  CaptureIntegrity DecodeCaptureFile(const std::string& path);

  /// Dispatches the frames of a capture already in memory (no after-file hook).
  CaptureIntegrity DecodeCaptureBytes(std::span<const std::uint8_t> bytes);

  /// Runs after every capture file, also one that could not be read.
  void setAfterFile(std::function<void(const CaptureIntegrity&)> hook) { afterFile_ = std::move(hook); }

  /// With the frame log off no log lines are made (for callers that never show them).
  void setFrameLogEnabled(bool on) { logEnabled_ = on; }

  /// Frame log lines made since the last take, in order; the caller appends them to its log.
  std::string TakeFrameLog() { return std::exchange(pendingLog_, {}); }
  const std::string& pendingFrameLog() const { return pendingLog_; }

  const RxTime& rxTime() const { return rxTime_; }
  const std::string& capturePath() const { return capturePath_; }
  void setCapturePath(std::string path) { capturePath_ = std::move(path); }

  const FrameBuffer& frameBuffer() const { return frame_; }
  std::size_t frameLength() const { return frameLength_; }
  TelemetryStore& store() { return store_; }

 private:
  /// Classifies and dispatches the frame just unescaped into the frame buffer.
  void ProcessFrame(const UnescapeResult& frame, CaptureIntegrity& result);
  void ReadTimestampFrame();
  void AppendFrameLogLine();
  void DecodeFrame(const FrameKind& kind, CaptureIntegrity& result);

  TelemetryStore& store_;
  FrameBuffer frame_{};
  std::size_t frameLength_ = 0;
  RxTime rxTime_;
  std::string capturePath_;
  std::string pendingLog_;
  bool logEnabled_ = true;
  std::vector<std::uint8_t> fileBytes_;
  std::function<void(const CaptureIntegrity&)> afterFile_;
};

/// Decodes the telemetry frame in `frame` into `values` by the parameter table of `kind`.
void DecodeTelemetryFrame(const FrameKind& kind, const FrameBuffer& frame, std::span<double> values);

/// Sorts capture paths ascending without regard to ASCII case (ties by bytes).
void SortCapturePaths(std::vector<std::string>& paths);
/// The order of SortCapturePaths, for sorting anything that carries a capture path.
bool CapturePathLess(std::string_view a, std::string_view b);

/// Reads a whole file; false with `error` set when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace tarvik
