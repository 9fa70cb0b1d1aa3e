// tarvik-archive on archives of the test cluster, run as a process: the roles of
// sql/archive-setup.sql, passwords that never show, servers that cannot be reached, four
// stations adding at once beside the same captures added one after another (on both engines),
// and a server stopped in the middle of an add.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/archive/pg_cluster.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;

std::size_t Lines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The four CSV files of an export as one text.
std::string Exported(const std::string& folder) {
  std::string all;
  for (const char* f : {"eps-type-0.csv", "eps-type-1.csv", "camera.csv", "adcs.csv"})
    all += std::string(f) + "\n" + ReadFileBytes(folder + "/" + f);
  return all;
}

class PgToolTest : public ::testing::Test {
 protected:
  PgToolTest() : cluster_(PgCluster::Shared()) { fs::permissions(dir_.path(), fs::perms::all, fs::perm_options::add); }

  ToolResult Run(std::vector<std::string> args, std::vector<std::string> env = {}, const std::string& sub = "") const {
    const fs::path where = sub.empty() ? dir_.path() : dir_.path() / sub;
    fs::create_directories(where);
    return RunTool(ToolRun{TARVIK_ARCHIVE_PATH, std::move(args), where, std::move(env)});
  }

  // Runs sql/archive-setup.sql in a new database; its name.
  std::string SetUpArchive() { return cluster_.NewArchive(); }

  // The captures of a generated mission: gs-a/ and gs-b/ of tarvik-mkmission, and gs-c/ and
  // gs-d/, stations that receive exactly what gs-a and gs-b do (the same bytes and one FEND
  // more, so that they are captures of their own).
  std::map<std::string, std::vector<std::string>> Mission(int frames, int days) const {
    const std::string folder = dir_ / "mission";
    const ToolResult made = RunTool(
        ToolRun{TARVIK_MKMISSION_PATH,
                {"-o", folder, "--frames", std::to_string(frames), "--days", std::to_string(days), "--seed", "11"},
                dir_.path()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    std::map<std::string, std::vector<std::string>> captures;
    for (const auto& [from, to] : {std::pair{"gs-a", "gs-c"}, std::pair{"gs-b", "gs-d"}}) {
      fs::create_directories(folder + "/" + to);
      for (const auto& e : fs::directory_iterator(folder + "/" + from)) {
        captures[from].push_back(e.path().string());
        const std::string copy = folder + "/" + to + "/" + e.path().filename().string();
        WriteFileBytes(copy, ReadFileBytes(e.path()) + "\xC0");
        captures[to].push_back(copy);
      }
    }
    for (auto& [station, list] : captures) std::sort(list.begin(), list.end());
    return captures;
  }

  // What the archive holds, as tarvik-archive shows it: passes, two series, the export.
  std::string Contents(const std::string& archive, const std::string& name, const std::string& station = "gs-b") const {
    std::string all;
    ToolResult r = Run({"passes", archive, "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    all += r.out;
    r = Run({"series", archive, "EPS Type 0/Battery Volt", "EPS Type 0/Temp #0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    all += r.out;
    r = Run({"series", archive, "ADCS/Gyro Temp", "--buckets", "97", "--station", station});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    all += r.out;
    r = Run({"series", archive, "Camera/Vcc", "--buckets", "1000"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    all += r.out;
    r = Run({"export", archive, dir_ / ("export-" + name)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return all + Exported(dir_ / ("export-" + name));
  }

  PgCluster& cluster_;
  TempDir dir_;
};

// ---- Roles ---------------------------------------------------------------------------------

TEST_F(PgToolTest, TheRolesOfTheSetupFile) {
  const std::string db = SetUpArchive();
  const std::string suffix = std::to_string(::getpid());
  const std::string writer = "station_" + suffix, reader = "dashboard_" + suffix;
  cluster_.Sql("postgres", "CREATE ROLE " + writer + " LOGIN IN ROLE tarvik_writer; CREATE ROLE " + reader +
                               " LOGIN IN ROLE tarvik_reader");
  const std::map<std::string, std::vector<std::string>> mission = Mission(3000, 1);
  std::vector<std::string> add{"add", cluster_.Uri(db, writer), "--station", "gs-a"};
  add.insert(add.end(), mission.at("gs-a").begin(), mission.at("gs-a").end());
  ToolResult r = Run(add);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lines(r.out), mission.at("gs-a").size());

  // The reader sees what the writer and the owner see.
  const std::string asReader = Contents(cluster_.Uri(db, reader), "reader", "gs-a");
  EXPECT_EQ(asReader, Contents(cluster_.Uri(db), "owner", "gs-a"));
  EXPECT_NE(asReader.find("gs-a"), std::string::npos);
  // ... and may add nothing.
  add[1] = cluster_.Uri(db, reader);
  add[3] = "gs-b";
  r = Run(add);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: " + cluster_.Uri(db, reader) + ": permission denied: the role \"" + reader +
                       "\" may only read this archive (a writer needs the grants of tarvik_writer)\n");
  EXPECT_EQ(cluster_.Sql(db, "SELECT count(*) FROM tarvik.station"), std::vector<std::string>{"1"});
  // Neither role may take anything away or change the schema.
  for (const std::string& role : {writer, reader}) {
    EXPECT_NE(RunCommand({Psql(), "-X", "-q", "-h", cluster_.socketDir(), "-U", role, "-d", db, "-c",
                          "DELETE FROM tarvik.frame"},
                         CommandOutput::Quiet)
                  .exitCode,
              0)
        << role;
  }
  // A writer cannot make an archive where the owner has made none.
  const std::string empty = cluster_.NewDatabase();
  add[1] = cluster_.Uri(empty, writer);
  r = Run(add);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "error: " + cluster_.Uri(empty, writer) +
                       ": permission denied to make the archive in this database (an administrator makes it with "
                       "sql/archive-setup.sql)\n");
  r = Run({"passes", cluster_.Uri(empty, reader)});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "error: " + cluster_.Uri(empty, reader) + ": no archive in this database (it has no schema \"tarvik\")\n");
}

// ---- Passwords ----------------------------------------------------------------------------

TEST_F(PgToolTest, PasswordsNeverShow) {
  const std::string db = SetUpArchive();
  const std::string user = "pw_" + std::to_string(::getpid());
  const std::string secret = "Sekr1t" + std::to_string(::getpid()), wrong = "Wr0ng" + std::to_string(::getpid());
  cluster_.Sql("postgres",
               "CREATE ROLE " + user + " LOGIN PASSWORD '" + secret + "' IN ROLE tarvik_password_users, tarvik_writer");
  const std::map<std::string, std::vector<std::string>> mission = Mission(2000, 1);
  const std::string capture = mission.at("gs-a").front();
  const std::string host = "host=" + cluster_.socketDir();
  const std::string shown = "postgresql:///" + db + "?" + host + "&user=" + user;
  struct Try {
    std::string uri;
    std::vector<std::string> env;
    bool works;
  };
  const std::string passfile = dir_ / "pgpass";
  WriteFileBytes(passfile, "*:*:*:" + user + ":" + secret + "\n");
  fs::permissions(passfile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  const std::vector<Try> tries = {
      {"postgresql://" + user + ":" + secret + "@/" + db + "?" + host, {}, true},
      {shown + "&password=" + secret, {}, true},
      {shown, {"PGPASSFILE=" + passfile}, true},
      {"postgresql://" + user + ":" + wrong + "@/" + db + "?" + host, {}, false},
      {shown + "&password=" + wrong, {}, false},
      {shown, {"PGPASSFILE=/nonexistent"}, false},
      // A password libpq cannot even read (a bad escape): its text stays out of the message.
      {"postgresql://" + user + ":%zz" + secret + "@/" + db + "?" + host, {}, false},
  };
  for (const Try& t : tries) {
    SCOPED_TRACE(t.uri);
    std::vector<ToolResult> results{Run({"add", t.uri, "--station", "gs-a", "--json", capture}, t.env),
                                    Run({"passes", t.uri}, t.env), Run({"series", t.uri, "ADCS/Gyro Temp"}, t.env),
                                    Run({"export", t.uri, dir_ / "out"}, t.env)};
    for (const ToolResult& r : results) {
      for (const std::string& s : {secret, wrong}) {
        EXPECT_EQ(r.out.find(s), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(s), std::string::npos) << r.err;
      }
      if (t.works) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_TRUE(r.err.starts_with("error: postgresql://")) << r.err;
      }
    }
    if (t.works) {
      EXPECT_NE(results[0].out.find("\"archive\": \"postgresql://"), std::string::npos) << results[0].out;
    } else if (t.env.empty() && t.uri.find("%zz") == std::string::npos) {
      EXPECT_NE(results[1].err.find("password authentication failed for user \"" + user + "\""), std::string::npos)
          << results[1].err;
    }
  }
}

// ---- Servers that cannot be reached ---------------------------------------------------------

TEST_F(PgToolTest, UnreachableServersFailInOneLineSoon) {
  // A loopback port that takes connections but never answers: the connect timeout ends it.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  socklen_t length = sizeof a;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &length);
  const std::string port = std::to_string(ntohs(a.sin_port));
  // A loopback port where nothing listens.
  const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in b{};
  b.sin_family = AF_INET;
  b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&b), sizeof b), 0);
  length = sizeof b;
  ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&b), &length), 0);
  const std::string closedPort = std::to_string(ntohs(b.sin_port));
  ::close(closed);

  struct Case {
    std::string uri;
    std::string says;
    double atMostSeconds;
  };
  const std::vector<Case> cases = {
      {"postgresql://127.0.0.1:" + port + "/mission?connect_timeout=2", "timeout expired", 8},
      {"postgresql://127.0.0.1:" + closedPort + "/mission", "Connection refused", 4},
      {"postgresql:///mission?host=" + (dir_ / "no-such-folder"), "No such file or directory", 4},
      {"postgresql:///no_such_database?host=" + cluster_.socketDir() + "&user=tarvik_test",
       "database \"no_such_database\" does not exist", 4},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"passes", c.uri},
          std::vector<std::string>{"add", c.uri, "--station", "gs-a", dir_ / "no-capture.kss"}}) {
      const auto start = std::chrono::steady_clock::now();
      const ToolResult r = Run(args);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      SCOPED_TRACE(args[0] + " " + c.uri);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(Lines(r.err), 1u) << r.err;
      EXPECT_TRUE(r.err.starts_with("error: " + c.uri + ": cannot connect to the server: ")) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_LT(seconds, c.atMostSeconds);
    }
  }
  ::close(silent);
}

// ---- Stations at once ------------------------------------------------------------------------

// Four stations add their captures of the same passes at the same moment. The archive is the one
// that adding the captures one after another, in the order of their commits, gives: on the
// server and in a SQLite file alike, byte for byte.
TEST_F(PgToolTest, FourStationsAtOnceAsOneAfterAnother) {
  const std::map<std::string, std::vector<std::string>> mission = Mission(12000, 2);
  const std::string togetherDb = cluster_.NewDatabase(), oneByOneDb = cluster_.NewDatabase();
  const std::string together = cluster_.Uri(togetherDb), oneByOne = cluster_.Uri(oneByOneDb);
  std::vector<std::pair<pid_t, ToolRun>> runs;
  for (const auto& [station, captures] : mission) {
    std::vector<std::string> args{"add", together, "--station", station};
    args.insert(args.end(), captures.begin(), captures.end());
    fs::create_directories(dir_.path() / station);
    ToolRun run{TARVIK_ARCHIVE_PATH, args, dir_.path() / station};
    runs.emplace_back(StartTool(run), run);
  }
  std::size_t merged = 0;
  for (auto& [pid, run] : runs) {
    const ToolResult r = FinishTool(pid, run);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (std::size_t at = r.out.find(" added, "); at != std::string::npos; at = r.out.find(" added, ", at + 1))
      merged += std::stoul(r.out.substr(at + 8));
  }
  EXPECT_GT(merged, 0u);
  // The captures in the order of their commits, added one after another (a run of one station's
  // captures by one add: it adds them in that order).
  const std::vector<std::string> order =
      cluster_.Sql(togetherDb,
                   "SELECT s.name || '|' || convert_from(c.name, 'UTF8') FROM tarvik.capture c "
                   "JOIN tarvik.station s ON s.id = c.station ORDER BY c.archived");
  std::size_t total = 0;
  for (const auto& [station, captures] : mission) total += captures.size();
  ASSERT_EQ(order.size(), total);
  const std::string file = dir_ / "one-by-one.db";
  for (std::size_t i = 0; i < order.size();) {
    const std::string station = order[i].substr(0, order[i].find('|'));
    std::vector<std::string> args{"add", "", "--station", station};
    for (; i < order.size() && order[i].starts_with(station + "|"); ++i)
      args.push_back(order[i].substr(station.size() + 1));
    for (const std::string& archive : {oneByOne, file}) {
      args[1] = archive;
      const ToolResult r = Run(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
  }
  const std::string a = Contents(together, "together"), b = Contents(oneByOne, "one-by-one"),
                    c = Contents(file, "file");
  EXPECT_GT(Lines(a), 12000u);
  EXPECT_TRUE(a == b) << "four at once differ from one after another";
  EXPECT_TRUE(a == c) << "the server differs from the file";
  // Each frame once, each reception once.
  const auto counts = [&](const std::string& db) {
    return cluster_.Sql(db,
                        "SELECT (SELECT count(*) FROM tarvik.frame), (SELECT count(*) FROM tarvik.reception), "
                        "(SELECT count(*) FROM tarvik.frame f WHERE NOT EXISTS "
                        "(SELECT 1 FROM tarvik.reception r WHERE r.frame = f.id))");
  };
  EXPECT_EQ(counts(togetherDb), counts(oneByOneDb));
  EXPECT_EQ(counts(togetherDb).at(0).substr(counts(togetherDb).at(0).rfind('|')), "|0");
}

// ---- A server stopped during an add ---------------------------------------------------------

TEST_F(PgToolTest, ServerStoppedDuringAnAdd) {
  std::unique_ptr<PgCluster> own = PgCluster::Own();
  const std::string db = own->NewDatabase();
  const std::string uri = own->Uri(db);
  const std::map<std::string, std::vector<std::string>> mission = Mission(150000, 15);
  const std::vector<std::string>& captures = mission.at("gs-a");
  std::vector<std::string> args{"add", uri, "--station", "gs-a"};
  args.insert(args.end(), captures.begin(), captures.end());
  fs::create_directories(dir_.path() / "stopped");
  ToolRun run{TARVIK_ARCHIVE_PATH, args, dir_.path() / "stopped"};
  const pid_t pid = StartTool(run);
  // Stopped once a few captures are archived.
  for (int i = 0; i < 3000 && Lines(ReadFileBytes(dir_.path() / "stopped" / ".stdout")) < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  own->Halt();
  const ToolResult r = FinishTool(pid, run);
  ASSERT_EQ(r.exitCode, 1) << "the add ended before the server stopped: " << r.out;
  EXPECT_EQ(Lines(r.err), 1u) << r.err;
  EXPECT_TRUE(r.err.starts_with("error: " + uri + ": ")) << r.err;
  EXPECT_NE(r.err.find("and the captures after it were not archived"), std::string::npos) << r.err;
  const std::size_t done = Lines(r.out);
  EXPECT_LT(done, captures.size());

  own->Resume();
  // Whole captures only: each archived capture has all its receptions, and no reception
  // belongs to a capture that is not archived.
  EXPECT_EQ(own->Sql(db,
                     "SELECT count(*) FROM tarvik.capture c WHERE frames_added + merged <> "
                     "(SELECT count(*) FROM tarvik.reception r WHERE r.capture = c.id)"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(own->Sql(db,
                     "SELECT count(*) FROM tarvik.reception r WHERE NOT EXISTS "
                     "(SELECT 1 FROM tarvik.capture c WHERE c.id = r.capture)"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(own->Sql(db, "SELECT count(*) FROM tarvik.capture"), std::vector<std::string>{std::to_string(done)});
  // Again: it completes, and the archive is the one of a single add.
  const ToolResult again = Run(args);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const std::string file = dir_ / "whole.db";
  args[1] = file;
  ASSERT_EQ(Run(args).exitCode, 0);
  EXPECT_TRUE(Contents(uri, "again", "gs-a") == Contents(file, "whole", "gs-a"));
}

}  // namespace
}  // namespace tarvik::test
