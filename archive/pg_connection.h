// One connection to a PostgreSQL server through libpq, for the server archive: statements with
// bound parameters (binary), binary results, pipelines of statements, and every failure as an
// ArchiveError whose message names the archive without its password, on one line.
//
// Plain C++: no Qt here.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"

namespace tarvik::pg {

/// The parameters of one statement, in binary form.
class Params {
 public:
  Params& Int8(std::int64_t v);
  Params& Int4(std::int32_t v);
  Params& Int8(std::optional<std::int64_t> v) { return v ? Int8(*v) : Null(); }
  Params& Bytea(std::span<const std::uint8_t> v);
  Params& Bytea(std::string_view v);
  Params& Text(std::string_view v);
  Params& Null();
  Params& Int8Array(std::span<const std::int64_t> v);
  /// An int8[] whose elements may be NULL.
  Params& Int8Array(std::span<const std::optional<std::int64_t>> v);
  /// A bytea[] whose elements may be NULL.
  Params& ByteaArray(const std::vector<std::optional<std::string>>& v);

  int size() const { return static_cast<int>(values_.size()); }
  /// Pointers for libpq, valid while this object is unchanged.
  void Arrays(std::vector<Oid>& types, std::vector<const char*>& values, std::vector<int>& lengths) const;

 private:
  std::vector<std::string> values_;
  std::vector<Oid> types_;
  std::vector<bool> null_;
};

/// A result: rows of binary values.
class Result {
 public:
  explicit Result(PGresult* r = nullptr) : r_(r) {}
  int rows() const { return r_ ? PQntuples(r_.get()) : 0; }
  const PGresult* raw() const { return r_.get(); }
  bool IsNull(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
  std::int64_t Int8(int row, int col) const;  ///< int8, int4 or int2
  std::optional<std::int64_t> OptInt8(int row, int col) const {
    return IsNull(row, col) ? std::nullopt : std::optional<std::int64_t>(Int8(row, col));
  }
  bool Bool(int row, int col) const { return !Bytes(row, col).empty() && Bytes(row, col).front() != 0; }
  std::span<const std::uint8_t> Bytes(int row, int col) const;
  std::string_view Text(int row, int col) const {
    const std::span<const std::uint8_t> b = Bytes(row, col);
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }

 private:
  struct Clear {
    void operator()(PGresult* r) const { PQclear(r); }
  };
  std::unique_ptr<PGresult, Clear> r_;
};

class Connection;

/// Statements sent together and answered together (libpq's pipeline mode): one round trip to
/// the server for all of them. Each runs as it would alone, in order; after one fails, the
/// others do not run, and Run throws its failure. Statements with large results go last, so
/// that the server never waits for the client to read while the client still sends.
class Pipeline {
 public:
  explicit Pipeline(Connection& conn) : conn_(conn) {}
  /// Queues a statement; the index of its result.
  std::size_t Add(std::string sql, Params params = Params());
  std::size_t size() const { return sql_.size(); }
  /// Sends them all and waits for all results. Throws ArchiveError.
  std::vector<Result> Run();

 private:
  Connection& conn_;
  std::vector<std::string> sql_;
  std::vector<Params> params_;
};

class Connection {
 public:
  /// Not yet connected. `location` is the URI; messages show it as ShownLocation does.
  explicit Connection(std::string location);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Connects (again, when the connection was lost). Throws ArchiveError.
  void Connect();
  /// Whether the connection stands (as far as libpq knows).
  bool Ok() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }
  /// Whether a transaction is open (or failed and not yet rolled back).
  bool InTransaction();

  /// Runs one statement; rows in binary. Throws ArchiveError.
  Result Exec(const char* sql, const Params& params = Params());
  /// Runs statements without parameters (text results thrown away). Throws ArchiveError.
  void Run(const char* sql);
  /// Closes the connection (the next Connect makes a new one).
  void Drop();
  /// Ends a transaction without a word, whatever state it is in.
  void RollbackQuietly();
  /// The same without waiting for the server's answer: it is read before the next statement
  /// goes out (a read ends without a round trip of its own).
  void RollbackSoon();
  /// Reads the answer of a RollbackSoon still on its way, if any.
  void Settle();

  /// The location as messages show it.
  const std::string& shown() const { return shown_; }
  /// The user name the connection logs in as.
  std::string user() const { return conn_ ? PQuser(conn_) : std::string(); }

  /// The ArchiveError of a failed result (or, with none, of the connection).
  [[noreturn]] void Fail(const PGresult* r) const;
  PGconn* handle() const { return conn_; }
  /// An ArchiveError of this archive: "<shown>: <text>" (secrets taken out).
  ArchiveError Error(ArchiveFault fault, const std::string& text) const;

 private:
  std::string location_;
  std::string shown_;
  std::vector<std::string> secrets_;
  PGconn* conn_ = nullptr;
  bool rollbackSent_ = false;
};

/// libpq's text of a failure on one line: lines joined by "; ", blanks around them dropped.
std::string OneLine(std::string_view text);

}  // namespace tarvik::pg
