// What tarvik-decode and tarvik-archive share in writing their outputs: the files of one run,
// each written whole and announced once complete and never over a file the run reads; the four
// CSV tables of an export; and the diagnostics' first word.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/capture_reader.h"
#include "decode/parameters.h"
#include "outputs/file_writer.h"

namespace tarvik {

/// Parser messages start with a capital letter; diagnostics start in lower case and end
/// without a period.
std::string LowerFirstWord(std::string text);

/// One capture named on the command line: as the user wrote it (for messages) and as the
/// full path the window's file dialog would give (for sorting and the output names).
struct NamedCapture {
  std::string given;
  std::string full;
};

/// The captures in the order a run reads them: by their full paths, as the window sorts the
/// paths its dialog returns.
std::vector<NamedCapture> CapturesInReadingOrder(const std::vector<std::string>& given);

/// Warns when a capture ended with bytes that no FEND closes (they are dropped).
void WarnAboutTrailingBytes(std::string_view capture, const CaptureIntegrity& integrity);

/// Says a usage error of `program`: "error: <message>", the usage lines and where the help
/// is; returns kExitUsage. `helpTopic`: "the options", "the commands".
int UsageFailure(std::string_view program, const std::string& message, std::string_view usageLines,
                 std::string_view helpTopic);

/// Parses the command line, then runs `check` (which may throw CLI::ParseError). Nothing when
/// the program goes on; else the exit status: after --help or --version, or a usage error
/// said by UsageFailure.
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv, std::string_view usageLines,
                                    std::string_view helpTopic, const std::function<void()>& check = {});

/// Writes bytes to standard output; false when they could not all be written.
bool WriteStdout(std::string_view bytes);

/// The files of one run: each is written whole and announced only once it is complete, and
/// none is written over a file the run reads (a capture, an archive).
class Outputs {
 public:
  /// Status lines go to stdout, unless stdout carries data (the log or the JSON summary):
  /// then they go to stderr so that stdout stays machine-readable. An output whose target is
  /// one of `readFiles` (full paths; compared when the output is opened, since the recording
  /// of a live pass may not exist before) is not written: "<path> <readReason>".
  Outputs(bool statusToStderr, std::vector<std::string> readFiles,
          std::string readReason = "is a capture being read; not written")
      : statusStream_(statusToStderr ? stderr : stdout),
        readFiles_(std::move(readFiles)),
        readReason_(std::move(readReason)) {}

  /// A file opened by Prepare: its text once written and committed, or why it was not.
  struct Pending {
    std::string path;
    std::optional<OutputFile> file;  // nothing when it could not be opened
    std::string failure;             // the error to say; empty when all went well
  };

  /// Opens `path` for writing piece by piece without saying anything yet: the failure is kept
  /// for Finish when it may not (it is a file being read) or cannot be written.
  Pending Prepare(const std::string& path) const;

  /// Commits a prepared file whose text has been written, keeping the failure for Finish.
  /// Touches nothing but `p`, so files may be committed by other threads.
  static void Commit(Pending& p);

  /// Says what became of a prepared file: its failure, or that it is complete.
  void Finish(const Pending& p);

  /// Prepare, with a failure said at once: nothing when `path` may not or cannot be written.
  std::optional<Pending> Open(const std::string& path);

  /// Commit, then Finish.
  void Complete(Pending& p) {
    Commit(p);
    Finish(p);
  }

  void Write(const std::string& path, std::string_view bytes);

  void Fail(const std::string& text);

  bool failed() const { return failed_; }

 private:
  void Announce(const std::string& path);

  std::FILE* statusStream_;
  std::vector<std::string> readFiles_;
  std::string readReason_;
  bool failed_ = false;
};

/// Writes one table's CSV text to `sink` (in runs, as WriteTableCsv hands it on).
using TableCsvWriter = std::function<void(FrameType type, const std::function<void(std::string_view)>& sink)>;

/// Writes the four tables as CSV files into `folder` (eps-type-0.csv, eps-type-1.csv,
/// camera.csv, adcs.csv), each from `write`. With `adcsBeside`, the ADCS table, which takes
/// more than half of the time, is written and committed by a thread of its own while this one
/// writes the other three (`write` must allow that); the files are announced (or their
/// failures said) in their usual order either way.
void ExportTables(const std::string& folder, Outputs& out, const TableCsvWriter& write, bool adcsBeside);

}  // namespace tarvik
