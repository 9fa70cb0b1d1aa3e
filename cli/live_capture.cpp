/*
 * Runs the --connect mode of the decoder. AddLiveOptions registers the options, CheckLiveUsage
 * rejects bad combinations after parsing, and RefusesExistingRecording keeps an existing recording
 * before anything is read. RunLiveCapture connects a KissTcpClient and feeds each received block,
 * with its arrival time, into a LiveStream. The stream decodes into the reader and writes the
 * recording through its CaptureRecorder, which is kept synced while the link is quiet. StopSignals
 * lets SIGINT or SIGTERM end any wait, and the stream is finished on every path so the result
 * carries the capture's integrity.
 */
#include "cli/live_capture.h"

#include <CLI/CLI.hpp>

#include <ctime>
#include <filesystem>
#include <string_view>
#include <vector>

#include "cli/diagnostic.h"
#include "cli/live_client.h"
#include "outputs/capture_recorder.h"
#include "outputs/file_writer.h"
#include "outputs/live_stream.h"
#include "outputs/output_path.h"

namespace tarvik {

namespace {

// Each recv reads at most 65536 bytes into one reused buffer.
constexpr std::size_t kReceiveBlock = std::size_t{1} << 16;

// This text is shared by the early refusal and by a refusal from CaptureRecorder::Open, so both
// say the same thing.
std::string ExistingRecordingText(const std::string& path) {
  return path + " exists already; a recording replaces a file only with --force";
}

}  // namespace

bool RefusesExistingRecording(const LiveOptions& live) {
  // A file is refused only in a live session with a recording, without --force, and only when a
  // regular file already stands at the path.
  if (!live.active() || live.recordPath.empty() || live.force || !RegularFileAt(live.recordPath)) return false;
  Diagnostic("error", ExistingRecordingText(live.recordPath));
  return true;
}

void AddLiveOptions(CLI::App& app, LiveOptions& live) {
  app.add_option("--connect", live.connect,
                 "read a live session from the KISS TCP server at HOST:PORT instead of capture files, until the server "
                 "closes the connection, --frames is reached, or SIGINT or SIGTERM arrives")
      ->type_name("HOST:PORT");
  app.add_option("--record", live.recordPath,
                 "write the live session to the capture FILE as it arrives (with a timestamp frame of the arrival "
                 "time before telemetry frames when the server sends none); --adcs-csv and --tlm are named after it")
      ->type_name("FILE");
  app.add_flag("--force", live.force,
               "with --record: replace a file that stands at FILE (without it such a file is kept and nothing is "
               "read: a recording is primary data); the old file stays until the first bytes arrive");
  app.add_option("--frames", live.frames, "end the live session after N telemetry frames")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
}

void CheckLiveUsage(const LiveOptions& live, bool capturesGiven, bool namedOutputs) {
  if (!live.active()) {
    // Without --connect, the live-only options are rejected first; after that, a run with no
    // captures at all is reported as a missing CAPTURE.
    if (!live.recordPath.empty()) throw CLI::ValidationError("--record", "records a live session; it needs --connect");
    if (live.frames > 0)
      throw CLI::ValidationError("--frames", "counts the frames of a live session; it needs --connect");
    if (live.force) throw CLI::ValidationError("--force", "lets a recording replace a file; it needs --record");
    if (!capturesGiven) throw CLI::RequiredError("CAPTURE");
    return;
  }
  if (capturesGiven)
    throw CLI::ValidationError("--connect", "reads a KISS server instead of capture files; give one or the other");
  std::string error;
  // The address is parsed here too, so a bad HOST:PORT becomes a usage error before anything is
  // opened.
  if (!ParseHostPort(live.connect, error)) throw CLI::ValidationError("--connect", error);
  if (live.force && live.recordPath.empty())
    throw CLI::ValidationError("--force", "lets a recording replace a file; it needs --record");
  if (namedOutputs && live.recordPath.empty())
    throw CLI::ValidationError("--adcs-csv and --tlm",
                               "are named after the recording of a live session; add --record FILE");
}

LiveResult RunLiveCapture(const LiveOptions& live, CaptureReader& reader, std::FILE* logStream) {
  LiveResult result;
  std::string error;
  // The address is parsed again here; if that fails, the failure is reported below as an error of
  // the session rather than thrown.
  const std::optional<HostPort> where = ParseHostPort(live.connect, error);
  result.name = live.recordPath.empty() ? live.connect : live.recordPath;

  if (logStream) {
    // Each batch of log lines is flushed at once, so a reader of the log sees frames as they
    // arrive.
    reader.setFrameLogSink([logStream](std::string_view lines) {
      std::fwrite(lines.data(), 1, lines.size(), logStream);
      std::fflush(logStream);
    });
  }

  LiveStream stream(reader, live.frames);
  CaptureRecorder& recorder = stream.recorder();
  // Begin gets the recording's full path so the capture, and the output files named after it,
  // carry that name; without --record it gets an empty name.
  stream.Begin(live.recordPath.empty() ? std::string() : FullPath(live.recordPath));
  // With Refuse, an existing file makes Open report existingRefused, which gets the same message
  // as the early check; any other failure names the write error.
  if (!live.recordPath.empty() && !recorder.Open(live.recordPath, live.force ? CaptureRecorder::Existing::Replace
                                                                             : CaptureRecorder::Existing::Refuse)) {
    Diagnostic("error", recorder.existingRefused() ? ExistingRecordingText(live.recordPath)
                                                   : WriteFailedText(live.recordPath, recorder.error()));
    result.failed = true;
    // Finish still runs so the result carries the stream's integrity even though nothing was read.
    result.integrity = stream.Finish();
    return result;
  }

  // A failed write of the recording is said as soon as it happens, and ends the session.
  bool recordingReported = false;
  // Reports the first write failure only once and marks the result failed; the loop breaks when
  // this returns true.
  const auto recordingFailed = [&] {
    if (!recorder.failed()) return false;
    if (!recordingReported)
      Diagnostic("error", WriteFailedText(live.recordPath, recorder.error()) + "; the live session ends here");
    recordingReported = true;
    result.failed = true;
    return true;
  };

  StopSignals stop;
  KissTcpClient client;
  if (!where) {
    Diagnostic("error", live.connect + ": " + error);
    result.failed = true;
  } else if (!client.Connect(*where, stop.fd())) {
    // A connect abandoned because a stop signal arrived is not an error, and the result stays
    // successful.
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
        // Each block is stamped with the wall clock in whole seconds at its arrival; the --frames
        // limit is seen through done() afterwards.
        stream.Receive({block.data(), n}, static_cast<std::int64_t>(std::time(nullptr)));
        if (recordingFailed() || stream.done()) break;
        continue;
      }
      // Closed and Stopped end the session quietly; only Lost counts as an error.
      if (event == KissTcpClient::Event::Lost) {
        Diagnostic("error", where->text() + ": connection lost: " + client.error());
        result.failed = true;
      }
      // A frame still open when the stream ends is kept in the recording as trailing bytes.
      stream.End();
      // End may write trailing bytes, so the recording is checked once more.
      recordingFailed();
      break;
    }
    client.Close();
  }

  // This is read before Finish so the check below concerns a recording this session opened; a
  // failure not already said in the loop, such as one on the last writes, is reported here.
  const bool recording = recorder.isOpen();
  result.integrity = stream.Finish();
  if (recording && recorder.failed() && !recordingReported) {
    Diagnostic("error", WriteFailedText(live.recordPath, recorder.error()));
    result.failed = true;
  }
  return result;
}

}  // namespace tarvik
