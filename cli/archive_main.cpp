// tarvik-archive: the mission archive from the command line. Captures are added (merged with
// what other stations received), and passes, series of parameters and the four CSV tables are
// taken out of it over any time range.
//
// Exit status: 0 done, 1 an archive or capture that could not be read or an output (the
// archive included) that could not be written, 2 bad usage.
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "archive/archive.h"
#include "archive/capture_add.h"
#include "archive/server_location.h"
#include "cli/diagnostic.h"
#include "cli/run_outputs.h"
#include "decode/capture_figures.h"
#include "decode/capture_reader.h"
#include "decode/limits.h"
#include "decode/text_forms.h"
#include "decode/utc_time.h"
#include "outputs/file_writer.h"
#include "outputs/json_writer.h"
#include "outputs/output_path.h"
#include "outputs/regional.h"
#include "outputs/table_csv.h"

namespace {

using namespace tarvik;

// Printed with every usage error, whether the parser found it or a UsageError thrown later; keep
// it in step with the footer's list of commands.
constexpr std::string_view kUsageLine =
    "usage: tarvik-archive add ARCHIVE [--station NAME] [--merge-window SECONDS] [--json] CAPTURE...\n"
    "       tarvik-archive passes ARCHIVE [--json]\n"
    "       tarvik-archive series ARCHIVE KEY... [--from TIME] [--to TIME] [--buckets N] [--station NAME]\n"
    "       tarvik-archive export ARCHIVE DIR [--from TIME] [--to TIME]";

/// A usage error found after parsing: said like the parser's, exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- Options ---------------------------------------------------------------------------------

struct AddOptions {
  std::string archive;
  std::string station;
  // Set after parsing from the option's count, because an empty NAME given on purpose and no
  // --station at all would otherwise look the same; only a missing option falls back to the host
  // name.
  bool stationGiven = false;
  // CLI::Range limits this to 0 through kMaxMergeWindow before RunAdd sees it.
  int mergeWindow = kDefaultMergeWindow;
  bool json = false;
  std::vector<std::string> captures;
};

struct PassesOptions {
  std::string archive;
  bool json = false;
};

struct RangeOptions {
  std::string from;
  std::string to;
};

struct SeriesOptions {
  std::string archive;
  std::vector<std::string> keys;
  RangeOptions range;
  // Any other value has passed CLI::Range(1, Archive::kMaxBuckets), so RunSeries only ever sees 0
  // or a count in that range.
  std::int64_t buckets = 0;  // 0: every frame
  std::string station;
};

struct ExportOptions {
  std::string archive;
  std::string dir;
  RangeOptions range;
};

/// Accepts "YYYY-MM-DD" and "YYYY-MM-DD hh:mm:ss".
CLI::Validator TimeText() {
  // CLI11 takes an empty returned string as success and any other text as the error message; the
  // text itself is left as given.
  return {[](std::string& text) -> std::string {
            return ParseTimeOption(text)
                       ? std::string()
                       : "TIME must be a UTC date YYYY-MM-DD or a date and time \"YYYY-MM-DD hh:mm:ss\"";
          },
          "", "UTC time"};
}

/// The span of a TIME that TimeText accepted.
SecondSpan TimeOption(const std::string& option, const std::string& text) {
  const std::optional<SecondSpan> span = ParseTimeOption(text);
  // Turns a rejected TIME into a usage error (exit status 2) rather than an archive failure.
  if (!span) throw UsageError(option + " " + text + ": not a UTC date or date and time");
  // RangeOf takes first for --from and last for --to, which is how a bare date given as --to keeps
  // its whole day.
  return *span;
}

void AddRangeOptions(CLI::App& app, RangeOptions& r) {
  app.add_option("--from", r.from, "only frames from TIME on (UTC, YYYY-MM-DD or \"YYYY-MM-DD hh:mm:ss\"; included)")
      ->type_name("TIME")
      ->check(TimeText());
  app.add_option("--to", r.to, "only frames up to TIME (UTC; a date includes its whole day)")
      ->type_name("TIME")
      ->check(TimeText());
}

/// The range --from and --to give: an end not given is open (the archive's first or last frame).
std::optional<TimeRange> RangeOf(const RangeOptions& r, const std::optional<TimeRange>& extent) {
  // No range at all: RunExport reads this as "every frame, undated ones included", and RunSeries
  // without buckets as no time filter.
  if (r.from.empty() && r.to.empty()) return std::nullopt;
  // Without an extent, an end not given stays open as the widest 64-bit bound.
  TimeRange range{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  // With an extent, an end not given closes on the archive's first or last frame, which keeps a
  // bucket range finite.
  if (extent) range = *extent;
  if (!r.from.empty()) range.from = TimeOption("--from", r.from).first;
  if (!r.to.empty()) range.to = TimeOption("--to", r.to).last;
  // Only checked when both ends were given by the user.
  if (!r.from.empty() && !r.to.empty() && range.from > range.to)
    throw UsageError("--from " + r.from + " lies after --to " + r.to);
  return range;
}

std::string HostName() {
  char name[256] = {};
  // Passing one byte less than the zero-filled array keeps the result NUL-terminated even if the
  // name is truncated; on failure the empty name makes CheckStationName ask for --station.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

/// A station name: not empty, no control characters.
void CheckStationName(const std::string& name) {
  if (name.empty()) throw UsageError("no station name: give --station NAME");
  // Bytes below 0x20 and 0x7F (DEL) are refused; bytes from 0x80 up pass, so UTF-8 names are kept.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) throw UsageError("--station: a station name may hold no control characters");
}

/// Standard output written in runs; a failure is said once.
class StdoutText {
 public:
  // Text collects until kCsvChunkSize bytes and is then written in one run.
  void Put(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kCsvChunkSize) Flush();
  }
  bool Flush() {
    // failed_ never resets, so the last Flush of a command also reports a failure from an earlier
    // chunk; callers report it once, at the end.
    if (!WriteStdout(buffer_)) failed_ = true;
    buffer_.clear();
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  std::string buffer_;
  bool failed_ = false;
};

// ---- add -------------------------------------------------------------------------------------

std::string CountsLine(const std::string& path, const AddCounts& n) {
  // For example, 1 added, 3 merged and 0 already gives "cap.kss: 1 frame added, 3 merged with
  // other stations, 0 already archived"; undated frames are warned about apart, not counted here.
  return path + ": " + std::to_string(n.added) + (n.added == 1 ? " frame" : " frames") + " added, " +
         std::to_string(n.merged) + " merged with other stations, " + std::to_string(n.already) + " already archived\n";
}

void WriteCountsJson(JsonWriter& json, const AddCounts& n) {
  // Unlike the text line, the JSON also carries the undated count.
  json.Number("added", n.added)
      .Number("merged", n.merged)
      .Number("already_archived", n.already)
      .Number("undated", n.undated);
}

void WriteCaptureJson(JsonWriter& json, const std::string& path, const CaptureAddResult& r) {
  const CaptureIntegrity& i = r.integrity;
  const auto figures = CaptureFigures(i);
  const auto figure = [&](Figure f) { json.Number(FigureOf(figures, f).key, FigureOf(figures, f).value); };
  // read_error and known_capture are null unless the read failed or the capture was already known.
  json.BeginObject().String("path", path).StringOrNull("read_error", i.readFailed ? &i.readError : nullptr);
  figure(Figure::Bytes);
  figure(Figure::TelemetryFrames);
  WriteCountsJson(json, r.counts);
  figure(Figure::TrailingBytes);
  json.StringOrNull("known_capture", r.knownCapture ? &r.knownAs : nullptr).EndObject();
}

int RunAdd(AddOptions o) {
  if (!o.stationGiven) o.station = HostName();
  CheckStationName(o.station);
  // Each capture carries the name as given, used in messages, and a full path, used to read it.
  const std::vector<NamedCapture> captures = CapturesInReadingOrder(o.captures);
  // The archive is an output: never written over a capture of the run.
  ReadFiles beingRead;
  for (const NamedCapture& c : captures) beingRead.Add(c.full);
  if (const std::optional<std::string> refused = beingRead.Refusal(o.archive)) {
    Diagnostic("error", *refused);
    return kExitFailed;
  }
  std::unique_ptr<Archive> archive = OpenArchive(o.archive, ArchiveMode::Write);
  auto store = std::make_unique<TelemetryStore>();
  // One reader and store serve every capture in turn.
  CaptureReader reader(*store);
  const WriterOptions writer{o.station, o.mergeWindow};

  bool failed = false;
  AddCounts total;
  JsonWriter json;
  // The object is opened before the loop and closed after it, so even a run stopped early prints
  // one complete JSON object.
  json.BeginObject().String("archive", ShownLocation(o.archive)).String("station", o.station).BeginArray("captures");
  StdoutText out;
  for (std::size_t i = 0; i < captures.size(); ++i) {
    const NamedCapture& c = captures[i];
    CaptureAddResult r;
    // An ArchiveError ends the whole run: the failing capture's counts are not totalled and no
    // JSON entry is written for it or for the captures left.
    try {
      r = AddCaptureFile(*archive, reader, c.full, c.full, writer);
    } catch (const ArchiveError& e) {
      Diagnostic("error", std::string(e.what()) + "; " + c.given +
                              (i + 1 < captures.size() ? " and the captures after it were" : " was") + " not archived");
      failed = true;
      break;
    }
    // A capture that cannot be read fails the run but not the loop; the captures after it are
    // still archived.
    if (r.integrity.readFailed) {
      Diagnostic("error", c.given + ": " + r.integrity.readError + "; not archived");
      failed = true;
    } else {
      WarnAboutTrailingBytes(c.given, r.integrity);
      if (r.counts.undated > 0)
        Diagnostic("warning", c.given + ": " + std::to_string(r.counts.undated) +
                                  (r.counts.undated == 1 ? " frame" : " frames") +
                                  " without a date as reception time: archived, in no series or pass");
      if (!o.json) out.Put(CountsLine(c.given, r.counts));
    }
    total += r.counts;
    if (o.json) WriteCaptureJson(json, c.given, r);
    // Flushed after each capture so the text lines appear as the captures are done.
    out.Flush();
  }
  if (o.json) {
    json.EndArray();
    WriteCountsJson(json, total);
    out.Put(json.EndObject().text() + "\n");
  }
  // Also reports a write failure from any earlier chunk.
  if (!out.Flush()) {
    Diagnostic("error", "standard output could not be written");
    return kExitFailed;
  }
  // Status 1 even when some captures were archived.
  return failed ? kExitFailed : kExitOk;
}

// ---- passes ----------------------------------------------------------------------------------

std::string DurationText(std::int64_t seconds) {
  // For example, 3725 s gives "1 h 2 min 5 s" and 65 s gives "1 min 5 s"; from 60 s up, the
  // minutes are shown even when they are 0.
  std::string out;
  if (seconds >= 3600) out += std::to_string(seconds / 3600) + " h ";
  if (seconds >= 60) out += std::to_string(seconds / 60 % 60) + " min ";
  return out + std::to_string(seconds % 60) + " s";
}

std::string PassLine(const Pass& p) {
  const std::string start = UtcText(p.start), end = UtcText(p.end);
  // When start and end share their first ten characters, the end is cut to what follows the
  // eleventh, so a pass within one day shows its date once.
  std::string line = start + " to " + (end.compare(0, 10, start, 0, 10) == 0 ? end.substr(11) : end) + " (" +
                     DurationText(p.end - p.start) + "): ";
  for (const FrameKind& k : kFrameKinds) {
    // Only EpsType0's entry is written without a leading comma.
    if (k.type != FrameType::EpsType0) line += ", ";
    line += std::string(k.name) + " " + std::to_string(p.frames[static_cast<std::size_t>(k.type)]);
  }
  line += ";";
  // The station list follows the semicolon: a space before the first, commas between the others.
  for (std::size_t i = 0; i < p.stations.size(); ++i)
    line += (i > 0 ? ", " : " ") + p.stations[i].station + " " + std::to_string(p.stations[i].frames);
  return line + "\n";
}

void WritePassJson(JsonWriter& json, const Pass& p) {
  // seconds is signed because it is end minus start of 64-bit times.
  json.BeginObject()
      .String("start", UtcText(p.start))
      .String("end", UtcText(p.end))
      .SignedNumber("seconds", p.end - p.start)
      .BeginObject("frames");
  for (const FrameKind& k : kFrameKinds) json.Number(k.jsonKey, p.frames[static_cast<std::size_t>(k.type)]);
  json.EndObject().BeginArray("stations");
  for (const auto& s : p.stations) json.BeginObject().String("name", s.station).Number("frames", s.frames).EndObject();
  json.EndArray().EndObject();
}

int RunPasses(const PassesOptions& o) {
  std::unique_ptr<Archive> archive = OpenArchive(o.archive, ArchiveMode::Read);
  const std::vector<Pass> passes = archive->Passes();
  // Frames with no date fall in no pass, so they are counted and reported apart from the list.
  const std::size_t undated = archive->UndatedFrames();
  StdoutText out;
  if (o.json) {
    JsonWriter json;
    json.BeginObject().BeginArray("passes");
    for (const Pass& p : passes) WritePassJson(json, p);
    json.EndArray().Number("undated_frames", undated).EndObject();
    out.Put(json.text() + "\n");
  } else {
    for (const Pass& p : passes) out.Put(PassLine(p));
    if (undated > 0)
      out.Put(std::to_string(undated) + (undated == 1 ? " frame" : " frames") +
              " without a date as reception time, in no pass\n");
  }
  if (!out.Flush()) {
    Diagnostic("error", "standard output could not be written");
    return kExitFailed;
  }
  return kExitOk;
}

// ---- series ----------------------------------------------------------------------------------

/// The parameters the keys name, all of one table; their keys as the header shows them.
std::vector<int> SeriesParameters(const std::vector<std::string>& keys, std::vector<std::string>& names) {
  std::vector<int> parameters;
  std::optional<FrameType> table;
  for (const std::string& key : keys) {
    // The key is cut at its first slash only, so a caption may itself hold slashes; a key without
    // a slash names no table.
    const std::size_t slash = key.find('/');
    const std::optional<FrameType> type =
        slash == std::string::npos ? std::nullopt : FrameTypeOfTitle(std::string_view(key).substr(0, slash));
    if (!type)
      throw UsageError("KEY \"" + key +
                       "\" names no table: write TABLE/CAPTION, TABLE being EPS Type 0, EPS Type 1, "
                       "Camera or ADCS");
    // A caption that occurs more than once in a table is told apart by #1, #2 and so on.
    const std::optional<int> p = ParameterOfLimitsKey(*type, std::string_view(key).substr(slash + 1));
    if (!p)
      throw UsageError("KEY \"" + key + "\": no caption \"" + key.substr(slash + 1) + "\" in " +
                       std::string(KindOf(*type).name) + " (a caption that appears more than once takes #1, #2, ...)");
    // The first key fixes the table; any later key of another table is a usage error.
    if (table && *table != *type) throw UsageError("the KEYs of one series must be of one table");
    table = type;
    parameters.push_back(*p);
    // The header shows the table name and LimitsKey as the code gives them, not the key text as
    // typed.
    names.push_back(std::string(KindOf(*type).name) + "/" + LimitsKey(*p));
  }
  return parameters;
}

// An empty station means every station; a name the archive does not know is an ArchiveError
// (status 1), not an empty series.
void CheckStation(Archive& archive, const std::string& station) {
  if (station.empty()) return;
  const std::vector<std::string> names = archive.Stations();
  if (std::find(names.begin(), names.end(), station) == names.end())
    throw ArchiveError(ArchiveFault::Missing, archive.location() + ": no station \"" + station + "\" in the archive");
}

int RunSeries(const SeriesOptions& o) {
  std::vector<std::string> names;
  SeriesQuery query;
  // The keys are checked before the archive is opened, so a bad key is a usage error whatever the
  // archive holds.
  query.parameters = SeriesParameters(o.keys, names);
  query.station = o.station;
  std::unique_ptr<Archive> archive = OpenArchive(o.archive, ArchiveMode::Read);
  CheckStation(*archive, o.station);
  // Fields are separated by ';' so that a regional decimal comma does not clash with them.
  const std::string sep = RegionalDecimalSeparator();
  StdoutText out;
  std::string line;
  char number[kMaxGeneralNumberChars + 8];
  // Every field, the last included, ends with ';', and each line ends with CRLF.
  const auto field = [&](double v) {
    line.append(number, WriteGeneralNumberText(number, v, sep));
    line += ';';
  };

  if (o.buckets == 0) {
    // Every frame is printed; with no end given, neither end is bounded.
    query.range = RangeOf(o.range, std::nullopt);
    line = "time;";
    for (const std::string& n : names) line += n + ";";
    out.Put(line + "\r\n");
    archive->ForEachPoint(query, [&](const SeriesPoint& p) {
      line = UtcText(p.time) + ";";
      for (double v : p.values) field(v);
      out.Put(line + "\r\n");
    });
  } else {
    const std::optional<TimeRange> extent = archive->TimeExtent();
    query.range = RangeOf(o.range, extent);
    // With neither --from nor --to, the buckets cover the whole extent; an archive without dated
    // frames has no extent, so the range stays unset.
    if (!query.range) query.range = extent;
    // Both ends are counted, hence the +1: 10:00:00 to 10:00:09 holds 10 seconds, so --buckets 20
    // over it is refused.
    if (query.range && query.range->to - query.range->from + 1 < o.buckets)
      throw UsageError("--buckets " + std::to_string(o.buckets) + " is more than the " +
                       std::to_string(query.range->to - query.range->from + 1) + " seconds from " +
                       UtcText(query.range->from) + " to " + UtcText(query.range->to));
    const BucketSeries s = archive->Buckets(query, o.buckets);
    line = "from;to;count;";
    // Three columns, min, max and mean, per parameter, in the order the keys were given.
    for (std::size_t i = 0; i < names.size(); ++i) line += "min;max;mean;";
    out.Put(line + "\r\n");
    for (std::size_t b = 0; b < s.buckets.size(); ++b) {
      line =
          UtcText(s.buckets[b].from) + ";" + UtcText(s.buckets[b].to) + ";" + std::to_string(s.buckets[b].frames) + ";";
      for (std::size_t p = 0; p < s.parameters; ++p) {
        const BucketStats& v = s.at(b, p);
        // A bucket with no frames leaves all three fields empty.
        if (s.buckets[b].frames == 0) {
          line += ";;;";
        } else if (v.numbers == 0) {
          line += std::string(kNanText) + ";" + std::string(kNanText) + ";" + std::string(kNanText) + ";";
        } else {
          field(v.min);
          field(v.max);
          field(v.mean);
        }
      }
      out.Put(line + "\r\n");
    }
  }
  if (!out.Flush()) {
    Diagnostic("error", "standard output could not be written");
    return kExitFailed;
  }
  return kExitOk;
}

// ---- export ----------------------------------------------------------------------------------

int RunExport(const ExportOptions& o) {
  std::unique_ptr<Archive> archive = OpenArchive(o.archive, ArchiveMode::Read);
  FrameQuery query;
  query.range = RangeOf(o.range, std::nullopt);
  // Undated frames have no time to filter on, so they go into the tables only when no range was
  // given.
  query.undated = !query.range;
  const std::string sep = RegionalDecimalSeparator();
  // For a file archive, its own path is refused as an output; a server location has no file to
  // protect.
  Outputs out(false, IsServerLocation(o.archive)
                         ? ReadFiles()
                         : ReadFiles({FullPath(o.archive)}, "is the archive being read; not written"));
  ExportTables(
      o.dir, out,
      [&](FrameType type, const std::function<void(std::string_view)>& sink) {
        CsvTableWriter csv(type, sep, sink);
        FrameBuffer buffer{};
        std::vector<double> values(static_cast<std::size_t>(KindOf(type).valueCount));
        FrameQuery q = query;
        // One kind bit per query, so each of the four tables gets only frames of its own type.
        q.kinds = 1u << static_cast<unsigned>(type);
        archive->ForEachFrame(q, [&](const ArchivedFrame& f) {
          // At most the buffer's size is copied, so a longer stored frame cannot overrun it.
          std::copy_n(f.bytes.begin(), std::min(f.bytes.size(), buffer.size()), buffer.begin());
          DecodeTelemetryFrame(KindOf(type), buffer, values);
          csv.Add(ReceivedTime(f.rxText), values);
        });
        csv.Finish();
      },
      false);
  return out.failed() ? kExitFailed : kExitOk;
}

}  // namespace

// The function try-block also catches what the option setup and the parser throw, so no exception
// leaves main. The inner handlers split thrown errors into usage errors (status 2) and everything
// else (status 1).
int main(int argc, char** argv) try {
  tarvik::IgnoreFileSizeLimitSignal();
  CLI::App app{
      "The mission archive of the Tarvik Telemetry Decoder: every telemetry frame of every capture and station in "
      "one file or on a PostgreSQL server (a postgresql:// URI), merged, and series, passes and CSV tables taken out "
      "of it over any time range.",
      "tarvik-archive"};
  app.set_version_flag("--version", "tarvik-archive " TARVIK_VERSION);
  // Exactly one command per run; the dispatch below relies on this.
  app.require_subcommand(1);

  AddOptions add;
  CLI::App* addCmd = app.add_subcommand("add", "archive captures, read as tarvik-decode reads them");
  addCmd
      ->add_option("ARCHIVE", add.archive,
                   "the archive: a file (created when missing) or a postgresql:// URI (its schema made when missing)")
      ->required();
  addCmd->add_option("CAPTURE", add.captures, "KISS capture files (.kss)")->required()->type_name("FILE");
  addCmd->add_option("--station", add.station, "the station that received the captures (default: this machine's name)")
      ->type_name("NAME");
  addCmd
      ->add_option("--merge-window", add.mergeWindow,
                   "seconds within which another station's frame of the same bytes is the same frame (default 60)")
      ->type_name("SECONDS")
      ->check(CLI::Range(0, kMaxMergeWindow));
  addCmd->add_flag("--json", add.json, "print what each capture gave as one JSON object");

  PassesOptions passes;
  CLI::App* passesCmd = app.add_subcommand("passes", "list the passes: start, end, frames of each kind, stations");
  passesCmd->add_option("ARCHIVE", passes.archive, "the archive: a file or a postgresql:// URI")->required();
  passesCmd->add_flag("--json", passes.json, "print the passes as one JSON object");

  SeriesOptions series;
  CLI::App* seriesCmd = app.add_subcommand("series", "print parameters over time as CSV");
  seriesCmd->add_option("ARCHIVE", series.archive, "the archive: a file or a postgresql:// URI")->required();
  seriesCmd
      ->add_option("KEY", series.keys, "TABLE/CAPTION, as a limits file names it (ADCS/Gyro Temp); all of one table")
      ->required();
  AddRangeOptions(*seriesCmd, series.range);
  seriesCmd->add_option("--buckets", series.buckets, "cut the range into N equal buckets: count, min, max and mean")
      ->type_name("N")
      ->check(CLI::Range(std::int64_t{1}, Archive::kMaxBuckets));
  seriesCmd->add_option("--station", series.station, "only frames that station received")->type_name("NAME");

  ExportOptions exp;
  CLI::App* exportCmd =
      app.add_subcommand("export", "write the four CSV tables of tarvik-decode --export with every archived frame");
  exportCmd->add_option("ARCHIVE", exp.archive, "the archive: a file or a postgresql:// URI")->required();
  exportCmd->add_option("DIR", exp.dir, "the folder (created when missing)")->required();
  AddRangeOptions(*exportCmd, exp.range);

  app.footer(
      "Commands and their options:\n"
      "  add ARCHIVE [--station NAME] [--merge-window SECONDS] [--json] CAPTURE...\n"
      "  passes ARCHIVE [--json]\n"
      "  series ARCHIVE KEY... [--from TIME] [--to TIME] [--buckets N] [--station NAME]\n"
      "  export ARCHIVE DIR [--from TIME] [--to TIME]\n"
      "'tarvik-archive COMMAND --help' describes a command.\n"
      "Exit status: 0 done, 1 an archive or capture that could not be read or an output that could not be written, "
      "2 bad usage.");

  // A returned status (help, version or a parse error) ends the run at once; nullopt means go on.
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv, kUsageLine, "the commands")) return *status;

  try {
    if (addCmd->parsed()) {
      add.stationGiven = addCmd->get_option("--station")->count() > 0;
      return RunAdd(add);
    }
    if (passesCmd->parsed()) return RunPasses(passes);
    if (seriesCmd->parsed()) return RunSeries(series);
    // Export is the only command left once the others were not parsed.
    return RunExport(exp);
  } catch (const UsageError& e) {
    // Reported like the parser's own errors, with the usage lines, and status 2.
    return UsageFailure("tarvik-archive", e.what(), kUsageLine, "the commands");
  } catch (const tarvik::ArchiveError& e) {
    // An archive that cannot be read or written, a missing station included: status 1.
    Diagnostic("error", e.what());
    return kExitFailed;
  } catch (const std::exception& e) {
    // Out of memory and the like: reported, never a crash.
    Diagnostic("error", e.what());
    return kExitFailed;
  }
} catch (const std::exception& e) {
  // Reached only by exceptions thrown outside the inner try, such as during option setup or
  // parsing.
  tarvik::Diagnostic("error", e.what());
  return kExitFailed;
}
