// tarvik-decode: reads KISS captures the way one "Open KISS File" of the window does, then
// prints a summary or writes the window's output files, for scripts and batch work.
//
// Exit status: 0 all went well, 1 a capture could not be read or an output could not be
// written, 2 bad usage or a bad limits file, 3 --fail-on found a value outside its limits.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/diagnostic.h"
#include "cli/limits_options.h"
#include "cli/live_capture.h"
#include "cli/run_outputs.h"
#include "decode/byte_text.h"
#include "decode/capture_figures.h"
#include "decode/capture_reader.h"
#include "decode/parameters.h"
#include "decode/telemetry_store.h"
#include "outputs/file_writer.h"
#include "outputs/json_summary.h"
#include "outputs/output_path.h"
#include "outputs/regional.h"
#include "outputs/table_csv.h"
#include "outputs/tlm_report.h"

namespace {

using namespace tarvik;

constexpr std::string_view kUsageLine =
    "usage: tarvik-decode [OPTIONS] CAPTURE...\n       tarvik-decode [OPTIONS] --connect HOST:PORT [--record FILE]";

struct Options {
  std::vector<std::string> captures;
  bool adcsCsv = false;
  int tlmPosition = 0;  // 0: no report
  std::string logPath;
  std::string exportDir;
  std::string outputDir;  // empty: the CSV file and the report go beside the last capture
  bool json = false;
  LiveOptions live;
  LimitsOptions limits;

  bool anyOutput() const {
    return adcsCsv || tlmPosition > 0 || !logPath.empty() || !exportDir.empty() || json || limits.active();
  }
};

using Capture = NamedCapture;

std::string PlainSummary(const TelemetryStore& store, std::size_t frames) {
  std::string out;
  for (const FrameKind& k : kFrameKinds)
    out.append(k.name).append(": ").append(std::to_string(store.RecordCount(k.type))).append("\n");
  out.append("frames: ").append(std::to_string(frames)).append("\n");
  return out;
}

/// Says in plain words what a capture lost: bytes after its last FEND, and telemetry frames
/// that found their table full.
void WarnAboutLosses(const Capture& capture, const CaptureIntegrity& r) {
  WarnAboutTrailingBytes(capture.given, r);
  for (const FrameKind& k : kFrameKinds) {
    const std::size_t n = r.notStored[static_cast<std::size_t>(k.type)];
    if (n == 0) continue;
    Diagnostic("warning", capture.given + ": " + std::to_string(n) + " " + std::string(k.name) +
                              (n == 1 ? " frame" : " frames") + " not stored: the table holds " +
                              std::to_string(kMaxRecords) + " records");
  }
}

/// Accepts a whole number from 1 to kMaxRecords, written in decimal digits only.
CLI::Validator RecordPosition() {
  return {[](std::string& text) -> std::string {
            std::string message = "POSITION must be a whole number from 1 to " + std::to_string(kMaxRecords);
            if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
              return message;
            const int n = std::stoi(text);
            return n >= 1 && n <= kMaxRecords ? std::string() : message;
          },
          "", "record position"};
}

/// The options that name a file, a folder or a server, and what an empty text there is.
struct PathOption {
  std::string_view option;
  const char* empty;
};
constexpr std::array<PathOption, 6> kPathOptions{{{"--log", "an empty path names no file"},
                                                  {"--export", "an empty path names no folder"},
                                                  {"--output-dir", "an empty path names no folder"},
                                                  {"--limits", "an empty path names no file"},
                                                  {"--record", "an empty path names no file"},
                                                  {"--connect", "an empty address names no server"}}};

/// "--log=" with nothing after the "=" (the parser would take the next argument as its value).
void RefuseEmptyValuesAfterEquals(int argc, char** argv) {
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    const std::string_view arg = argv[i];
    for (const PathOption& p : kPathOptions)
      if (arg.size() == p.option.size() + 1 && arg.starts_with(p.option) && arg.back() == '=')
        throw CLI::ValidationError(std::string(p.option), p.empty);
  }
}

/// After parsing: an option that names a file, a folder or a server with an empty text is bad
/// usage (CLI::ValidationError), never a feature quietly switched off.
void RefuseEmptyPaths(const CLI::App& app) {
  for (const PathOption& p : kPathOptions) {
    const CLI::Option* option = app.get_option_no_throw(std::string(p.option));
    if (!option || option->count() == 0) continue;
    for (const std::string& value : option->results())
      if (value.empty()) throw CLI::ValidationError(std::string(p.option), p.empty);
  }
}

int Run(const Options& o) {
  const std::string sep = RegionalDecimalSeparator();
  LimitsCheck limits(o.limits);
  if (!limits.Load()) return kExitUsage;
  if (RefusesExistingRecording(o.live)) return kExitUsage;

  std::vector<Capture> captures = CapturesInReadingOrder(o.captures);

  // The files being read: the captures, or the recording of a live session.
  ReadFiles beingRead;
  for (const Capture& c : captures) beingRead.Add(c.full);
  if (!o.live.recordPath.empty()) beingRead.Add(FullPath(o.live.recordPath));
  const bool logToStdout = o.logPath == "-";
  Outputs out(logToStdout || o.json || o.limits.active(), std::move(beingRead));

  // The frame log goes to its file (or stdout) line by line as the captures are read, never
  // held whole in memory.
  std::optional<PreparedOutput> logFile;
  if (!o.logPath.empty() && !logToStdout) logFile = out.Open(o.logPath);
  bool logStdoutFailed = false;
  const auto logSink = [&](std::string_view lines) {
    if (logToStdout) {
      if (!logStdoutFailed && std::fwrite(lines.data(), 1, lines.size(), stdout) != lines.size())
        logStdoutFailed = true;
    } else if (logFile && logFile->file->ok()) {
      logFile->file->Write(lines);  // a failure is kept and said by Complete
    }
  };
  const bool logWanted = logToStdout || logFile.has_value();

  // One Open: counts reset, then the files in order into the same tables. The store is large
  // (fixed capacity), so it lives on the heap.
  auto store = std::make_unique<TelemetryStore>();
  store->ResetCounts();
  CaptureReader reader(*store);
  if (logWanted) reader.setFrameLogSink(logSink);

  bool readFailed = false;
  std::size_t frames = 0;
  std::vector<CaptureSummary> results;
  results.reserve(captures.size());
  for (const Capture& c : captures) {
    CaptureIntegrity r = reader.DecodeCaptureFile(c.full);
    if (r.readFailed) {
      Diagnostic("error", c.given + ": " + r.readError);
      readFailed = true;
    }
    WarnAboutLosses(c, r);
    frames += r.telemetryFrames;
    results.push_back({c.given, std::move(r)});
  }

  if (o.live.active()) {  // no captures: a live session instead
    LiveResult lr = RunLiveCapture(o.live, reader, o.logPath == "-" ? stdout : nullptr);
    captures.push_back({lr.name, lr.name});
    readFailed = lr.failed;
    WarnAboutLosses(captures.back(), lr.integrity);
    frames = lr.integrity.telemetryFrames;
    results.push_back({lr.name, std::move(lr.integrity)});
  }

  if (!o.anyOutput()) {
    if (!WriteStdout(PlainSummary(*store, frames))) {
      Diagnostic("error", "the summary could not be written to standard output");
      return kExitFailed;
    }
    return readFailed ? kExitFailed : kExitOk;
  }

  const std::string& capturePath = reader.capturePath();
  if (logToStdout && (!WriteStdout({}) || logStdoutFailed))
    out.Fail("the frame log could not be written to standard output");
  if (logFile) out.Complete(*logFile);
  if ((o.adcsCsv || o.tlmPosition > 0) && (o.outputDir.empty() || out.MakeFolder(o.outputDir))) {
    const auto named = [&](std::string_view extension) {
      return o.outputDir.empty() ? OutputPath(capturePath, extension)
                                 : OutputPathIn(o.outputDir, capturePath, extension);
    };
    if (o.adcsCsv) out.Write(named(".csv"), BuildAdcsCsv(*store, sep));
    if (o.tlmPosition > 0) out.Write(named(".tlm"), BuildTlmReport(PanelTextsForRecord(*store, o.tlmPosition, sep)));
  }
  if (!o.exportDir.empty()) {
    ExportTables(
        o.exportDir, out,
        [&](FrameType type, const std::function<void(std::string_view)>& sink) {
          WriteTableCsv(*store, type, sep, sink);
        },
        true);
  }
  if (!limits.Report(*store, sep, o.json, logToStdout ? stderr : stdout))
    out.Fail("the limit violations could not be written");
  if (o.json &&
      !WriteStdout(BuildJsonSummary(*store, frames, results, [&limits](JsonWriter& json) { limits.AddToJson(json); })))
    out.Fail("the summary could not be written to standard output");

  return readFailed || out.failed() ? kExitFailed : limits.ExitStatus();
}

}  // namespace

int main(int argc, char** argv) try {
  tarvik::IgnoreFileSizeLimitSignal();
  Options o;
  CLI::App app{
      "Decodes KISS capture files of a small satellite's telemetry as one \"Open KISS File\" of the "
      "Tarvik Telemetry Decoder does, and prints a summary or writes its output files.\n"
      "Captures are read in ascending order of their paths without regard to case.",
      "tarvik-decode"};
  app.set_version_flag("--version", "tarvik-decode " TARVIK_VERSION);
  app.add_option("CAPTURE", o.captures, "KISS capture files (.kss)")->type_name("FILE");
  app.add_flag("--adcs-csv", o.adcsCsv, "write the ADCS CSV file beside the last capture read (its name with .csv)");
  app.add_option("--tlm", o.tlmPosition,
                 "write the TLM report of record POSITION beside the last capture read (its name with .tlm)")
      ->type_name("POSITION")
      ->check(RecordPosition());
  app.add_option("--log", o.logPath, "write the frame log to FILE; - writes it to standard output")
      ->type_name("FILE|-");
  app.add_option("--export", o.exportDir,
                 "write one CSV file per table into DIR (eps-type-0.csv, eps-type-1.csv, camera.csv, adcs.csv); "
                 "DIR is created when missing")
      ->type_name("DIR");
  app.add_option("--output-dir", o.outputDir,
                 "write the ADCS CSV file and the TLM report into DIR instead of beside the last capture read "
                 "(the same names); DIR is created when missing")
      ->type_name("DIR");
  app.add_flag("--json", o.json, "print the summary, with what each capture gave, as one JSON object");
  AddLiveOptions(app, o.live);
  o.limits.Register(app);
  app.footer(
      "Without an option the counts of the four tables and of the telemetry frames are printed.\n"
      "Exit status: 0 done, 1 a capture could not be read or an output could not be written, 2 bad usage "
      "or a bad limits file, 3 --fail-on found a value outside its limits.");

  if (const std::optional<int> status = ParseCommandLine(app, argc, argv, kUsageLine, "the options", [&] {
        RefuseEmptyValuesAfterEquals(argc, argv);
        RefuseEmptyPaths(app);
        CheckLiveUsage(o.live, !o.captures.empty(), o.adcsCsv || o.tlmPosition > 0);
        if (!o.outputDir.empty() && !o.adcsCsv && o.tlmPosition == 0)
          throw CLI::ValidationError("--output-dir", "names the folder of --adcs-csv and --tlm; give one of them");
      }))
    return *status;

  try {
    return Run(o);
  } catch (const std::exception& e) {
    // Out of memory and the like: reported, never a crash.
    Diagnostic("error", e.what());
    return kExitFailed;
  }
} catch (const std::exception& e) {
  // Setting up the options failed (out of memory and the like): reported, never a crash.
  Diagnostic("error", e.what());
  return kExitFailed;
}
