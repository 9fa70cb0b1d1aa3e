// The PostgreSQL server of the tests: a throw-away cluster of scripts/test-postgres.sh, either
// the one ctest's fixture started for all of them (its state file in TARVIK_TEST_PG_STATE) or
// one of a test's own (to stop and start it). Never any other server.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarvik::test {

class PgCluster {
 public:
  /// The cluster of ctest's fixture; fails the test when there is none.
  static PgCluster& Shared();
  /// A cluster of its own, in a new temporary folder; stopped and removed by the destructor.
  static std::unique_ptr<PgCluster> Own();
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  /// The folder of its Unix socket.
  const std::string& socketDir() const { return dir_; }
  /// The URI of database `db` for `user`, with `extra` query parameters ("a=b&c=d").
  std::string Uri(const std::string& db, const std::string& user = "tarvik_test", const std::string& extra = "") const;
  /// A new empty database; its name.
  std::string NewDatabase();
  /// A new database made an archive by sql/archive-setup.sql (the schema and the roles
  /// tarvik_reader and tarvik_writer), as an administrator makes one; its name.
  std::string NewArchive();
  /// Runs SQL in a database as the superuser; the rows of its last statement, fields split by '|'.
  std::vector<std::string> Sql(const std::string& db, const std::string& sql) const;
  /// Stops the server (its files kept), and starts it again.
  void Halt();
  void Resume();

 private:
  PgCluster(std::string state, bool own);
  std::string state_;
  std::string dir_;
  bool own_ = false;
  int databases_ = 0;
};

/// The script that makes clusters.
std::string ClusterScript();

/// Debian's psql (of the newest server installed).
std::string Psql();

}  // namespace tarvik::test
