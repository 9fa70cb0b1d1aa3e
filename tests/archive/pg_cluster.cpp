/*
 * Drives the test PostgreSQL clusters through the cluster script and talks to them through libpq
 * and psql. Each cluster is known by a state file whose first line the constructor reads as its
 * socket folder; that folder then goes into every URI, connection string and psql call. Shared
 * wraps the fixture's cluster, Own starts a new one that the destructor stops, and Halt and Resume
 * act on either. Sql opens and closes a new connection on each call.
 */
#include "tests/archive/pg_cluster.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/tool_process.h"

namespace tarvik::test {

namespace {

// The script's output is dropped; callers act on the exit code only.
int RunScript(const std::string& command, const std::string& state) {
  return RunCommand({ClusterScript(), command, state}, CommandOutput::Discarded).exitCode;
}

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::string ClusterScript() { return TARVIK_TEST_POSTGRES_SCRIPT; }

std::string Psql() {
  std::string best;
  // Takes the greatest psql path by string comparison; the result is empty when no version folder
  // holds one.
  for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql")) {
    const std::filesystem::path p = e.path() / "bin" / "psql";
    if (std::filesystem::exists(p) && (best.empty() || p.string() > best)) best = p.string();
  }
  return best;
}

PgCluster::PgCluster(std::string state, bool own) : state_(std::move(state)), own_(own) {
  dir_ = ReadLine(state_);
  if (dir_.empty()) throw std::runtime_error("no test cluster in " + state_);
}

PgCluster& PgCluster::Shared() {
  // If the lambda throws, the static stays uninitialised and the next call tries again.
  static std::unique_ptr<PgCluster> shared = [] {
    const char* state = std::getenv("TARVIK_TEST_PG_STATE");
    if (!state || !*state)
      throw std::runtime_error("TARVIK_TEST_PG_STATE names no test cluster: run the tests with ctest");
    return std::unique_ptr<PgCluster>(new PgCluster(state, false));
  }();
  return *shared;
}

std::unique_ptr<PgCluster> PgCluster::Own() {
  char pattern[] = "/tmp/tarvik-pg-state-XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("cannot make a state file");
  ::close(fd);
  ::unlink(pattern);
  if (RunScript("start", pattern) != 0) throw std::runtime_error("the test cluster did not start");
  return std::unique_ptr<PgCluster>(new PgCluster(pattern, true));
}

PgCluster::~PgCluster() {
  // The shared cluster is left running for the ctest fixture to stop.
  if (own_) RunScript("stop", state_);
}

void PgCluster::Halt() {
  if (RunScript("halt", state_) != 0) throw std::runtime_error("the test cluster did not stop");
}

void PgCluster::Resume() {
  if (RunScript("resume", state_) != 0) throw std::runtime_error("the test cluster did not start again");
}

std::string PgCluster::Uri(const std::string& db, const std::string& user, const std::string& extra) const {
  return "postgresql:///" + db + "?host=" + dir_ + "&user=" + user + (extra.empty() ? "" : "&" + extra);
}

std::string PgCluster::NewDatabase() {
  // The pid keeps test processes that share a cluster apart, and the counter keeps one object's
  // databases apart: pid 4242, second call, gives "t4242_2".
  const std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
  Sql("postgres", "CREATE DATABASE " + name);
  return name;
}

std::string PgCluster::NewArchive() {
  const std::string db = NewDatabase();
  // ON_ERROR_STOP makes a failing statement give a non-zero exit, and -X skips any psqlrc.
  const CommandResult r = RunCommand({Psql(), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", dir_, "-U", "tarvik_test",
                                      "-d", db, "-f", std::string(TARVIK_SOURCE_DIR) + "/sql/archive-setup.sql"},
                                     CommandOutput::Collected);
  if (r.exitCode != 0) throw std::runtime_error("sql/archive-setup.sql failed: " + r.output);
  return db;
}

std::vector<std::string> PgCluster::Sql(const std::string& db, const std::string& sql) const {
  const std::string conninfo = "host=" + dir_ + " user=tarvik_test dbname=" + db;
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    const std::string why = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("test cluster: " + why);
  }
  PQsetNoticeProcessor(
      c, [](void*, const char*) {}, nullptr);
  PGresult* r = PQexec(c, sql.c_str());
  const ExecStatusType s = PQresultStatus(r);
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
    const std::string why = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    throw std::runtime_error("test cluster: " + sql + ": " + why);
  }
  std::vector<std::string> rows;
  for (int i = 0; i < PQntuples(r); ++i) {
    std::string row;
    for (int j = 0; j < PQnfields(r); ++j) {
      if (j > 0) row += '|';
      // A row (1, NULL) becomes "1|NULL".
      row += PQgetisnull(r, i, j) ? "NULL" : PQgetvalue(r, i, j);
    }
    rows.push_back(row);
  }
  PQclear(r);
  PQfinish(c);
  return rows;
}

}  // namespace tarvik::test
