#include "cli/live_capture.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "cli/diagnostic.h"
#include "cli/live_client.h"
#include "decode/kiss.h"
#include "outputs/capture_recorder.h"
#include "outputs/file_writer.h"
#include "outputs/output_path.h"

namespace tarvik {

namespace {

constexpr std::size_t kReceiveBlock = std::size_t{1} << 16;

/// Hands the recording bytes to the file and the reader, and stops at the frame limit: the
/// recording then ends with the FEND of the last frame counted, so that it reopens to what
/// the tables hold.
class Delivery {
 public:
  Delivery(CaptureReader& reader, CaptureRecorder& recorder, std::size_t frameLimit)
      : reader_(reader), recorder_(recorder), limit_(frameLimit) {}

  void operator()(std::span<const std::uint8_t> bytes) {
    if (done_ || bytes.empty()) return;
    if (limit_ == 0) {
      Record(bytes);
      reader_.Feed(bytes);
      return;
    }
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p < end) {
      const auto* fend = static_cast<const std::uint8_t*>(std::memchr(p, kFend, static_cast<std::size_t>(end - p)));
      const std::uint8_t* next = fend ? fend + 1 : end;
      reader_.Feed({p, next});
      p = next;
      if (reader_.integrity().telemetryFrames >= limit_) {
        done_ = true;
        break;
      }
    }
    Record({bytes.data(), p});
  }

  bool done() const { return done_; }

 private:
  void Record(std::span<const std::uint8_t> bytes) {
    if (recorder_.isOpen()) recorder_.Write(bytes);
  }

  CaptureReader& reader_;
  CaptureRecorder& recorder_;
  std::size_t limit_;
  bool done_ = false;
};

std::string ExistingRecordingText(const std::string& path) {
  return path + " exists already; a recording replaces a file only with --force";
}

}  // namespace

bool RefusesExistingRecording(const LiveOptions& live) {
  if (!live.active() || live.recordPath.empty() || live.force || !RegularFileAt(live.recordPath)) return false;
  Diagnostic("error", ExistingRecordingText(live.recordPath));
  return true;
}

void AddLiveOptions(CLI::App& app, LiveOptions& live) {
  app.add_option("--connect", live.connect,
                 "read a live pass from the KISS TCP server at HOST:PORT instead of capture files, until the server "
                 "closes the connection, --frames is reached, or SIGINT or SIGTERM arrives")
      ->type_name("HOST:PORT");
  app.add_option("--record", live.recordPath,
                 "write the live pass to the capture FILE as it arrives (with a timestamp frame of the arrival "
                 "time before telemetry frames when the server sends none); --adcs-csv and --tlm are named after it")
      ->type_name("FILE");
  app.add_flag("--force", live.force,
               "with --record: replace a file that stands at FILE (without it such a file is kept and nothing is "
               "read: a recording is primary data); the old file stays until the first bytes arrive");
  app.add_option("--frames", live.frames, "end the live pass after N telemetry frames")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
}

void CheckLiveUsage(const LiveOptions& live, bool capturesGiven, bool namedOutputs) {
  if (!live.active()) {
    if (!live.recordPath.empty()) throw CLI::ValidationError("--record", "records a live pass; it needs --connect");
    if (live.frames > 0) throw CLI::ValidationError("--frames", "counts the frames of a live pass; it needs --connect");
    if (live.force) throw CLI::ValidationError("--force", "lets a recording replace a file; it needs --record");
    if (!capturesGiven) throw CLI::RequiredError("CAPTURE");
    return;
  }
  if (capturesGiven)
    throw CLI::ValidationError("--connect", "reads a KISS server instead of capture files; give one or the other");
  std::string error;
  if (!ParseHostPort(live.connect, error)) throw CLI::ValidationError("--connect", error);
  if (live.force && live.recordPath.empty())
    throw CLI::ValidationError("--force", "lets a recording replace a file; it needs --record");
  if (namedOutputs && live.recordPath.empty())
    throw CLI::ValidationError("--adcs-csv and --tlm",
                               "are named after the recording of a live pass; add --record FILE");
}

LiveResult RunLiveCapture(const LiveOptions& live, CaptureReader& reader, std::FILE* logStream) {
  LiveResult result;
  std::string error;
  const std::optional<HostPort> where = ParseHostPort(live.connect, error);
  result.name = live.recordPath.empty() ? live.connect : live.recordPath;

  if (logStream) {
    reader.setFrameLogSink([logStream](std::string_view lines) {
      std::fwrite(lines.data(), 1, lines.size(), logStream);
      std::fflush(logStream);
    });
  }

  CaptureRecorder recorder;
  reader.BeginCapture(live.recordPath.empty() ? std::string() : FullPath(live.recordPath));
  if (!live.recordPath.empty() && !recorder.Open(live.recordPath, live.force ? CaptureRecorder::Existing::Replace
                                                                             : CaptureRecorder::Existing::Refuse)) {
    Diagnostic("error", recorder.existingRefused() ? ExistingRecordingText(live.recordPath)
                                                   : WriteFailedText(live.recordPath, recorder.error()));
    result.failed = true;
    result.integrity = reader.EndCapture();
    return result;
  }

  // A failed write of the recording is said as soon as it happens, and ends the pass.
  bool recordingReported = false;
  const auto recordingFailed = [&] {
    if (!recorder.failed()) return false;
    if (!recordingReported)
      Diagnostic("error", WriteFailedText(live.recordPath, recorder.error()) + "; the live pass ends here");
    recordingReported = true;
    result.failed = true;
    return true;
  };

  StopSignals stop;
  KissTcpClient client;
  Delivery deliver(reader, recorder, live.frames);
  if (!where) {
    Diagnostic("error", live.connect + ": " + error);
    result.failed = true;
  } else if (!client.Connect(*where, stop.fd())) {
    if (!stop.raised()) {
      Diagnostic("error", where->text() + ": " + client.error());
      result.failed = true;
    }
  } else {
    std::vector<std::uint8_t> block(kReceiveBlock);
    for (;;) {
      std::size_t n = 0;
      // While nothing arrives the recording is still synced within its second.
      const KissTcpClient::Event event = client.Read(block, n, stop.fd(), CaptureRecorder::kSyncCheckMs);
      if (event == KissTcpClient::Event::Quiet) {
        recorder.SyncIfDue();
        if (recordingFailed()) break;
        continue;
      }
      if (event == KissTcpClient::Event::Data) {
        deliver(recorder.Receive({block.data(), n}, static_cast<std::int64_t>(std::time(nullptr))));
        if (recordingFailed() || deliver.done()) break;
        continue;
      }
      if (event == KissTcpClient::Event::Lost) {
        Diagnostic("error", where->text() + ": connection lost: " + client.error());
        result.failed = true;
      }
      // A frame still open when the stream ends is kept in the recording as trailing bytes.
      deliver(recorder.Finish());
      recordingFailed();
      break;
    }
    client.Close();
  }

  result.integrity = reader.EndCapture();
  if (recorder.isOpen() && !recorder.Close() && !recordingReported) {
    Diagnostic("error", WriteFailedText(live.recordPath, recorder.error()));
    result.failed = true;
  }
  return result;
}

}  // namespace tarvik
