// The archive's table of cases on the SQLite engine, and what only a file can go through:
// files that are no archive, damaged or of a newer version, left untouched.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "archive/archive.h"
#include "archive/sqlite_archive.h"
#include "tests/archive/archive_cases.h"
#include "tests/support/temp_dir.h"

namespace tarvik::test {
namespace {

// Gives the engine's name and where it puts its archive: a file named mission.db in each case's
// temporary folder.
ArchiveEngine Sqlite() {
  return {"Sqlite", [](const TempDir& dir) { return dir / "mission.db"; }};
}

// Runs each shared archive case once with this engine, and ArchiveCaseName builds each test's name
// from that pair.
INSTANTIATE_TEST_SUITE_P(Engines, ArchiveCaseTest,
                         ::testing::Combine(::testing::ValuesIn(ArchiveCases()), ::testing::Values(Sqlite())),
                         ArchiveCaseName);

// ---- Files that are no archive, or none this program may use ------------------------------

void RunSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  // Opening creates the file when it is missing, which is how OtherDatabase gets a database of its
  // own.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

std::string MadeArchive(const TempDir& dir) {
  // Uses the same file name as the Sqlite engine.
  const std::string path = dir / "mission.db";
  // The returned archive is dropped at once, so the file is closed before its path is returned and
  // callers may rewrite its bytes.
  OpenArchive(path, ArchiveMode::Write);  // an empty archive
  return path;
}

// One kind of file the archive must refuse: how to make it, plus the fault and message the refusal
// must carry.
struct BadFile {
  std::string name;
  std::function<std::string(const TempDir&)> make;  // the file's path
  ArchiveFault fault;
  std::string message;  // what the error says after "<path>: "
};

const std::vector<BadFile>& BadFiles() {
  // Built on the first call and shared by both modes of BadFileTest. Each maker writes into the
  // folder it is given and returns the path to open.
  static const std::vector<BadFile> kFiles = {
      {"TextFile",
       [](const TempDir& d) {
         WriteFileBytes(d / "notes.txt", "pass of 1 March\n");
         return d / "notes.txt";
       },
       ArchiveFault::NotAnArchive, "not an archive of Tarvik Telemetry Decoder"},
      {"Capture",
       [](const TempDir& d) {
         // These are a capture's bytes, not a database. The explicit length covers the two leading
         // bytes, the 19 characters of the date and the closing byte.
         WriteFileBytes(d / "pass.kss", std::string("\xC0\x09"
                                                    "2026-03-01 10:00:00\xC0",
                                                    22));
         return d / "pass.kss";
       },
       ArchiveFault::NotAnArchive, "not an archive of Tarvik Telemetry Decoder"},
      {"OtherDatabase",
       [](const TempDir& d) {
         // A valid SQLite database with a table of its own but none of the archive's, so SQLite
         // opens it and the archive must still refuse it.
         RunSql(d / "other.db", "CREATE TABLE t(x); INSERT INTO t VALUES(1);");
         return d / "other.db";
       },
       ArchiveFault::NotAnArchive, "not an archive of Tarvik Telemetry Decoder"},
      {"NewerSchema",
       [](const TempDir& d) {
         const std::string p = MadeArchive(d);
         // The expected message reads version 2, so the archive takes its schema version from
         // user_version and refuses one above its own version 1.
         RunSql(p, "PRAGMA user_version = 2");
         return p;
       },
       ArchiveFault::NewerSchema,
       "the archive has schema version 2, newer than version 1 of this program: it needs a newer version of "
       "Tarvik Telemetry Decoder"},
      {"Damaged",
       [](const TempDir& d) {
         const std::string p = MadeArchive(d);
         // The whole file is read, changed in memory and written back, so its length stays the
         // same.
         std::string bytes = ReadFileBytes(p);
         // The pages after the first: the schema's tables, overwritten.
         for (std::size_t i = 8192; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
         WriteFileBytes(p, bytes);
         return p;
       },
       ArchiveFault::Damaged, "the archive is damaged"},
      {"CutShort",
       [](const TempDir& d) {
         const std::string p = MadeArchive(d);
         // 50 bytes is less than the 100-byte header of a SQLite file, and the expected message
         // gives that size.
         std::filesystem::resize_file(p, 50);
         return p;
       },
       ArchiveFault::Damaged, "the archive is damaged: it is cut short (50 bytes)"},
  };
  return kFiles;
}

// Each bad file is tried once for reading and once for writing. Both modes must refuse it and
// leave it as it was.
class BadFileTest : public ::testing::TestWithParam<std::tuple<BadFile, ArchiveMode>> {};

TEST_P(BadFileTest, RefusedUntouched) {
  const auto& [file, mode] = GetParam();
  TempDir dir;
  const std::string path = file.make(dir);
  // The bytes and the folder listing are taken before opening. They show afterwards that nothing
  // was written and no journal or other file was left beside it.
  const std::string before = ReadFileBytes(path);
  // Sorted, since directory_iterator gives no fixed order.
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> files = listing();
  try {
    // Opening may already throw, which skips the reads below.
    std::unique_ptr<Archive> a = OpenArchive(path, mode);
    // A damaged archive may open; its first read fails.
    a->Passes();
    a->TimeExtent();
    // Reached only when opening and both reads all succeeded.
    ADD_FAILURE() << "opened and read";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.fault(), file.fault);
    // Only the start of the message is compared: the path, a colon and space, then the expected
    // text. Whatever follows, such as SQLite's own words, is not checked.
    EXPECT_EQ(std::string(e.what()).substr(0, path.size() + 2 + file.message.size()), path + ": " + file.message);
  }
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(listing(), files);
}

INSTANTIATE_TEST_SUITE_P(Files, BadFileTest,
                         ::testing::Combine(::testing::ValuesIn(BadFiles()),
                                            ::testing::Values(ArchiveMode::Read, ArchiveMode::Write)),
                         [](const auto& param) {
                           // Gives names such as TextFile_Read or CutShort_Write.
                           return std::get<0>(param.param).name +
                                  (std::get<1>(param.param) == ArchiveMode::Read ? "_Read" : "_Write");
                         });

TEST(SqliteArchiveTest, AnEmptyFileBecomesAnArchiveOnlyForWriting) {
  TempDir dir;
  const std::string path = dir / "new.db";
  WriteFileBytes(path, "");
  // An empty file is refused for reading and must stay empty, with no schema written into it.
  EXPECT_THROW(OpenArchive(path, ArchiveMode::Read), ArchiveError);
  EXPECT_EQ(ReadFileBytes(path), "");
  // Opening it for writing gives it the schema. Read back, an archive with nothing in it has no
  // time extent.
  OpenArchive(path, ArchiveMode::Write);
  EXPECT_EQ(OpenArchive(path, ArchiveMode::Read)->TimeExtent(), std::nullopt);
}

TEST(SqliteArchiveTest, AtRestOneFile) {
  // Once the last program has closed it, the archive is one file: no journal beside it.
  TempDir dir;
  const std::string path = MadeArchive(dir);
  // The archive is a temporary, destroyed at the end of this statement, so the file is closed
  // before the folder is listed.
  OpenArchive(path, ArchiveMode::Read)->Passes();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  // Only the archive is left: no journal and no other file beside it.
  EXPECT_EQ(names, std::vector<std::string>{"mission.db"});
}

}  // namespace
}  // namespace tarvik::test
