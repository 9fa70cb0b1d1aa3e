// tarvik-decode: reads KISS captures the way one "Open KISS File" of the window does, then
// prints a summary or writes the window's output files, for scripts and batch work.
//
// Exit status: 0 all went well, 1 a capture could not be read or an output could not be
// written, 2 bad usage or a bad limits file, 3 --fail-on found a value outside its limits.
#include <CLI/CLI.hpp>

#include <QString>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/limits_options.h"
#include "decode/capture_figures.h"
#include "decode/capture_reader.h"
#include "decode/parameters.h"
#include "decode/telemetry_store.h"
#include "outputs/adcs_csv.h"
#include "outputs/file_writer.h"
#include "outputs/output_path.h"
#include "outputs/regional.h"
#include "outputs/tlm_report.h"

#ifndef TARVIK_VERSION
#define TARVIK_VERSION "unknown"
#endif

namespace {

using namespace tarvik;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsageLine = "usage: tarvik-decode [OPTIONS] CAPTURE...";

struct Options {
  std::vector<std::string> captures;
  bool adcsCsv = false;
  int tlmPosition = 0;  // 0: no report
  std::string logPath;
  std::string exportDir;
  bool json = false;
  LimitsOptions limits;

  bool anyOutput() const {
    return adcsCsv || tlmPosition > 0 || !logPath.empty() || !exportDir.empty() || json || limits.active();
  }
};

/// One capture named on the command line: as the user wrote it (for messages) and as the
/// full path the window's file dialog would give (for sorting and the output names).
struct Capture {
  std::string given;
  std::string full;
};

std::string FullPath(const std::string& given) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(given, ec);
  if (ec) return given;
  return p.lexically_normal().string();
}

void Diagnostic(std::string_view kind, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(kind.size()), kind.data(), static_cast<int>(text.size()),
               text.data());
}

/// Parser messages start with a capital letter; diagnostics here start in lower case.
std::string LowerFirstWord(std::string text) {
  if (text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
      std::islower(static_cast<unsigned char>(text[1])))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  while (!text.empty() && (text.back() == '.' || text.back() == '\n')) text.pop_back();
  return text;
}

/// JSON string literal. Paths are bytes: valid UTF-8 passes through, any other byte above
/// 0x7F is written as the Latin-1 character of that value.
std::string JsonString(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      bool valid = n > 0 && i + n <= s.size();
      for (std::size_t k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
      if (valid) {
        out.append(s.substr(i, n));
        i += n;
      } else {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        out.append(esc);
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (c < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out.append(esc);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

// JSON keys of the four tables, in FrameType order.
constexpr std::array<std::string_view, kFrameTypeCount> kJsonKeys{"eps_type_0", "eps_type_1", "camera", "adcs"};

std::string JsonSummary(const TelemetryStore& store, std::size_t frames, const std::vector<Capture>& captures,
                        const std::vector<CaptureIntegrity>& results) {
  std::string out = "{";
  for (const FrameKind& k : kFrameKinds) {
    out.append(JsonString(kJsonKeys[static_cast<std::size_t>(k.type)]));
    out.append(": ").append(std::to_string(store.RecordCount(k.type))).append(", ");
  }
  out.append("\"frames\": ").append(std::to_string(frames)).append(", \"integrity\": [");
  for (std::size_t i = 0; i < results.size(); ++i) {
    const CaptureIntegrity& r = results[i];
    auto field = [&out](std::string_view key, std::size_t n) {
      out.append(", ").append(JsonString(key)).append(": ").append(std::to_string(n));
    };
    out.append(i ? ", {" : "{").append("\"path\": ").append(JsonString(captures[i].given));
    out.append(", \"read_error\": ").append(r.readFailed ? JsonString(r.readError) : "null");
    for (const CaptureFigure& f : CaptureFigures(r)) field(f.key, f.value);
    out.append(", \"not_stored\": {");
    for (std::size_t t = 0; t < kFrameTypeCount; ++t) {
      out.append(t ? ", " : "").append(JsonString(kJsonKeys[t])).append(": ").append(std::to_string(r.notStored[t]));
    }
    out.append("}}");
  }
  out.append("]}\n");
  return out;
}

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
  if (r.trailingBytes > 0) {
    Diagnostic("warning", capture.given + ": " + std::to_string(r.trailingBytes) +
                              (r.trailingBytes == 1 ? " byte" : " bytes") +
                              " after the last FEND dropped: no FEND closes them");
  }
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
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const std::string message = "POSITION must be a whole number from 1 to " + std::to_string(kMaxRecords);
        if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
          return message;
        const int n = std::stoi(text);
        return n >= 1 && n <= kMaxRecords ? std::string() : message;
      },
      "", "record position");
}

/// Writes bytes to standard output; false when they could not all be written.
bool WriteStdout(std::string_view bytes) {
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  return std::fflush(stdout) == 0 && ok && !std::ferror(stdout);
}

class Outputs {
 public:
  /// Status lines go to stdout, unless stdout carries data (the log or the JSON summary):
  /// then they go to stderr so that stdout stays machine-readable.
  explicit Outputs(bool statusToStderr) : statusStream_(statusToStderr ? stderr : stdout) {}

  void Write(const std::string& path, std::string_view bytes) {
    if (auto err = WriteWholeFile(path, bytes)) {
      Diagnostic("error", WriteFailedText(path, *err));
      failed_ = true;
      return;
    }
    std::fprintf(statusStream_, "%s has been written\n", path.c_str());
  }

  void Fail(const std::string& text) {
    Diagnostic("error", text);
    failed_ = true;
  }

  bool failed() const { return failed_; }

 private:
  std::FILE* statusStream_;
  bool failed_ = false;
};

int Run(const Options& o) {
  const std::string sep = RegionalDecimalSeparator();
  LimitsCheck limits(o.limits);
  if (!limits.Load()) return kExitUsage;

  // Sorted by the full paths, as the window sorts the paths its dialog returns.
  std::vector<Capture> named;
  std::vector<std::string> order;
  for (const std::string& given : o.captures) {
    named.push_back({given, FullPath(given)});
    order.push_back(named.back().full);
  }
  SortCapturePaths(order);
  std::vector<Capture> captures;
  std::vector<bool> used(named.size(), false);
  for (const std::string& full : order) {
    for (std::size_t i = 0; i < named.size(); ++i) {
      if (!used[i] && named[i].full == full) {
        used[i] = true;
        captures.push_back(named[i]);
        break;
      }
    }
  }

  // One Open: counts reset, then the files in order into the same tables. The store is large
  // (fixed capacity), so it lives on the heap.
  auto store = std::make_unique<TelemetryStore>();
  store->ResetCounts();
  CaptureReader reader(*store);
  std::string log;
  if (!o.logPath.empty()) reader.setFrameLogSink([&log](std::string_view lines) { log.append(lines); });

  bool readFailed = false;
  std::size_t frames = 0;
  std::vector<CaptureIntegrity> results;
  results.reserve(captures.size());
  for (const Capture& c : captures) {
    CaptureIntegrity r = reader.DecodeCaptureFile(c.full);
    if (r.readFailed) {
      Diagnostic("error", c.given + ": " + r.readError);
      readFailed = true;
    }
    WarnAboutLosses(c, r);
    frames += r.telemetryFrames;
    results.push_back(std::move(r));
  }

  if (!o.anyOutput()) {
    if (!WriteStdout(PlainSummary(*store, frames))) {
      Diagnostic("error", "the summary could not be written to standard output");
      return kExitFailed;
    }
    return readFailed ? kExitFailed : kExitOk;
  }

  const bool logToStdout = o.logPath == "-";
  Outputs out(logToStdout || o.json || o.limits.active());
  const std::string& capturePath = reader.capturePath();

  if (!o.logPath.empty()) {
    if (logToStdout) {
      if (!WriteStdout(log)) out.Fail("the frame log could not be written to standard output");
    } else {
      out.Write(o.logPath, log);
    }
  }
  if (o.adcsCsv) out.Write(OutputPath(capturePath, ".csv"), BuildAdcsCsv(*store, sep));
  if (o.tlmPosition > 0)
    out.Write(OutputPath(capturePath, ".tlm"), BuildTlmReport(PanelTextsForRecord(*store, o.tlmPosition, sep)));
  if (!o.exportDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.exportDir, ec);
    if (ec) {
      out.Fail(o.exportDir + ": the folder could not be created: " + ec.message());
    } else {
      for (const FrameKind& k : kFrameKinds) {
        const std::string path = (std::filesystem::path(o.exportDir) / (std::string(k.fileStem) + ".csv")).string();
        out.Write(path, BuildTableCsv(*store, k.type, sep));
      }
    }
  }
  if (!limits.Report(*store, sep, o.json, logToStdout ? stderr : stdout))
    out.Fail("the limit violations could not be written");
  if (o.json && !WriteStdout(limits.AddToJson(JsonSummary(*store, frames, captures, results))))
    out.Fail("the summary could not be written to standard output");

  return readFailed || out.failed() ? kExitFailed : limits.ExitStatus();
}

}  // namespace

int main(int argc, char** argv) {
  tarvik::IgnoreFileSizeLimitSignal();
  Options o;
  CLI::App app{
      "Decodes KISS capture files of a small satellite's telemetry as one \"Open KISS File\" of the "
      "Tarvik Telemetry Decoder does, and prints a summary or writes its output files.\n"
      "Captures are read in ascending order of their paths without regard to case.",
      "tarvik-decode"};
  app.set_version_flag("--version", "tarvik-decode " TARVIK_VERSION);
  app.add_option("CAPTURE", o.captures, "KISS capture files (.kss)")->type_name("FILE")->required();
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
  app.add_flag("--json", o.json, "print the summary, with what each capture gave, as one JSON object");
  o.limits.Register(app);
  app.footer(
      "Without an option the counts of the four tables and of the telemetry frames are printed.\n"
      "Exit status: 0 done, 1 a capture could not be read or an output could not be written, 2 bad usage "
      "or a bad limits file, 3 --fail-on found a value outside its limits.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    Diagnostic("error", LowerFirstWord(e.what()));
    std::fprintf(stderr, "%.*s\nrun 'tarvik-decode --help' for the options\n", static_cast<int>(kUsageLine.size()),
                 kUsageLine.data());
    return kExitUsage;
  }

  try {
    return Run(o);
  } catch (const std::exception& e) {
    // Out of memory and the like: reported, never a crash.
    Diagnostic("error", e.what());
    return kExitFailed;
  }
}
