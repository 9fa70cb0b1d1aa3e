/*
 * Wraps libpq for the server archive: Params encodes each parameter in PostgreSQL's binary form,
 * Result decodes binary columns, and Connection and Pipeline send statements with binary
 * parameters and binary results. Each sending path calls Settle first, so the answer to a ROLLBACK
 * sent by RollbackSoon is read before anything else goes out. Failures pass through Fail, which
 * maps the SQLSTATE onto an ArchiveFault, and Error, which prefixes the shown location and cuts
 * out secrets; a Pipeline that loses its connection drops it for Connect to remake.
 */
#include "archive/pg_connection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "archive/server_location.h"

namespace tarvik::pg {

namespace {

// The type OIDs as their names give them; each binary parameter is labelled with one so the server
// reads its bytes as that type.
constexpr Oid kInt8 = 20, kInt4 = 23, kBytea = 17, kText = 25, kInt8Array = 1016, kByteaArray = 1001;
// Seconds to wait for a server, unless the URI (or PGCONNECT_TIMEOUT) says otherwise.
constexpr const char* kConnectTimeout = "10";

// Appends the low `bytes` bytes of v, most significant first: v = 0x0102 with bytes = 4 gives 00
// 00 01 02.
void PutBig(std::string& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
}

std::int64_t GetBig(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  // A shorter negative value is sign-extended: bytes FF FE with bytes = 2 give 0xFFFE, then the
  // high bits are filled, yielding -2.
  if (bytes < 8 && (p[0] & 0x80)) v |= ~std::uint64_t{0} << (8 * bytes);  // sign
  return static_cast<std::int64_t>(v);
}

void Quiet(void*, const char*) {}

}  // namespace

// "FATAL:  no such user\n  HINT: x\n" becomes "FATAL: no such user; HINT: x"; blank lines add
// nothing.
std::string OneLine(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  // The <= lets the text after the last newline, or a whole text without one, be taken; at then
  // steps past the size and the loop ends.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
      line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty()) {
      if (!out.empty()) out += "; ";
      out += line;
    }
    at = end + 1;
  }
  // "FATAL:  x" as libpq writes it: one blank is enough.
  for (std::size_t p = out.find("  "); p != std::string::npos; p = out.find("  ", p)) out.erase(p, 1);
  return out;
}

// ---- Params --------------------------------------------------------------------------------

Params& Params::Int8(std::int64_t v) {
  // Eight big-endian bytes; a negative value keeps its two's-complement bits through the unsigned
  // cast.
  std::string s;
  PutBig(s, static_cast<std::uint64_t>(v), 8);
  values_.push_back(std::move(s));
  types_.push_back(kInt8);
  null_.push_back(false);
  return *this;
}

Params& Params::Int4(std::int32_t v) {
  std::string s;
  PutBig(s, static_cast<std::uint32_t>(v), 4);
  values_.push_back(std::move(s));
  types_.push_back(kInt4);
  null_.push_back(false);
  return *this;
}

Params& Params::Bytea(std::span<const std::uint8_t> v) {
  values_.emplace_back(reinterpret_cast<const char*>(v.data()), v.size());
  types_.push_back(kBytea);
  null_.push_back(false);
  return *this;
}

Params& Params::Bytea(std::string_view v) {
  return Bytea(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(v.data()), v.size()));
}

Params& Params::Text(std::string_view v) {
  values_.emplace_back(v);
  types_.push_back(kText);
  null_.push_back(false);
  return *this;
}

// Type 0 leaves the type for the server to infer; Arrays hands libpq a null pointer for this slot,
// so the empty value is never sent.
Params& Params::Null() {
  values_.emplace_back();
  types_.push_back(0);
  null_.push_back(true);
  return *this;
}

// Binary array layout: dimension count, null flag, element OID, then per dimension its length and
// lower bound, then each element as a four-byte length and its bytes. {5, 7} takes 20 header bytes
// plus 12 per element, 44 in all; an empty span has zero dimensions and no dimension header.
Params& Params::Int8Array(std::span<const std::int64_t> v) {
  std::string s;
  PutBig(s, v.empty() ? 0 : 1, 4);  // dimensions
  PutBig(s, 0, 4);                  // no NULL
  PutBig(s, kInt8, 4);
  if (!v.empty()) {
    PutBig(s, v.size(), 4);
    PutBig(s, 1, 4);  // lower bound
  }
  for (std::int64_t x : v) {
    PutBig(s, 8, 4);
    PutBig(s, static_cast<std::uint64_t>(x), 8);
  }
  values_.push_back(std::move(s));
  types_.push_back(kInt8Array);
  null_.push_back(false);
  return *this;
}

namespace {

// The binary form of a one-dimensional array of `type` with the given elements (nothing: NULL).
template <typename Element>
std::string ArrayOf(Oid type, const std::vector<Element>& v, bool hasNull, void (*put)(std::string&, const Element&)) {
  std::string s;
  PutBig(s, v.empty() ? 0 : 1, 4);  // dimensions
  PutBig(s, hasNull ? 1 : 0, 4);
  PutBig(s, type, 4);
  if (!v.empty()) {
    PutBig(s, v.size(), 4);
    PutBig(s, 1, 4);  // lower bound
  }
  for (const Element& e : v) put(s, e);
  return s;
}

}  // namespace

Params& Params::Int8Array(std::span<const std::optional<std::int64_t>> v) {
  const std::vector<std::optional<std::int64_t>> all(v.begin(), v.end());
  bool hasNull = false;
  for (const auto& e : all) hasNull = hasNull || !e;
  values_.push_back(ArrayOf<std::optional<std::int64_t>>(kInt8, all, hasNull,
                                                         [](std::string& s, const std::optional<std::int64_t>& e) {
                                                           if (!e) {
                                                             // A length of -1 marks a NULL element, which has no
                                                             // bytes after it.
                                                             PutBig(s, 0xFFFFFFFFu, 4);
                                                             return;
                                                           }
                                                           PutBig(s, 8, 4);
                                                           PutBig(s, static_cast<std::uint64_t>(*e), 8);
                                                         }));
  types_.push_back(kInt8Array);
  null_.push_back(false);
  return *this;
}

Params& Params::ByteaArray(const std::vector<std::optional<std::string>>& v) {
  bool hasNull = false;
  for (const auto& e : v) hasNull = hasNull || !e;
  values_.push_back(
      ArrayOf<std::optional<std::string>>(kBytea, v, hasNull, [](std::string& s, const std::optional<std::string>& e) {
        if (!e) {
          PutBig(s, 0xFFFFFFFFu, 4);
          return;
        }
        PutBig(s, e->size(), 4);
        s += *e;
      }));
  types_.push_back(kByteaArray);
  null_.push_back(false);
  return *this;
}

// The pointers refer into values_, so they are valid only while this object is unchanged; a NULL
// slot gets a null pointer and length 0.
void Params::Arrays(std::vector<Oid>& types, std::vector<const char*>& values, std::vector<int>& lengths) const {
  types = types_;
  values.clear();
  lengths.clear();
  for (std::size_t i = 0; i < values_.size(); ++i) {
    values.push_back(null_[i] ? nullptr : values_[i].data());
    lengths.push_back(static_cast<int>(values_[i].size()));
  }
}

// ---- Result --------------------------------------------------------------------------------

std::int64_t Result::Int8(int row, int col) const {
  // Up to eight big-endian bytes are read and narrower columns sign-extended, so int4 and int2
  // columns work too: int2 bytes FF 9C give -100. An empty value gives 0.
  const std::span<const std::uint8_t> b = Bytes(row, col);
  return b.empty() ? 0 : GetBig(b.data(), static_cast<int>(b.size() > 8 ? 8 : b.size()));
}

std::span<const std::uint8_t> Result::Bytes(int row, int col) const {
  const char* p = PQgetvalue(r_.get(), row, col);
  return {reinterpret_cast<const std::uint8_t*>(p), static_cast<std::size_t>(PQgetlength(r_.get(), row, col))};
}

// ---- Connection ----------------------------------------------------------------------------

Connection::Connection(std::string location)
    : location_(std::move(location)), shown_(ShownLocation(location_)), secrets_(LocationSecrets(location_)) {}

Connection::~Connection() { Drop(); }

// Every message thrown starts with the shown location, and the location's secrets are cut out of
// the text.
ArchiveError Connection::Error(ArchiveFault fault, const std::string& text) const {
  return {fault, shown_ + ": " + WithoutSecrets(text, secrets_)};
}

void Connection::Connect() {
  Drop();
  // Later entries win: the URI's own connect_timeout over the default given first.
  std::vector<const char*> keys, values;
  const char* timeout = std::getenv("PGCONNECT_TIMEOUT");
  // The default is added only when PGCONNECT_TIMEOUT is unset or empty, since a key given here
  // would override that variable.
  if (!timeout || !*timeout) {
    keys.push_back("connect_timeout");
    values.push_back(kConnectTimeout);
  }
  keys.push_back("fallback_application_name");
  values.push_back("tarvik");
  // With expand_dbname set (the final 1), libpq parses this entry as the URI, so its own settings
  // override the keys before it.
  keys.push_back("dbname");
  values.push_back(location_.c_str());
  keys.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
  if (!conn_) throw Error(ArchiveFault::Io, "cannot connect to the server: out of memory");
  PQsetNoticeProcessor(conn_, Quiet, nullptr);
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The message is copied before PQfinish frees the connection that holds it.
    const std::string why = OneLine(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    throw Error(ArchiveFault::Io, "cannot connect to the server: " + why);
  }
}

bool Connection::InTransaction() {
  if (!conn_) return false;
  // Settle first, so a pending ROLLBACK is answered and the status reflects it.
  Settle();
  const PGTransactionStatusType s = PQtransactionStatus(conn_);
  return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

void Connection::Fail(const PGresult* r) const {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const std::string code = state ? state : "";
  std::string text = OneLine(primary && *primary ? primary : (conn_ ? PQerrorMessage(conn_) : "no connection"));
  // Checked before the SQLSTATE, so a connection that is gone is reported as lost whatever code
  // came with the failure.
  if (!Ok()) throw Error(ArchiveFault::Io, "the connection to the server was lost: " + text);
  // SQLSTATE codes are mapped to the ArchiveFault kinds their messages name; a code not listed, or
  // none at all, ends as a plain Io fault.
  if (code == "57P01" || code == "57P02" || code == "57P03")
    throw Error(ArchiveFault::Io, "the server is shutting down: " + text);
  if (code == "42501") throw Error(ArchiveFault::ReadOnly, text);
  if (code == "53100") throw Error(ArchiveFault::Full, "no room left for the archive on the server: " + text);
  if (code == "40001" || code == "40P01" || code == "55P03" || code == "53300")
    throw Error(ArchiveFault::Busy, "the server is busy: " + text);
  if (code.starts_with("XX")) throw Error(ArchiveFault::Damaged, "the archive is damaged: " + text);
  throw Error(ArchiveFault::Io, text);
}

Result Connection::Exec(const char* sql, const Params& params) {
  if (!conn_) throw Error(ArchiveFault::Io, "not connected to the server");
  Settle();
  std::vector<Oid> types;
  std::vector<const char*> values;
  std::vector<int> lengths;
  params.Arrays(types, values, lengths);
  // Every parameter goes in binary, and the final argument asks for binary results as well.
  const std::vector<int> formats(values.size(), 1);
  Result r(PQexecParams(conn_, sql, params.size(), types.data(), values.data(), lengths.data(), formats.data(), 1));
  const ExecStatusType s = r.raw() ? PQresultStatus(r.raw()) : PGRES_FATAL_ERROR;
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) Fail(r.raw());
  return r;
}

void Connection::Run(const char* sql) {
  if (!conn_) throw Error(ArchiveFault::Io, "not connected to the server");
  Settle();
  // PQexec takes several semicolon-separated statements without parameters and returns the last
  // result.
  PGresult* r = PQexec(conn_, sql);
  const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
    // r is a raw pointer here, so it is cleared before Fail's exception passes on.
    try {
      Fail(r);
    } catch (...) {
      PQclear(r);
      throw;
    }
  }
  PQclear(r);
}

std::size_t Pipeline::Add(std::string sql, Params params) {
  sql_.push_back(std::move(sql));
  params_.push_back(std::move(params));
  return sql_.size() - 1;
}

std::vector<Result> Pipeline::Run() {
  PGconn* c = conn_.handle();
  if (!c) throw conn_.Error(ArchiveFault::Io, "not connected to the server");
  std::vector<Result> results;
  if (sql_.empty()) return results;
  conn_.Settle();
  if (PQenterPipelineMode(c) != 1) conn_.Fail(nullptr);
  bool sent = true;
  std::vector<Oid> types;
  std::vector<const char*> values;
  std::vector<int> lengths;
  // Sending stops at the first failed send; the sync below is still sent, and `sent` keeps the
  // earlier failure.
  for (std::size_t i = 0; i < sql_.size() && sent; ++i) {
    params_[i].Arrays(types, values, lengths);
    const std::vector<int> formats(values.size(), 1);
    sent = PQsendQueryParams(c, sql_[i].c_str(), params_[i].size(), types.data(), values.data(), lengths.data(),
                             formats.data(), 1) == 1;
  }
  sent = PQpipelineSync(c) == 1 && sent;
  // The results in order, each followed by a null; then the sync.
  Result failed;
  bool lost = !sent;
  // Each statement yields its result followed by a null; the first fatal one is set aside, and the
  // statements after it come back aborted.
  for (std::size_t i = 0; i < sql_.size() && !lost; ++i) {
    PGresult* r = PQgetResult(c);
    if (!r) {
      lost = true;
      break;
    }
    const ExecStatusType s = PQresultStatus(r);
    if (s == PGRES_FATAL_ERROR && !failed.raw()) {
      failed = Result(r);
    } else {
      // Aborted results, and any second fatal one, become empty Results; the failed statement has
      // no entry, but Run then throws instead of returning the list.
      results.emplace_back(s == PGRES_PIPELINE_ABORTED || s == PGRES_FATAL_ERROR ? (PQclear(r), nullptr) : r);
    }
    while (PGresult* more = PQgetResult(c)) PQclear(more);
  }
  if (!lost) {
    PGresult* sync = PQgetResult(c);
    // Only a sync result after all statements shows the stream in step; a null or any other status
    // counts as a lost connection.
    lost = !sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC;
    PQclear(sync);
  }
  if (lost) {
    // The connection broke (or the answers made no sense): it is dropped, and made anew by the
    // next transaction.
    const std::string why = OneLine(PQerrorMessage(c));
    conn_.Drop();
    throw conn_.Error(ArchiveFault::Io, "the connection to the server was lost: " + why);
  }
  // Pipeline mode is left before Fail throws, so the connection takes ordinary statements again
  // afterwards.
  PQexitPipelineMode(c);
  if (failed.raw()) conn_.Fail(failed.raw());
  return results;
}

void Connection::Drop() {
  // A ROLLBACK on its way is answered first: the server would otherwise find the connection
  // gone while it answers, and log that as an error.
  if (conn_) Settle();
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
}

void Connection::RollbackQuietly() {
  // A missing, broken or idle connection is left alone; the ROLLBACK's result, error or not, is
  // cleared unread.
  if (!conn_ || !Ok()) return;
  Settle();
  if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
  PQclear(PQexec(conn_, "ROLLBACK"));
}

void Connection::RollbackSoon() {
  if (!conn_ || !Ok()) return;
  Settle();
  if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
  // The answer is left unread; rollbackSent_ makes the next Settle read it, since libpq takes no
  // new command while answers are still pending.
  rollbackSent_ = PQsendQuery(conn_, "ROLLBACK") == 1;
}

void Connection::Settle() {
  if (!rollbackSent_) return;
  // The flag is cleared first, so a repeated Settle never reads twice; the loop reads until
  // libpq's null marks the end of the answer.
  rollbackSent_ = false;
  // Its failure, if any, is of no matter: the transaction ends either way (a lost connection
  // shows in the next statement).
  while (PGresult* r = PQgetResult(conn_)) PQclear(r);
}

}  // namespace tarvik::pg
