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
#include "outputs/read_files.h"
#include "outputs/table_csv.h"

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
  /// one of the files `reading` names is not written.
  Outputs(bool statusToStderr, ReadFiles reading)
      : statusStream_(statusToStderr ? stderr : stdout), reading_(std::move(reading)) {}

  const ReadFiles& reading() const { return reading_; }

  /// Says what became of a prepared file: its failure, or that it is complete.
  void Finish(const PreparedOutput& p);

  /// Opens `path` for writing piece by piece; a failure is said at once: nothing when `path` may
  /// not or cannot be written.
  std::optional<PreparedOutput> Open(const std::string& path);

  /// Commit, then Finish.
  void Complete(PreparedOutput& p) {
    p.Commit();
    Finish(p);
  }

  void Write(const std::string& path, std::string_view bytes);

  /// Makes `folder` when it is missing; false, said, when it cannot be made.
  bool MakeFolder(const std::string& folder);

  void Fail(const std::string& text);

  bool failed() const { return failed_; }

 private:
  void Announce(const std::string& path);

  std::FILE* statusStream_;
  ReadFiles reading_;
  bool failed_ = false;
};

/// The four tables as CSV files into `folder` (made when missing), each from `write`, as
/// tarvik::ExportTables writes them; each is announced, or its failure said, in table order.
void ExportTables(const std::string& folder, Outputs& out, const TableCsvSource& write, bool adcsBeside);

}  // namespace tarvik
