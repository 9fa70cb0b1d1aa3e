// tarvik-decode --connect: a live session read from a KISS TCP server instead of capture files,
// recorded with --record, ended by the server, by --frames or by SIGINT / SIGTERM.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "decode/capture_reader.h"

namespace CLI {
class App;
}

namespace tarvik {

struct LiveOptions {
  std::string connect;     ///< HOST:PORT; empty: the captures are files
  std::string recordPath;  ///< the recording; empty: none
  std::size_t frames = 0;  ///< stop after this many telemetry frames; 0: no limit
  bool force = false;      ///< the recording may replace an existing file

  bool active() const { return !connect.empty(); }
};

/// Adds --connect, --record, --force and --frames to the tool's options.
void AddLiveOptions(CLI::App& app, LiveOptions& live);

/// After parsing: throws CLI::ValidationError for what cannot go together (captures and
/// --connect, --record or --frames without --connect, --force without --record, --adcs-csv or
/// --tlm of a live session without --record, neither captures nor --connect).
void CheckLiveUsage(const LiveOptions& live, bool capturesGiven, bool namedOutputs);

/// Before anything is read or written: says so and gives true when the recording would replace
/// an existing file and --force is not given.
bool RefusesExistingRecording(const LiveOptions& live);

struct LiveResult {
  std::string name;  ///< what messages and the JSON summary call the source: the recording or HOST:PORT
  CaptureIntegrity integrity;
  bool failed = false;  ///< the connection was refused or lost, or the recording could not be written
};

/// Reads the stream into `reader` as one capture (named after the recording, so that the
/// output files are too) and writes the recording as it arrives. With `logStream` every frame
/// log line goes there as its frame arrives, flushed. Errors are printed on standard error.
///
/// An existing file at the recording's path is refused without `force` (nothing is read then)
/// and otherwise stays as it was until the first bytes arrive. A write of the recording that
/// fails (a full disk) is said at once and ends the session.
LiveResult RunLiveCapture(const LiveOptions& live, CaptureReader& reader, std::FILE* logStream);

}  // namespace tarvik
