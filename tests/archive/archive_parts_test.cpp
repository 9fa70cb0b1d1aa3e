// The engine-neutral parts of the archive: the merge decision, the slot summaries' encoding, the
// runs that make passes, and server locations shown without their secrets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "archive/capture_add.h"
#include "archive/merge_rules.h"
#include "archive/server_location.h"
#include "archive/summaries.h"
#include "decode/text_forms.h"

namespace tarvik {
namespace {

struct MergeRuleCase {
  std::string name;
  std::int64_t time;
  std::int64_t window;
  std::vector<MergeCandidate> candidates;
  MergeDecision decision;
};

TEST(MergeRulesTest, Decisions) {
  const std::vector<MergeRuleCase> cases = {
      {"nothing archived", 100, 60, {}, {MergeOutcome::New, 0}},
      {"the same reception", 100, 60, {{7, 99, 100, true, true}}, {MergeOutcome::AlreadyArchived, 7}},
      {"the same reception, even outside the window",
       100,
       0,
       {{7, 40, 100, true, true}},
       {MergeOutcome::AlreadyArchived, 7}},
      {"the station has another reception of it", 100, 60, {{7, 99, 99, true, false}}, {MergeOutcome::New, 0}},
      {"within the window", 100, 60, {{7, 40, 40, false, false}}, {MergeOutcome::Merge, 7}},
      {"just outside, before", 100, 60, {{7, 39, 39, false, false}}, {MergeOutcome::New, 0}},
      {"just outside, after", 100, 60, {{7, 161, 161, false, false}}, {MergeOutcome::New, 0}},
      {"a later reception outside", 100, 60, {{7, 50, 161, false, false}}, {MergeOutcome::New, 0}},
      {"the closest", 100, 60, {{7, 70, 70, false, false}, {8, 110, 110, false, false}}, {MergeOutcome::Merge, 8}},
      {"a tie: the earlier",
       100,
       60,
       {{8, 110, 110, false, false}, {7, 90, 90, false, false}},
       {MergeOutcome::Merge, 7}},
      {"a tie in time: the lower id",
       100,
       60,
       {{9, 90, 90, false, false}, {7, 90, 90, false, false}},
       {MergeOutcome::Merge, 7}},
      {"the closest has the station",
       100,
       60,
       {{7, 100, 100, true, false}, {8, 130, 130, false, false}},
       {MergeOutcome::Merge, 8}},
      {"window 0", 100, 0, {{7, 100, 100, false, false}, {8, 101, 101, false, false}}, {MergeOutcome::Merge, 7}},
  };
  for (const MergeRuleCase& c : cases) EXPECT_EQ(DecideMerge(c.time, c.window, c.candidates), c.decision) << c.name;
}

TEST(SummariesTest, EncodedAndReadBack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<ValueSummary> values{{-1.5, 2.25, 7, 0}, {0, 0, 0, 3}, {-0.0, 1e300, -1e-300, 4000000000u}};
  const std::string encoded = EncodeSummaries(values);
  ASSERT_EQ(encoded.size(), 3u * 28);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::optional<ValueSummary> v = DecodeSummary(bytes, i);
    ASSERT_TRUE(v);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v->min), std::bit_cast<std::uint64_t>(values[i].min));
    EXPECT_EQ(v->max, values[i].max);
    EXPECT_EQ(v->sum, values[i].sum);
    EXPECT_EQ(v->nans, values[i].nans);
  }
  EXPECT_FALSE(DecodeSummary(bytes, 3));
  EXPECT_FALSE(DecodeSummary(bytes.first(83), 2));
  // Little-endian, whatever the machine: 1.0 is 00 00 00 00 00 00 F0 3F.
  const std::string one = EncodeSummaries(std::vector<ValueSummary>{{1.0, 0, 0, 1}});
  EXPECT_EQ(one.substr(0, 8), std::string("\0\0\0\0\0\0\xF0\x3F", 8));
  EXPECT_EQ(one.substr(24, 4), std::string("\x01\0\0\0", 4));

  // NaN values are counted apart; min, max and sum take the numbers.
  ValueSummary s;
  std::size_t numbers = 0;
  for (double v : {nan, 3.0, -2.0, nan, 10.0}) {
    AddValue(s, numbers, v);
    if (!std::isnan(v)) ++numbers;
  }
  EXPECT_EQ(s.min, -2.0);
  EXPECT_EQ(s.max, 10.0);
  EXPECT_EQ(s.sum, 11.0);
  EXPECT_EQ(s.nans, 2u);
}

TEST(SummariesTest, RunsMakePasses) {
  RunBuilder eps(FrameType::EpsType0);
  for (std::int64_t t : {0, 10, 610, 1211, 1300}) eps.Add(t);
  const std::vector<FrameRun> epsRuns = eps.Take();
  ASSERT_EQ(epsRuns.size(), 2u);
  EXPECT_EQ(epsRuns[0], (FrameRun{0, 610, {3, 0, 0, 0}}));
  EXPECT_EQ(epsRuns[1], (FrameRun{1211, 1300, {2, 0, 0, 0}}));
  RunBuilder adcs(FrameType::Adcs);
  for (std::int64_t t : {900, 2000, 2600, 5000}) adcs.Add(t);
  std::vector<FrameRun> all = epsRuns;
  for (const FrameRun& r : adcs.Take()) all.push_back(r);
  // 900 lies between the two EPS runs and joins them; 2000 lies within 700 of 1300, which is too far.
  EXPECT_EQ(MergeRuns(all),
            (std::vector<FrameRun>{{0, 1300, {5, 0, 0, 1}}, {2000, 2600, {0, 0, 0, 2}}, {5000, 5000, {0, 0, 0, 1}}}));
}

// ---- Server locations ----------------------------------------------------------------------

struct LocationCase {
  std::string location;
  std::string shown;                 // ShownLocation
  std::vector<std::string> secrets;  // none of them in `shown`
  std::string database;              // ServerDatabaseName
};

TEST(ServerLocationTest, ShownWithoutSecrets) {
  const std::vector<LocationCase> cases = {
      {"mission.db", "mission.db", {}, ""},
      {"/data/postgresql://x.db", "/data/postgresql://x.db", {}, ""},
      {"postgresql://db.example/mission", "postgresql://db.example/mission", {}, "mission"},
      {"postgres://gs@db.example:5433/mission?sslmode=require",
       "postgres://gs@db.example:5433/mission?sslmode=require",
       {},
       "mission"},
      {"postgresql://gs:s3cret@db.example/mission", "postgresql://gs@db.example/mission", {"s3cret"}, "mission"},
      {"postgresql://gs:p%40ss%2Fw@db.example/mission",
       "postgresql://gs@db.example/mission",
       {"p%40ss%2Fw", "p@ss/w"},
       "mission"},
      {"postgresql://:onlypw@db.example/m", "postgresql://@db.example/m", {"onlypw"}, "m"},
      {"postgresql:///mission?host=/tmp/pg&password=hunter2&user=gs",
       "postgresql:///mission?host=/tmp/pg&user=gs",
       {"hunter2"},
       "mission"},
      {"postgresql:///m?pass%77ord=enc0ded&sslpassword=keypass&sslmode=verify-full",
       "postgresql:///m?sslmode=verify-full",
       {"enc0ded", "keypass"},
       "m"},
      {"postgresql://a:b@h1:5432,h2/m?password=c", "postgresql://a@h1:5432,h2/m", {"b", "c"}, "m"},
      {"postgresql://h/db?dbname=other%20db", "postgresql://h/db?dbname=other%20db", {}, "other db"},
      {"postgresql://", "postgresql://", {}, ""},
  };
  for (const LocationCase& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(IsServerLocation(c.location), c.location.starts_with("postgres"));
    EXPECT_EQ(ShownLocation(c.location), c.shown);
    EXPECT_EQ(ServerDatabaseName(c.location), c.database);
    std::vector<std::string> secrets = LocationSecrets(c.location);
    std::vector<std::string> want = c.secrets;
    std::sort(secrets.begin(), secrets.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(secrets, want);
    const std::string message = "could not connect with " + c.location + " (" + c.location + ")";
    const std::string clean = WithoutSecrets(message, LocationSecrets(c.location));
    for (const std::string& s : c.secrets) {
      EXPECT_EQ(c.shown.find(s), std::string::npos);
      EXPECT_EQ(clean.find(s), std::string::npos);
    }
  }
}

TEST(ServerLocationTest, PassNamesOfServerArchives) {
  constexpr std::int64_t kStart = 1772360100;  // 2026-03-01 10:15:00
  EXPECT_EQ(ArchivedPassName("postgresql://gs:pw@db.example/mission?sslmode=require", kStart),
            "mission-20260301-101500.kss");
  EXPECT_EQ(ArchivedPassName("postgresql:///?host=/tmp/pg", kStart), "archive-20260301-101500.kss");
  EXPECT_EQ(ArchivedPassName("/data/mission.db", kStart), "/data/mission-20260301-101500.kss");
}

}  // namespace
}  // namespace tarvik
