// The archive's table of cases on the PostgreSQL engine (each case in a new database of the test
// cluster), and what only a server archive has: its SQL files, the view for dashboards, and a
// live session whose server stops and starts again.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "archive/postgres_archive.h"
#include "archive/summaries.h"
#include "decode/capture_reader.h"
#include "decode/limits.h"
#include "decode/parameters.h"
#include "decode/telemetry_store.h"
#include "decode/utc_time.h"
#include "tests/archive/archive_cases.h"
#include "tests/archive/pg_cluster.h"
#include "tests/support/temp_dir.h"
#include "tools/capture_generator.h"

namespace tarvik::test {
namespace {

ArchiveEngine Postgres() {
  return {"Postgres", [](const TempDir&) { return PgCluster::Shared().Uri(PgCluster::Shared().NewDatabase()); }};
}

INSTANTIATE_TEST_SUITE_P(Engines, ArchiveCaseTest,
                         ::testing::Combine(::testing::ValuesIn(ArchiveCases()), ::testing::Values(Postgres())),
                         ArchiveCaseName);

constexpr std::int64_t kBase = 1772359200;  // 2026-03-01 10:00:00 UTC

// The telemetry frames of a generated capture, each with its reception time.
struct Received {
  FrameType kind;
  std::vector<std::uint8_t> bytes;
  std::string rxText;
};

std::vector<Received> FramesOf(int each, std::int64_t start, std::uint32_t seed) {
  gen::GeneratorOptions o = gen::Counts(each, each, each, each, start);
  o.seed = seed;
  const std::vector<std::uint8_t> capture = gen::GenerateCapture(o);
  std::vector<Received> out;
  auto store = std::make_unique<TelemetryStore>();
  CaptureReader reader(*store);
  reader.setFrameHook([&](const TelemetryFrame& f) {
    out.push_back(
        {f.kind.type, std::vector<std::uint8_t>(f.bytes.begin(), f.bytes.end()), std::string(f.rxTime.view())});
  });
  reader.BeginCapture("generated");
  reader.Feed(capture);
  reader.EndCapture();
  return out;
}

CaptureRecord Record(const std::string& name, std::size_t frames) {
  CaptureRecord r;
  r.name = name;
  for (std::size_t i = 0; i < name.size() && i < r.digest.size(); ++i) r.digest[i] = static_cast<std::uint8_t>(name[i]);
  r.telemetryFrames = frames;
  return r;
}

TEST(PgArchiveFiles, TheParameterFileIsTheDecodersTable) {
  const std::string file = ReadFileBytes(TARVIK_SOURCE_DIR "/sql/archive-parameters.sql");
  if (file != ParameterTableSql()) {
    WriteFileBytes(std::string(TARVIK_BINARY_DIR) + "/archive-parameters.sql", ParameterTableSql());
    ADD_FAILURE() << "sql/archive-parameters.sql is not the decoder's table: copy " TARVIK_BINARY_DIR
                     "/archive-parameters.sql over it";
  }
}

// Every value the view decodes in SQL is the decoder's, for every parameter of every kind
// (floats that are NaN, infinite, negative or subnormal among them).
TEST(PgArchiveView, ParameterValuesAreTheDecodersValues) {
  PgCluster& cluster = PgCluster::Shared();
  const std::string db = cluster.NewDatabase();
  std::vector<Received> frames = FramesOf(6, kBase, 7);
  // ADCS frames whose floats are special.
  const std::vector<std::uint32_t> specials{0x7FC00000u, 0x7F800000u, 0xFF800000u, 0x80000000u,
                                            0x00000001u, 0x807FFFFFu, 0x3F800001u, 0xC2F6E979u};
  std::int64_t t = kBase + 3600;
  for (std::uint32_t bits : specials) {
    Received r =
        *std::find_if(frames.begin(), frames.end(), [](const Received& x) { return x.kind == FrameType::Adcs; });
    for (int p = KindOf(FrameType::Adcs).firstParameter; p < kParameterCount; ++p) {
      if (Parameter(p).reader != ReaderKind::F32) continue;
      const auto at = static_cast<std::size_t>(Parameter(p).position - 1);
      for (std::size_t k = 0; k < 4; ++k) r.bytes[at + k] = static_cast<std::uint8_t>(bits >> (24 - 8 * k));
    }
    r.rxText = UtcText(t++);
    frames.push_back(r);
  }
  {
    std::unique_ptr<Archive> a = OpenArchive(cluster.Uri(db), ArchiveMode::Write);
    std::unique_ptr<CaptureWriter> w = a->BeginCapture({"gs-a", 60});
    for (const Received& r : frames) w->Add({r.kind, r.bytes, r.rxText});
    ASSERT_TRUE(w->Commit(Record("view", frames.size())).has_value());
  }
  // The view's rows in the order of the frames' times and the parameters.
  const std::vector<std::string> rows = cluster.Sql(
      db,
      "SELECT extract(epoch FROM v.time)::bigint, v.station, v.table_name, v.caption, "
      "CASE WHEN v.value = 'NaN' THEN 'NaN' ELSE v.value::text END, p.id "
      "FROM tarvik.parameter_values v JOIN tarvik.parameter p ON p.table_name = v.table_name AND p.caption = v.caption "
      "ORDER BY 1, p.id");
  std::vector<std::string> expected;
  std::vector<const Received*> sorted;
  sorted.reserve(frames.size());
  for (const Received& r : frames) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Received* a, const Received* b) {
    return *UtcSecondsOfText(a->rxText) < *UtcSecondsOfText(b->rxText);
  });
  // Frames of one second: their rows in the parameters' order within the second.
  std::map<std::int64_t, std::vector<std::string>> bySecond;
  for (const Received* r : sorted) {
    const FrameKind& k = KindOf(r->kind);
    for (int p = k.firstParameter; p < k.firstParameter + k.valueCount; ++p) {
      const double v = ParameterValueInFrame(p, r->bytes);
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", v);
      std::string value = std::isnan(v) ? "NaN" : std::isinf(v) ? (v > 0 ? "Infinity" : "-Infinity") : text;
      bySecond[*UtcSecondsOfText(r->rxText)].push_back(std::to_string(p) + "|" + value);
    }
  }
  std::size_t valueCount = 0;
  for (const auto& [second, texts] : bySecond) valueCount += texts.size();
  ASSERT_EQ(rows.size(), valueCount);
  // Compared as numbers: the texts of the two sides may differ in their digits only.
  std::map<std::int64_t, std::vector<std::string>> got;
  for (const std::string& row : rows) {
    const std::size_t bar = row.find('|');
    const std::int64_t second = std::stoll(row.substr(0, bar));
    const std::size_t last = row.rfind('|');
    const std::size_t valueBar = row.rfind('|', last - 1);
    EXPECT_NE(row.find("|gs-a|"), std::string::npos) << row;
    got[second].push_back(row.substr(last + 1) + "|" + row.substr(valueBar + 1, last - valueBar - 1));
  }
  std::size_t compared = 0;
  for (auto& [second, values] : bySecond) {
    std::vector<std::string>& mine = got[second];
    std::sort(values.begin(), values.end());
    std::sort(mine.begin(), mine.end());
    ASSERT_EQ(mine.size(), values.size()) << UtcText(second);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::string want = values[i].substr(values[i].find('|') + 1);
      const std::string have = mine[i].substr(mine[i].find('|') + 1);
      ASSERT_EQ(mine[i].substr(0, mine[i].find('|')), values[i].substr(0, values[i].find('|')));
      if (want == "NaN" || want.find("Infinity") != std::string::npos) {
        EXPECT_EQ(have, want) << "parameter " << values[i];
      } else {
        EXPECT_EQ(std::strtod(have.c_str(), nullptr), std::strtod(want.c_str(), nullptr)) << "parameter " << values[i];
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, rows.size());
}

// A read ends its transaction on the server at once (a connection left idle in a transaction
// would hold back the server's clean-up of old rows), and the next read sees what was committed
// in between.
TEST(PgArchiveReads, EndTheirTransactionAndSeeLaterCommits) {
  PgCluster& cluster = PgCluster::Shared();
  const std::string db = cluster.NewDatabase();
  std::unique_ptr<Archive> writer = OpenArchive(cluster.Uri(db), ArchiveMode::Write);
  std::unique_ptr<LiveWriter> live = writer->BeginLive({"gs-a", 60}, "/data/live.kss");
  const auto archive = [&](std::int64_t start) {
    for (const Received& f : FramesOf(5, start, 7)) live->Add({f.kind, f.bytes, f.rxText});
    live->Flush();
  };
  archive(kBase);
  std::unique_ptr<Archive> reader =
      OpenArchive(cluster.Uri(db, "tarvik_test", "application_name=reader"), ArchiveMode::Read);
  const auto readerState = [&] {
    for (int i = 0; i < 250; ++i) {
      const std::vector<std::string> rows =
          cluster.Sql(db, "SELECT state FROM pg_stat_activity WHERE application_name = 'reader'");
      if (rows.size() == 1 && rows[0] == "idle") return rows[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::vector<std::string> rows =
        cluster.Sql(db, "SELECT state FROM pg_stat_activity WHERE application_name = 'reader'");
    return rows.empty() ? std::string("no connection") : rows[0];
  };
  EXPECT_EQ(reader->Passes().size(), 1u);
  EXPECT_EQ(readerState(), "idle");
  archive(kBase + std::int64_t{3} * 3600);
  EXPECT_EQ(reader->Passes().size(), 2u);
  std::size_t frames = 0;
  reader->ForEachFrame({}, [&](const ArchivedFrame&) { ++frames; });
  EXPECT_EQ(frames, 40u);
  EXPECT_EQ(readerState(), "idle");
}

// A live session whose server stops: Flush fails and keeps every frame; frames keep coming;
// once the server is back, the next Flush archives them all.
TEST(PgArchiveLive, FlushFailsWhileTheServerIsDownAndLosesNothing) {
  std::unique_ptr<PgCluster> cluster = PgCluster::Own();
  const std::string db = cluster->NewDatabase();
  std::unique_ptr<Archive> a = OpenArchive(cluster->Uri(db), ArchiveMode::Write);
  std::unique_ptr<LiveWriter> live = a->BeginLive({"gs-a", 60}, "/data/live.kss");
  const std::vector<Received> frames = FramesOf(10, kBase, 3);
  std::size_t at = 0;
  const auto addSome = [&](std::size_t n) {
    for (std::size_t i = 0; i < n && at < frames.size(); ++i, ++at)
      live->Add({frames[at].kind, frames[at].bytes, frames[at].rxText});
  };
  addSome(10);
  EXPECT_EQ(live->Flush().added, 10u);
  addSome(10);
  cluster->Halt();
  try {
    live->Flush();
    ADD_FAILURE() << "a flush with the server stopped";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.fault(), ArchiveFault::Io);
    EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    EXPECT_TRUE(std::string(e.what()).starts_with(cluster->Uri(db) + ": ")) << e.what();
  }
  addSome(10);
  EXPECT_THROW(live->Flush(), ArchiveError);  // still down
  addSome(10);
  cluster->Resume();
  EXPECT_EQ(live->Flush().added, 30u);
  EXPECT_EQ(live->Flush(), AddCounts{});
  std::size_t archived = 0;
  a->ForEachFrame({}, [&](const ArchivedFrame&) { ++archived; });
  EXPECT_EQ(archived, 40u);
  // Queries of an archive whose server restarted connect again, too.
  cluster->Halt();
  EXPECT_THROW(a->Passes(), ArchiveError);
  cluster->Resume();
  EXPECT_EQ(a->Passes().size(), 1u);
}

}  // namespace
}  // namespace tarvik::test
