// Runs the built tarvik-archive as a process: what each command prints and writes, and the
// faults an archive file must survive (a killed add, two adds at once, a full disk, read-only
// files and folders), on real SQLite files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "decode/capture_reader.h"
#include "decode/kiss.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"
#include "tools/capture_generator.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ToolResult;
using test::ToolRun;
using test::WriteFileBytes;

constexpr std::int64_t kStart = 1772360100;  // 2026-03-01 10:15:00 UTC

// Counts matches that do not overlap, because each search starts after the last match. So
// Count("aaaa", "aa") is 2, not 3. Used mostly to count lines by their endings.
std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A view over the bytes, not a copy, so it is valid only while the vector lives.
std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// The same capture as received by a station whose clock is `seconds` late: every timestamp
/// frame moved, the telemetry frames as they were; every `dropEvery`-th telemetry frame missed.
std::vector<std::uint8_t> SeenFrom(const std::vector<std::uint8_t>& capture, std::int64_t seconds, int dropEvery = 0) {
  // The output opens with a kFend. Each frame of the input is the bytes between two kFend bytes,
  // unescaped.
  std::vector<std::uint8_t> out{kFend};
  std::size_t start = 0;
  int telemetry = 0;
  // Bytes after the last kFend are never closed into a frame and are not copied.
  for (std::size_t i = 0; i < capture.size(); ++i) {
    if (capture[i] != kFend) continue;
    const std::string frame = KissUnescape({capture.data() + start, i - start});
    start = i + 1;
    // Two kFend bytes in a row give an empty frame, which is dropped.
    if (frame.empty()) continue;
    // The first byte tells a timestamp frame from telemetry, and the rest of a timestamp frame is
    // its text.
    if (static_cast<std::uint8_t>(frame[0]) == kTimestampCommand) {
      // Text of "YYYY-MM-DD hh:mm:ss" read back through the generator's own writer.
      std::tm tm{};
      // timegm reads the parsed fields as UTC, so a shift of 2 turns 10:15:00 into 10:15:02 in the
      // same text format.
      strptime(frame.substr(1).c_str(), "%Y-%m-%d %H:%M:%S", &tm);
      gen::AppendKissFrame(out, gen::BuildTimestampFrame(gen::TimestampText(timegm(&tm) + seconds)));
      continue;
    }
    // Only telemetry frames are numbered, from 1. With dropEvery 4, the 4th, 8th, 12th and so on
    // are left out: 10 of a 40-frame pass. With 0, nothing is dropped and the counter never moves.
    if (dropEvery > 0 && ++telemetry % dropEvery == 0) continue;
    gen::AppendKissFrame(out, std::vector<std::uint8_t>(frame.begin(), frame.end()));
  }
  return out;
}

// Each test gets a fresh temporary folder, and every tool runs in it.
class ArchiveToolTest : public ::testing::Test {
 protected:
  // The folder is opened to every user, so a tool run as another user, as in the read-only test,
  // can reach the files in it.
  ArchiveToolTest() { fs::permissions(dir_.path(), fs::perms::all, fs::perm_options::add); }

  std::string At(std::string_view name) const { return dir_ / name; }

  // Runs tarvik-archive in the temporary folder, so relative paths in args are taken from there.
  // env adds variables such as LC_ALL.
  ToolResult Run(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    ToolRun run{TARVIK_ARCHIVE_PATH, std::move(args), dir_.path(), std::move(env)};
    return test::RunTool(run);
  }
  // Runs tarvik-decode in the same folder, to produce output to compare with.
  ToolResult Decode(std::vector<std::string> args) const {
    return test::RunTool(ToolRun{TARVIK_DECODE_PATH, std::move(args), dir_.path()});
  }
  void Capture(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    WriteFileBytes(At(name), AsText(bytes));
  }
  /// The four files of an export as one text, for comparing two exports.
  std::string Exported(const std::string& folder) const {
    // Each file's name goes before its contents, so a mismatch shows which of the four files
    // differs.
    std::string all;
    for (const char* f : {"eps-type-0.csv", "eps-type-1.csv", "camera.csv", "adcs.csv"})
      all += std::string(f) + "\n" + ReadFileBytes(At(folder + "/" + f));
    return all;
  }

  test::TempDir dir_;
};

// ---- The commands --------------------------------------------------------------------------

TEST_F(ArchiveToolTest, AddSaysWhatEachCaptureGave) {
  // 40 telemetry frames, 10 of each of the four kinds. a.kss, a day later, has 2 + 0 + 0 + 3 = 5.
  const std::vector<std::uint8_t> pass = gen::GenerateCapture(gen::Counts(10, 10, 10, 10, kStart));
  Capture("b.kss", pass);
  Capture("a.kss", gen::GenerateCapture(gen::Counts(2, 0, 0, 3, kStart + 86400)));
  Capture("copy.kss", pass);
  Capture("late.kss", SeenFrom(pass, 2, 4));

  ToolResult r = Run({"add", "m.db", "--station", "gs-a", "b.kss", "a.kss"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // a.kss is reported before b.kss, though it was given after it.
  EXPECT_EQ(r.out,
            "a.kss: 5 frames added, 0 merged with other stations, 0 already archived\n"
            "b.kss: 40 frames added, 0 merged with other stations, 0 already archived\n");
  EXPECT_EQ(r.err, "");
  // The same bytes by another name and station: nothing added.
  r = Run({"add", "m.db", "--station", "gs-b", "copy.kss"});
  // Neither the name nor the station matches, so the 40 frames are found as already archived by
  // what they hold.
  EXPECT_EQ(r.out, "copy.kss: 0 frames added, 0 merged with other stations, 40 already archived\n");
  // The pass as another station received it, two seconds late and missing every fourth frame.
  r = Run({"add", "m.db", "--station", "gs-b", "late.kss"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Dropping every fourth of 40 leaves 30. Shifted 2 s, each falls inside the default window and
  // joins a frame gs-a already put in.
  EXPECT_EQ(r.out, "late.kss: 0 frames added, 30 merged with other stations, 0 already archived\n");
  // With a window of one second, the late station's frames are frames of their own.
  Capture("later.kss", SeenFrom(pass, 3, 5));
  // Dropping every fifth of 40 leaves 32. At 3 s late they lie outside a 1 s window, so all 32 are
  // added.
  r = Run({"add", "m.db", "--station", "gs-c", "--merge-window", "1", "--json", "later.kss"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"archive\": \"m.db\", \"station\": \"gs-c\", \"captures\": [{\"path\": \"later.kss\", \"read_error\": "
            "null, \"bytes\": " +
                std::to_string(fs::file_size(At("later.kss"))) +
                ", \"telemetry_frames\": 32, \"added\": 32, \"merged\": 0, \"already_archived\": 0, \"undated\": 0, "
                "\"trailing_bytes\": 0, \"known_capture\": null}], \"added\": 32, \"merged\": 0, "
                "\"already_archived\": 0, \"undated\": 0}\n");

  r = Run({"passes", "m.db"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The first pass holds gs-a's 40 frames and gs-c's 32: 72 in all, 18 of each kind. gs-b's 30 are
  // credited to gs-b but add no frames. The capture from a day later is a pass of its own.
  EXPECT_EQ(r.out,
            "2026-03-01 10:15:00 to 10:16:33 (1 min 33 s): EPS Type 0 18, EPS Type 1 18, Camera 18, ADCS 18; "
            "gs-a 40, gs-b 30, gs-c 32\n"
            "2026-03-02 10:15:00 to 10:15:20 (20 s): EPS Type 0 2, EPS Type 1 0, Camera 0, ADCS 3; gs-a 5\n");
  r = Run({"passes", "m.db", "--json"});
  const std::string json =
      "{\"passes\": [{\"start\": \"2026-03-01 10:15:00\", \"end\": \"2026-03-01 10:16:33\", \"seconds\": 93, "
      "\"frames\": {\"eps_type_0\": 18, \"eps_type_1\": 18, \"camera\": 18, \"adcs\": 18}, \"stations\": "
      "[{\"name\": \"gs-a\", \"frames\": 40}, {\"name\": \"gs-b\", \"frames\": 30}, {\"name\": \"gs-c\", ";
  // Only the start and the end of the JSON are compared.
  EXPECT_EQ(r.out.substr(0, json.size()), json);
  EXPECT_TRUE(r.out.ends_with("], \"undated_frames\": 0}\n"));
}

TEST_F(ArchiveToolTest, UndatedFramesAreCountedAndWarned) {
  // Telemetry frames with no timestamp frame before them, so none has a reception time.
  std::vector<std::uint8_t> bare{kFend};
  std::uint32_t rng = 3;
  for (int i = 0; i < 3; ++i)
    gen::AppendKissFrame(
        bare, gen::BuildTelemetryFrame(FrameType::Camera, gen::PlausibleValues(FrameType::Camera, i, kStart, rng)));
  Capture("bare.kss", bare);
  const ToolResult r = Run({"add", "m.db", "--station", "gs-a", "bare.kss"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "bare.kss: 3 frames added, 0 merged with other stations, 0 already archived\n");
  EXPECT_EQ(r.err, "warning: bare.kss: 3 frames without a date as reception time: archived, in no series or pass\n");
  // Undated frames are in no pass, and the Camera/Vcc series has only its header.
  EXPECT_EQ(Run({"passes", "m.db"}).out, "3 frames without a date as reception time, in no pass\n");
  EXPECT_EQ(Run({"series", "m.db", "Camera/Vcc"}).out, "time;Camera/Vcc;\r\n");
  // An export without a range has them, first.
  EXPECT_EQ(Run({"export", "m.db", "out"}).exitCode, 0);
  // The header and the 3 undated frames make 4 line ends.
  EXPECT_EQ(Count(ReadFileBytes(At("out/camera.csv")), "\r\n"), 4u);
}

TEST_F(ArchiveToolTest, SeriesAreTheColumnsOfTheCsvTables) {
  // 20 frames of each kind.
  Capture("pass.kss", gen::GenerateCapture(gen::Counts(20, 20, 20, 20, kStart)));
  ASSERT_EQ(Run({"add", "m.db", "--station", "gs-a", "pass.kss"}).exitCode, 0);
  ASSERT_EQ(Decode({"--adcs-csv", "pass.kss"}).exitCode, 0);
  for (const std::string locale : {"C", "de_DE.UTF-8"}) {
    // The ADCS CSV of tarvik-decode, cut to its time and two columns.
    ASSERT_EQ(test::RunTool(ToolRun{TARVIK_DECODE_PATH, {"--adcs-csv", "pass.kss"}, dir_.path(), {"LC_ALL=" + locale}})
                  .exitCode,
              0);
    // Decoded again under each locale, so the expected numbers are written the way tarvik-decode
    // writes them in that locale.
    std::string want = "time;ADCS/Gyro Temp;ADCS/Magn #0;\r\n";
    const std::string csv = ReadFileBytes(At("pass.csv"));
    // Skips the CSV's header line; each row after it ends in \r\n.
    std::size_t at = csv.find("\r\n") + 2;
    while (at < csv.size()) {
      const std::size_t end = csv.find("\r\n", at);
      std::vector<std::string> fields;
      // Each field ends at a ';', so field 0 is the time and fields 8 and 9 are the two columns
      // kept.
      for (std::size_t f = at; f < end;) {
        const std::size_t semi = csv.find(';', f);
        fields.push_back(csv.substr(f, semi - f));
        f = semi + 1;
      }
      want += fields[0] + ";" + fields[8] + ";" + fields[9] + ";\r\n";  // Gyro Temp, Magn #0
      at = end + 2;
    }
    // Keys in another case and with a doubled space must name the same two columns, under the same
    // locale as the decode.
    const ToolResult r = Run({"series", "m.db", "adcs/gyro temp", "ADCS/Magn  #0"}, {"LC_ALL=" + locale});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, want) << locale;
  }
  // A range, both ends included.
  ToolResult r = Run(
      {"series", "m.db", "EPS Type 1/Boot Cause #2", "--from", "2026-03-01 10:16:00", "--to", "2026-03-01 10:17:00"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The header plus 7 rows from 10:16:00 to 10:17:00.
  EXPECT_EQ(Count(r.out, "\r\n"), 1u + 7);
  EXPECT_TRUE(r.out.starts_with("time;EPS Type 1/Boot Cause #2;\r\n2026-03-01 10:16:00;")) << r.out;
  // Starts after the last frame, so the output is the header alone.
  r = Run({"series", "m.db", "Camera/Vcc", "--from", "2026-03-02"});
  EXPECT_EQ(r.out, "time;Camera/Vcc;\r\n");
  // Buckets: two of the 200 seconds of the pass.
  r = Run({"series", "m.db", "EPS Type 0/Battery Volt", "Eps type 0/Temp #1", "--buckets", "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> l;
    for (std::size_t a = 0, e; (e = r.out.find("\r\n", a)) != std::string::npos; a = e + 2)
      l.push_back(r.out.substr(a, e - a));
    return l;
  }();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "from;to;count;min;max;mean;min;max;mean;");
  // The buckets span 10:15:00 to 10:18:10. That is 191 seconds, split 96 and 95, and each bucket
  // holds 10 of the 20 frames.
  EXPECT_TRUE(lines[1].starts_with("2026-03-01 10:15:00;2026-03-01 10:16:35;10;")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("2026-03-01 10:16:36;2026-03-01 10:18:10;10;")) << lines[2];
  // Empty buckets: count 0, empty fields.
  r = Run({"series", "m.db", "Camera/Vcc", "--buckets", "3", "--from", "2026-03-01 10:00:00", "--to",
           "2026-03-01 10:14:59"});
  // The fifteen minutes before the pass split into three buckets of five minutes each, none with a
  // frame.
  EXPECT_EQ(r.out,
            "from;to;count;min;max;mean;\r\n"
            "2026-03-01 10:00:00;2026-03-01 10:04:59;0;;;;\r\n"
            "2026-03-01 10:05:00;2026-03-01 10:09:59;0;;;;\r\n"
            "2026-03-01 10:10:00;2026-03-01 10:14:59;0;;;;\r\n");
}

// One wrong command: its expected exit code and the start of its standard error. The code is 2
// where the command line is wrong, and 1 where it is well formed but a file or station in it
// cannot be used.
struct Misuse {
  std::vector<std::string> args;
  int exitCode;
  std::string firstLine;  // of standard error
};

TEST_F(ArchiveToolTest, MisuseSaysWhy) {
  Capture("pass.kss", gen::GenerateCapture(gen::Counts(5, 5, 5, 5, kStart)));
  ASSERT_EQ(Run({"add", "m.db", "--station", "gs-a", "pass.kss"}).exitCode, 0);
  WriteFileBytes(At("notes.txt"), "not an archive\n");
  // This 5-frame pass spans 10:15:00 to 10:15:40 in ADCS, 41 seconds counting both ends, so
  // --buckets 100 is refused. An archive also given as a capture is refused before anything is
  // written.
  const std::vector<Misuse> cases = {
      {{}, 2, "error: a subcommand is required"},
      {{"series", "m.db", "ADCS/Gyro Tmp"}, 2, R"(error: KEY "ADCS/Gyro Tmp": no caption "Gyro Tmp" in ADCS)"},
      {{"series", "m.db", "Gyro Temp"}, 2, "error: KEY \"Gyro Temp\" names no table"},
      {{"series", "m.db", "ADCS/Gyro Temp", "Camera/Vcc"}, 2, "error: the KEYs of one series must be of one table"},
      {{"series", "m.db", "EPS Type 1/Boot Cause"}, 2, "error: KEY \"EPS Type 1/Boot Cause\": no caption"},
      {{"series", "m.db", "ADCS/Gyro Temp", "--from", "yesterday"}, 2, "error: --from: TIME must be a UTC date"},
      {{"series", "m.db", "ADCS/Gyro Temp", "--from", "2026-03-02", "--to", "2026-03-01"},
       2,
       "error: --from 2026-03-02 lies after --to 2026-03-01"},
      {{"series", "m.db", "ADCS/Gyro Temp", "--buckets", "100"},
       2,
       "error: --buckets 100 is more than the 41 seconds from 2026-03-01 10:15:00 to 2026-03-01 10:15:40"},
      {{"series", "m.db", "ADCS/Gyro Temp", "--buckets", "0"}, 2, "error: --buckets: Value 0 not in range"},
      {{"series", "m.db", "ADCS/Gyro Temp", "--station", "gs-z"}, 1, "error: m.db: no station \"gs-z\" in the archive"},
      {{"add", "m.db", "--merge-window", "-1", "pass.kss"}, 2, "error: --merge-window: Value -1 not in range"},
      {{"add", "m.db", "--station", "", "pass.kss"}, 2, "error: no station name: give --station NAME"},
      {{"passes", "missing.db"}, 1, "error: missing.db: No such file or directory"},
      {{"passes", "notes.txt"}, 1, "error: notes.txt: not an archive of Tarvik Telemetry Decoder"},
      {{"add", "notes.txt", "pass.kss"}, 1, "error: notes.txt: not an archive of Tarvik Telemetry Decoder"},
      {{"add", "m.db", "--station", "gs-a", "pass.kss", "m.db"}, 1, "error: m.db is a capture being read; not written"},
      {{"add", "m.db", "--station", "gs-a", "gone.kss"}, 1, "error: gone.kss: No such file or directory; not archived"},
  };
  for (const Misuse& m : cases) {
    const ToolResult r = Run(m.args);
    std::string joined;
    for (const std::string& a : m.args) joined += a + " ";
    EXPECT_EQ(r.exitCode, m.exitCode) << joined << "\n" << r.err;
    // Only the first line's start is compared.
    EXPECT_EQ(r.err.substr(0, m.firstLine.size()), m.firstLine) << joined;
    // Only errors of the command line carry the hint to --help.
    if (m.exitCode == 2) {
      EXPECT_NE(r.err.find("run 'tarvik-archive --help' for the commands"), std::string::npos);
    }
  }
  // Refused by both passes and add, notes.txt stays as it was.
  EXPECT_EQ(ReadFileBytes(At("notes.txt")), "not an archive\n");
  EXPECT_NE(Run({"--help"}).out.find("series ARCHIVE KEY..."), std::string::npos);
  // Checks exactly the program's name and a space; the version after it is not compared.
  EXPECT_EQ(Run({"--version"}).out.substr(0, 15), "tarvik-archive ");
}

TEST_F(ArchiveToolTest, BadArchivesAreRefusedUntouched) {
  Capture("pass.kss", gen::GenerateCapture(gen::Counts(5, 5, 5, 5, kStart)));
  // Both files start as good archives with one capture each. One is then given a newer schema, and
  // the other is damaged.
  for (const char* name : {"newer.db", "damaged.db"})
    ASSERT_EQ(Run({"add", name, "--station", "gs-a", "pass.kss"}).exitCode, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(At("newer.db").c_str(), &db), SQLITE_OK);
  // Version 7, above the program's version 1.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  std::string damaged = ReadFileBytes(At("damaged.db"));
  // Overwrites the bytes from 16384 on; the file's length stays the same.
  for (std::size_t i = 16384; i < damaged.size(); ++i) damaged[i] = static_cast<char>(i * 13);
  WriteFileBytes(At("damaged.db"), damaged);
  struct Bad {
    std::string file, says;
  };
  // The newer-schema message is compared up to its line end. The damaged one is compared only up
  // to SQLite's own text.
  for (const Bad& b :
       {Bad{"newer.db",
            "error: newer.db: the archive has schema version 7, newer than version 1 of this "
            "program: it needs a newer version of Tarvik Telemetry Decoder\n"},
        Bad{"damaged.db", "error: damaged.db: the archive is damaged: database disk image is malformed"}}) {
    const std::string before = ReadFileBytes(At(b.file));
    // Every command, reading or writing, must refuse both files with exit code 1.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"passes", b.file},
                                                 {"series", b.file, "ADCS/Gyro Temp", "--buckets", "2"},
                                                 {"export", b.file, "out"},
                                                 {"add", b.file, "--station", "gs-b", "pass.kss"}}) {
      const ToolResult r = Run(args);
      EXPECT_EQ(r.exitCode, 1) << args[0] << " " << b.file;
      EXPECT_EQ(r.err.substr(0, b.says.size()), b.says) << args[0];
    }
    EXPECT_EQ(ReadFileBytes(At(b.file)), before) << b.file;
    // No write-ahead log may be left beside the file either.
    EXPECT_FALSE(fs::exists(At(b.file + "-wal")));
  }
}

TEST_F(ArchiveToolTest, AGeneratedMissionEndsUpOnceInTheArchive) {
  // A mission of 3 days with 4 passes a day and 3000 telemetry frames. The fixed seed makes the
  // run repeat.
  const ToolResult made = test::RunTool(
      ToolRun{TARVIK_MKMISSION_PATH,
              {"-o", "mission", "--frames", "3000", "--days", "3", "--passes-per-day", "4", "--seed", "5"},
              dir_.path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::smatch said;
  // The generator's summary gives the counts the archive is checked against.
  ASSERT_TRUE(
      std::regex_search(made.out, said,
                        std::regex(R"((\d+) passes \((\d+) received by both stations\), (\d+) telemetry frames )"
                                   R"(sent, (\d+) received, (\d+) captures, \d+ bytes)")))
      << made.out;
  const long long passes = std::stoll(said[1]), both = std::stoll(said[2]), sent = std::stoll(said[3]),
                  received = std::stoll(said[4]), captures = std::stoll(said[5]);
  EXPECT_EQ(passes, 12);
  EXPECT_EQ(sent, 3000);
  // One capture per pass, plus a second for each pass both stations received.
  EXPECT_EQ(captures, passes + both);
  std::vector<std::string> gsA, gsB;
  for (const auto& e : fs::directory_iterator(At("mission/gs-a")))
    gsA.push_back("mission/gs-a/" + e.path().filename().string());
  for (const auto& e : fs::directory_iterator(At("mission/gs-b")))
    gsB.push_back("mission/gs-b/" + e.path().filename().string());
  EXPECT_EQ(static_cast<long long>(gsA.size() + gsB.size()), captures);
  std::vector<std::string> args{"add", "m.db", "--station", "gs-a"};
  args.insert(args.end(), gsA.begin(), gsA.end());
  // Each station's captures are added in one run, and gs-b's run merges with what gs-a's put in.
  ASSERT_EQ(Run(args).exitCode, 0);
  args = {"add", "m.db", "--station", "gs-b", "--json"};
  args.insert(args.end(), gsB.begin(), gsB.end());
  ASSERT_EQ(Run(args).exitCode, 0);
  // Every frame sent once, every reception counted; one pass per pass flown.
  const std::string listed = Run({"passes", "m.db", "--json"}).out;
  // One pass per pass flown, so 12 starts appear in the JSON.
  EXPECT_EQ(Count(listed, "\"start\""), 12u);
  ASSERT_EQ(Run({"export", "m.db", "out"}).exitCode, 0);
  std::size_t lines = 0;
  // Each CSV's rows without its header. Together they must be the 3000 frames sent, each counted
  // once, however many stations received it.
  for (const char* f : {"eps-type-0.csv", "eps-type-1.csv", "camera.csv", "adcs.csv"})
    lines += Count(ReadFileBytes(At(std::string("out/") + f)), "\r\n") - 1;
  EXPECT_EQ(static_cast<long long>(lines), sent);
  // Each station credited with every frame it received.
  long long credited = 0;
  // For each station entry, the next "frames" field after its name is that station's count, and
  // stoll reads the digits after it.
  for (std::size_t at = listed.find("{\"name\": "); at != std::string::npos; at = listed.find("{\"name\": ", at + 1))
    credited += std::stoll(listed.substr(listed.find("\"frames\": ", at) + 10));
  EXPECT_EQ(credited, received);
  // Without passes received by both stations, no merge would have been exercised.
  EXPECT_GT(both, 0);
}

// ---- Export --------------------------------------------------------------------------------

TEST_F(ArchiveToolTest, ExportIsTheExportOfTarvikDecode) {
  // Two captures an hour apart, with 100 and 26 frames.
  Capture("one.kss", gen::GenerateCapture(gen::Counts(30, 20, 10, 40, kStart)));
  Capture("two.kss", gen::GenerateCapture(gen::Counts(5, 6, 7, 8, kStart + 3600)));
  ASSERT_EQ(Run({"add", "m.db", "--station", "gs-a", "two.kss", "one.kss"}).exitCode, 0);
  // Another station's copy of the first: merged, each frame once in the export.
  Capture("late.kss", SeenFrom(gen::GenerateCapture(gen::Counts(30, 20, 10, 40, kStart)), 1));
  // late.kss is one.kss made again from the same counts and start, each timestamp 1 s late and no
  // frame dropped. Its frames merge into those already in.
  ASSERT_EQ(Run({"add", "m.db", "--station", "gs-b", "late.kss"}).exitCode, 0);
  ASSERT_EQ(Decode({"--export", "decoded", "one.kss", "two.kss"}).exitCode, 0);
  const ToolResult r = Run({"export", "m.db", "archived"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The four files are written in a fixed order, each reported on a line of its own.
  EXPECT_EQ(r.out,
            "archived/eps-type-0.csv has been written\narchived/eps-type-1.csv has been written\n"
            "archived/camera.csv has been written\narchived/adcs.csv has been written\n");
  EXPECT_EQ(Exported("archived"), Exported("decoded"));
  // A range: the second capture only.
  ASSERT_EQ(Run({"export", "m.db", "later", "--from", "2026-03-01 11:15:00"}).exitCode, 0);
  ASSERT_EQ(Decode({"--export", "decoded-two", "two.kss"}).exitCode, 0);
  // 11:15:00 is kStart plus an hour, where two.kss starts, so the range holds only its frames.
  EXPECT_EQ(Exported("later"), Exported("decoded-two"));
}

TEST_F(ArchiveToolTest, ExportHasNoLimitOfRecords) {
  // 8100 camera frames, one record per frame, with no cap.
  Capture("big.kss", gen::GenerateCapture(gen::Counts(0, 0, 8100, 0, kStart)));
  ASSERT_EQ(Run({"add", "m.db", "--station", "gs-a", "big.kss"}).exitCode, 0);
  ASSERT_EQ(Run({"export", "m.db", "out"}).exitCode, 0);
  // The header plus 8100 rows.
  EXPECT_EQ(Count(ReadFileBytes(At("out/camera.csv")), "\r\n"), 8101u);
}

TEST_F(ArchiveToolTest, ExportNeverGoesOverTheArchive) {
  Capture("pass.kss", gen::GenerateCapture(gen::Counts(5, 5, 5, 5, kStart)));
  fs::create_directory(At("out"));
  // The archive is given the name of a file the export writes into out.
  ASSERT_EQ(Run({"add", "out/adcs.csv", "--station", "gs-a", "pass.kss"}).exitCode, 0);
  const std::string before = ReadFileBytes(At("out/adcs.csv"));
  const ToolResult r = Run({"export", "out/adcs.csv", "out"});
  EXPECT_EQ(r.exitCode, 1);
  // Only adcs.csv is refused. The other files are still written, and the exit code is 1.
  EXPECT_EQ(r.err, "error: out/adcs.csv is the archive being read; not written\n");
  EXPECT_NE(r.out.find("out/camera.csv has been written"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(At("out/adcs.csv")), before);
}

// ---- Faults --------------------------------------------------------------------------------

/// Whether the archive passes SQLite's own check, and the captures it holds are whole: each
/// one's receptions are exactly the frames it added and merged.
void ExpectSoundAndWhole(const std::string& path, std::size_t* captures = nullptr) {
  sqlite3* db = nullptr;
  // Opened read-only so the check itself writes nothing.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Runs one query and returns its rows as text. Columns are joined by '|', each row ends in a
  // newline, and a NULL is written as NULL.
  const auto text = [db](const char* sql) {
    sqlite3_stmt* s = nullptr;
    std::string out;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const unsigned char* v = sqlite3_column_text(s, c);
        out += (c > 0 ? "|" : "") + std::string(v ? reinterpret_cast<const char*>(v) : "NULL");
      }
      out += "\n";
    }
    sqlite3_finalize(s);
    return out;
  };
  // SQLite's own checks: the file's structure, then every foreign key.
  EXPECT_EQ(text("PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(text("PRAGMA foreign_key_check"), "");
  // No capture may have an added and merged count that differs from its receptions, nor a missing
  // digest. A capture is in whole or not at all.
  EXPECT_EQ(text("SELECT c.name FROM capture c WHERE c.frames_added + c.merged != "
                 "(SELECT count(*) FROM reception r WHERE r.capture = c.id) OR c.digest IS NULL"),
            "");
  // When asked, also gives the number of captures archived.
  if (captures) *captures = std::stoul(text("SELECT count(*) FROM capture"));
  sqlite3_close(db);
}

/// Captures of `passes` passes, each received by two stations (the second 1 s late, missing
/// some frames), `frames` frames of each kind a pass.
std::vector<std::string> TwoStations(
    const ArchiveToolTest& t, int passes, int frames,
    const std::function<void(const std::string&, const std::vector<std::uint8_t>&)>& put) {
  std::vector<std::string> names;
  for (int p = 0; p < passes; ++p) {
    // Each pass starts two hours after the one before and has its own seed.
    gen::GeneratorOptions o = gen::Counts(frames, frames, frames, frames, kStart + std::int64_t{p} * 7200);
    o.seed = static_cast<std::uint32_t>(p + 1);
    const std::vector<std::uint8_t> a = gen::GenerateCapture(o);
    char name[32];
    // Zero-padded numbers keep name order the same as pass order.
    std::snprintf(name, sizeof name, "a-%03d.kss", p);
    put(name, a);
    names.emplace_back(name);
    std::snprintf(name, sizeof name, "b-%03d.kss", p);
    // The second station's copy: 1 s late and missing every seventh telemetry frame.
    put(name, SeenFrom(a, 1, 7));
    names.emplace_back(name);
  }
  (void)t;
  return names;
}

TEST_F(ArchiveToolTest, KilledAddLeavesWholeCapturesAndAddingAgainCompletesIt) {
  std::vector<std::string> gsA, gsB;
  // Names starting with a are gs-a's captures; the rest are gs-b's.
  for (const std::string& n :
       TwoStations(*this, 30, 500, [this](const std::string&name, const auto&bytes) { Capture(name, bytes); }))
    (n[0] == 'a' ? gsA : gsB).push_back(n);
  // The archive made in one go, to compare with.
  std::vector<std::string> args{"add", "whole.db", "--station", "gs-a"};
  // 30 passes of 2000 frames each, added in two runs with no interruption.
  args.insert(args.end(), gsA.begin(), gsA.end());
  ASSERT_EQ(Run(args).exitCode, 0);
  args = {"add", "whole.db", "--station", "gs-b"};
  args.insert(args.end(), gsB.begin(), gsB.end());
  ASSERT_EQ(Run(args).exitCode, 0);
  ASSERT_EQ(Run({"export", "whole.db", "whole"}).exitCode, 0);

  args = {"add", "m.db", "--station", "gs-a"};
  args.insert(args.end(), gsA.begin(), gsA.end());
  ASSERT_EQ(Run(args).exitCode, 0);
  // gs-b's add killed once some of its captures are in.
  args = {"add", "m.db", "--station", "gs-b"};
  args.insert(args.end(), gsB.begin(), gsB.end());
  ToolRun run{TARVIK_ARCHIVE_PATH, args, dir_.path()};
  // Removed so the line count below counts only this run's output.
  fs::remove(dir_.path() / ".stdout");  // the add before left its lines there
  const pid_t pid = test::StartTool(run);
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits until five captures are reported, or 60 s at most, polling every 2 ms.
  while (Count(ReadFileBytes(dir_.path() / ".stdout"), "\n") < 5 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so the add stops at once, in whatever step it was.
  const ToolResult killed = test::FinishTool(pid, run);
  // A killed process reports exit code -1.
  EXPECT_EQ(killed.exitCode, -1);
  const std::size_t said = Count(killed.out, "\n");
  std::size_t captures = 0;
  ExpectSoundAndWhole(At("m.db"), &captures);
  // Each capture was in the archive before its line was printed. So there are at least gs-a's
  // captures plus the lines printed.
  EXPECT_GE(captures, gsA.size() + said);
  EXPECT_LT(captures, gsA.size() + gsB.size()) << "the add ended before it was killed";
  // Adding again: the captures archived are known, the rest is added.
  const ToolResult again = test::RunTool(ToolRun{TARVIK_ARCHIVE_PATH, args, dir_.path()});
  // The same command again: captures already in are found known, and the archive ends up the same
  // as one made in one go.
  EXPECT_EQ(again.exitCode, 0) << again.err;
  ExpectSoundAndWhole(At("m.db"));
  ASSERT_EQ(Run({"export", "m.db", "after"}).exitCode, 0);
  EXPECT_EQ(Exported("after"), Exported("whole"));
  EXPECT_EQ(Run({"passes", "m.db"}).out, Run({"passes", "whole.db"}).out);
}

TEST_F(ArchiveToolTest, TwoAddsAtOnceBothFinishNothingLostOrDoubled) {
  std::vector<std::string> gsA, gsB;
  for (const std::string& n :
       TwoStations(*this, 12, 300, [this](const std::string&name, const auto&bytes) { Capture(name, bytes); }))
    (n[0] == 'a' ? gsA : gsB).push_back(n);
  // 12 passes of 1200 frames each, per station.
  std::vector<std::string> argsA{"add", "m.db", "--station", "gs-a"}, argsB{"add", "m.db", "--station", "gs-b"};
  argsA.insert(argsA.end(), gsA.begin(), gsA.end());
  argsB.insert(argsB.end(), gsB.begin(), gsB.end());
  // Both start on an archive that does not exist yet.
  fs::create_directory(At("b"));
  ToolRun a{TARVIK_ARCHIVE_PATH, argsA, dir_.path()};
  // Only the captures' paths get ../; the archive's path is set separately below.
  for (std::string& arg : argsB)
    if (arg.ends_with(".kss")) arg.insert(0, "../");
  argsB[1] = "../m.db";
  ToolRun b{TARVIK_ARCHIVE_PATH, argsB, dir_.path() / "b"};
  // Both are started before either is waited for, so they run at the same time.
  const pid_t pa = test::StartTool(a), pb = test::StartTool(b);
  const ToolResult ra = test::FinishTool(pa, a), rb = test::FinishTool(pb, b);
  EXPECT_EQ(ra.exitCode, 0) << ra.err;
  EXPECT_EQ(rb.exitCode, 0) << rb.err;
  // Whatever the interleaving, the archive is sound and each capture whole.
  ExpectSoundAndWhole(At("m.db"));

  // One after another, for comparison.
  argsA[1] = "seq.db";
  // The same two adds on seq.db, one after the other, with the ../ removed.
  ASSERT_EQ(Run(argsA).exitCode, 0);
  for (std::string& arg : argsB)
    if (arg.starts_with("../")) arg = arg.substr(3);
  argsB[1] = "seq.db";
  ASSERT_EQ(Run(argsB).exitCode, 0);
  ASSERT_EQ(Run({"export", "m.db", "together"}).exitCode, 0);
  ASSERT_EQ(Run({"export", "seq.db", "sequential"}).exitCode, 0);
  // The exported frames and the passes must be the same whichever add ran first.
  EXPECT_EQ(Exported("together"), Exported("sequential"));
  EXPECT_EQ(Run({"passes", "m.db"}).out, Run({"passes", "seq.db"}).out);
}

TEST_F(ArchiveToolTest, FullDiskLeavesTheArchiveAsItWas) {
  // 200 frames, then 1600 a day later.
  Capture("first.kss", gen::GenerateCapture(gen::Counts(50, 50, 50, 50, kStart)));
  Capture("second.kss", gen::GenerateCapture(gen::Counts(400, 400, 400, 400, kStart + 86400)));
  ASSERT_EQ(Run({"add", "m.db", "--station", "gs-a", "first.kss"}).exitCode, 0);
  ASSERT_EQ(Run({"export", "m.db", "before"}).exitCode, 0);
  const std::string passes = Run({"passes", "m.db"}).out;
  ToolRun run{TARVIK_ARCHIVE_PATH, {"add", "m.db", "--station", "gs-a", "second.kss"}, dir_.path()};
  // Files the add writes may not grow beyond 96 KiB, and the expected message reads File too
  // large.
  run.fileSizeLimit = rlim_t{96} * 1024;  // the journal of the second capture is larger
  const ToolResult r = test::RunTool(run);
  EXPECT_EQ(r.exitCode, 1);
  // No line is printed for second.kss.
  EXPECT_EQ(r.out, "");
  // The first colon follows error and the second follows the archive's path, so this is the
  // message's prefix.
  EXPECT_EQ(r.err.substr(0, r.err.find(':', r.err.find(':') + 1)), "error: m.db");
  EXPECT_NE(r.err.find("no room left for the archive: File too large; second.kss was not archived"), std::string::npos)
      << r.err;
  // The failed add left the archive as before: sound, with the same export and the same passes.
  ExpectSoundAndWhole(At("m.db"));
  ASSERT_EQ(Run({"export", "m.db", "after"}).exitCode, 0);
  EXPECT_EQ(Exported("after"), Exported("before"));
  // Run again below without the limit, all 1600 frames are added. Nothing of the failed try was
  // counted as archived.
  EXPECT_EQ(Run({"passes", "m.db"}).out, passes);
  // With room again, it goes in.
  EXPECT_EQ(Run({"add", "m.db", "--station", "gs-a", "second.kss"}).out,
            "second.kss: 1600 frames added, 0 merged with other stations, 0 already archived\n");
}

TEST_F(ArchiveToolTest, ReadOnlyFileOrFolderIsQueriedNotWritten) {
  // Runs are made as this user, who owns none of the files.
  constexpr uid_t kNobody = 65534;
  Capture("pass.kss", gen::GenerateCapture(gen::Counts(5, 5, 5, 5, kStart)));
  Capture("more.kss", gen::GenerateCapture(gen::Counts(5, 5, 5, 5, kStart + 86400)));
  fs::create_directory(At("ro"));
  // Made by the test's own user, then made read-only in one of two ways.
  ASSERT_EQ(Run({"add", "ro/m.db", "--station", "gs-a", "pass.kss"}).exitCode, 0);
  // The owner's output, which the other user's must equal.
  const std::string passes = Run({"passes", "ro/m.db"}).out;
  const std::string series = Run({"series", "ro/m.db", "ADCS/Gyro Temp"}).out;
  const auto asNobody = [&](std::vector<std::string> args) {
    ToolRun run{TARVIK_ARCHIVE_PATH, std::move(args), dir_.path()};
    run.user = kNobody;
    return test::RunTool(run);
  };
  fs::create_directory(At("exports"));
  // Open to all, so the other user can write exports into it.
  fs::permissions(At("exports"), fs::perms::all);
  struct Trouble {
    std::string name;
    fs::perms file, folder;
    std::string why;
  };
  for (const Trouble& t : {Trouble{"read-only file", fs::perms(0444), fs::perms(0777),
                                   "error: ro/m.db: the archive cannot be written: Permission denied\n"},
                           Trouble{"read-only folder", fs::perms(0666), fs::perms(0555),
                                   "error: ro/m.db: the archive cannot be written: its folder ro takes no new files "
                                   "(for its journal): Permission denied\n"}}) {
    SCOPED_TRACE(t.name);
    // 0444 keeps the file from being written. 0555 on the folder keeps new files, such as a
    // journal, from being made in it.
    fs::permissions(At("ro/m.db"), t.file);
    fs::permissions(At("ro"), t.folder);
    const std::string before = ReadFileBytes(At("ro/m.db"));
    EXPECT_EQ(asNobody({"passes", "ro/m.db"}).out, passes);
    EXPECT_EQ(asNobody({"series", "ro/m.db", "ADCS/Gyro Temp"}).out, series);
    // Queries and exports still work.
    EXPECT_EQ(asNobody({"export", "ro/m.db", "exports/" + t.name}).exitCode, 0);
    const ToolResult add = asNobody({"add", "ro/m.db", "--station", "gs-b", "more.kss"});
    EXPECT_EQ(add.exitCode, 1);
    // The add fails, and its message says why: the file itself, or the folder that cannot take the
    // journal.
    EXPECT_EQ(add.err, t.why);
    EXPECT_EQ(ReadFileBytes(At("ro/m.db")), before);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(At("ro"))) left.push_back(e.path().filename());
    // Nothing is left in ro but the archive.
    EXPECT_EQ(left, std::vector<std::string>{"m.db"});
    // The folder is made writable again so the next case starts from the same state.
    fs::permissions(At("ro"), fs::perms(0777));
  }
}

}  // namespace
}  // namespace tarvik
