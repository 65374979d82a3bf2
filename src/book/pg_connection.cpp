// One connection to a PostgreSQL server through libpq (see pg_connection.h).
//
// The programs do not link libpq: it and the libraries it pulls in (TLS,
// Kerberos, LDAP ...) would be mapped and relocated at every start, for the
// office folder too, which never uses them. It is loaded the first time a
// connection is made, and the functions called here are found in it once,
// into a table, and called through it; its header still gives their types,
// so that a function found under a wrong type cannot compile.
#include "book/pg_connection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "platform/backend.h"
#include "platform/shared_library.h"

namespace pg {

// Every libpq function this file calls, by its name in the library and its
// name in the table.
#define KEYSTEAD_CLIENT_FUNCTIONS(F)            \
  F(PQbackendPID, backend_pid)                  \
  F(PQclear, clear)                             \
  F(PQconnectdbParams, connectdb_params)        \
  F(PQconsumeInput, consume_input)              \
  F(PQerrorMessage, error_message)              \
  F(PQescapeIdentifier, escape_identifier)      \
  F(PQexec, exec)                               \
  F(PQexecPrepared, exec_prepared)              \
  F(PQfinish, finish)                           \
  F(PQflush, flush)                             \
  F(PQfreemem, freemem)                         \
  F(PQgetResult, get_result)                    \
  F(PQgetisnull, getisnull)                     \
  F(PQgetlength, getlength)                     \
  F(PQgetvalue, getvalue)                       \
  F(PQnfields, nfields)                         \
  F(PQnotifies, notifies)                       \
  F(PQntuples, ntuples)                         \
  F(PQprepare, prepare)                         \
  F(PQputCopyData, put_copy_data)               \
  F(PQputCopyEnd, put_copy_end)                 \
  F(PQresultErrorField, result_error_field)     \
  F(PQresultErrorMessage, result_error_message) \
  F(PQresultStatus, result_status)              \
  F(PQsendQuery, send_query)                    \
  F(PQsetNoticeReceiver, set_notice_receiver)   \
  F(PQsocket, socket)                           \
  F(PQstatus, status)

// The table of libpq's functions, each typed as libpq-fe.h declares it.
struct Client {
#define KEYSTEAD_CLIENT_MEMBER(function, member) decltype(&::function) member = nullptr;
  KEYSTEAD_CLIENT_FUNCTIONS(KEYSTEAD_CLIENT_MEMBER)
#undef KEYSTEAD_CLIENT_MEMBER
};

namespace {

// The library once found whole (nullptr: not yet, or it could not be), and
// why the last try failed ("" when it did not). A failed try is made again
// at the next connection. The tables are kept until the program ends, and a
// reset only forgets which is current: a connection made before it keeps
// calling through its own.
struct ClientState {
  const Client* current = nullptr;
  std::string problem;
};
ClientState client_state;
std::deque<Client> client_tables;

platform::StateReset reset_client("pg.client", [] { client_state = ClientState{}; });

template <typename Function>
bool find_function(const platform::SharedLibrary& library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(platform::library_function(library, name));
  return function != nullptr;
}

// libpq's table, loading the library on the first call; nullptr, with
// client_state.problem set, when it cannot be loaded or lacks a function.
const Client* client() {
  if (client_state.current != nullptr) return client_state.current;
  platform::SharedLibrary library;
  std::string why;
  if (!platform::load_library(kClientLibrary, library, why)) {
    client_state.problem = why;
    return nullptr;
  }
  Client table;
#define KEYSTEAD_CLIENT_FIND(function, member)                                 \
  if (!find_function(library, #function, table.member)) {                      \
    client_state.problem = std::string(kClientLibrary) + " has no " #function; \
    return nullptr;                                                            \
  }
  KEYSTEAD_CLIENT_FUNCTIONS(KEYSTEAD_CLIENT_FIND)
#undef KEYSTEAD_CLIENT_FIND
  client_state.problem.clear();
  client_state.current = &client_tables.emplace_back(table);
  return client_state.current;
}

// SQLSTATE classes and codes the listing book answers by name.
bool unreachable_state(const std::string& state) {
  // 08: connection exceptions; 57P01-57P03: admin or crash shutdown, cannot
  // connect now; 57014: query canceled (statement_timeout); 53300: too many
  // connections.
  return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03" ||
         state == "57014" || state == "53300" || state == "25P03";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

struct Connection::State {
  // The library's table this connection calls through, set by its first
  // connect() and kept.
  const Client* pq = nullptr;
  PGconn* conn = nullptr;
  // The statements with parameters prepared on this connection, by their
  // text: each is parsed and planned once, and run by its name after.
  std::unordered_map<std::string, std::string> prepared;
  // The server said FATAL while the connection was idle: it is going.
  bool doomed = false;
};

const std::string& Rows::text(int row, int col) const {
  static const std::string kNoText;
  const auto& cell = cells_[row][col];
  return cell ? *cell : kNoText;
}

std::string Rows::bytes(int row, int col) const {
  const std::string& t = text(row, col);
  std::string out;
  if (t.size() < 2 || t[0] != '\\' || t[1] != 'x') return out;
  out.reserve((t.size() - 2) / 2);
  for (std::size_t i = 2; i + 1 < t.size(); i += 2) {
    const int hi = hex_digit(t[i]), lo = hex_digit(t[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

long long Rows::number(int row, int col) const { return std::atoll(text(row, col).c_str()); }

const std::string& client_library_problem() { return client_state.problem; }

Connection::Connection() : state_(std::make_unique<State>()) {}
Connection::~Connection() { close(); }

bool Connection::connect(const std::string& conninfo) {
  close();
  failure_ = Failure::kNone;
  error_.clear();
  // A server that does not answer is given up on after ten seconds, and a
  // connection whose network went silent is found dead within a minute or
  // so, rather than after the system's two hours; the connection string's
  // own settings come later and override these.
  const char* const keywords[] = {"connect_timeout",  "keepalives_idle", "keepalives_interval",
                                  "keepalives_count", "dbname",          nullptr};
  const char* const values[] = {"10", "30", "10", "3", conninfo.c_str(), nullptr};
  if (state_->pq == nullptr) state_->pq = client();
  if (state_->pq == nullptr) {
    failure_ = Failure::kUnreachable;
    error_ = "the PostgreSQL client library could not be loaded: " + client_state.problem;
    return false;
  }
  state_->conn = state_->pq->connectdb_params(keywords, values, 1);
  if (state_->conn == nullptr || state_->pq->status(state_->conn) != CONNECTION_OK) {
    failure_ = Failure::kUnreachable;
    error_ = state_->conn ? state_->pq->error_message(state_->conn) : "out of memory";
    close();
    return false;
  }
  // The server's notices (a table that already exists ...) are not the
  // screen's business. A FATAL message that comes while no statement runs
  // (the server process terminated, the server shutting down) marks the
  // connection lost at once, before the socket's end is seen.
  state_->doomed = false;
  state_->pq->set_notice_receiver(
      state_->conn,
      [](void* arg, const PGresult* res) {
        const char* severity =
            static_cast<State*>(arg)->pq->result_error_field(res, PG_DIAG_SEVERITY_NONLOCALIZED);
        if (severity != nullptr &&
            (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
          static_cast<State*>(arg)->doomed = true;
      },
      state_.get());
  return true;
}

bool Connection::connected() const {
  return state_->conn != nullptr && state_->pq->status(state_->conn) == CONNECTION_OK;
}

void Connection::close() {
  if (state_->conn != nullptr) state_->pq->finish(state_->conn);
  state_->conn = nullptr;
  state_->prepared.clear();
  in_copy_ = false;
  copy_broke_ = false;
}

int Connection::backend_pid() const {
  return state_->conn != nullptr ? state_->pq->backend_pid(state_->conn) : 0;
}

int Connection::socket() const {
  return state_->conn != nullptr ? state_->pq->socket(state_->conn) : -1;
}

bool Connection::listen(const std::string& channel) {
  if (!ready()) return false;
  char* quoted = state_->pq->escape_identifier(state_->conn, channel.data(), channel.size());
  if (quoted == nullptr) {
    failed(nullptr);
    return false;
  }
  const std::string sql = std::string("LISTEN ") + quoted;
  state_->pq->freemem(quoted);
  return run(sql);
}

bool Connection::take_notices(std::vector<std::string>& payloads) {
  if (state_->conn == nullptr) return false;
  // One read of the socket, which does not block: what the server has sent
  // since the last statement's result. PQnotifies parses it; a FATAL word
  // among it (the notice receiver above) or the socket's end means the
  // connection is lost.
  bool alive = state_->pq->consume_input(state_->conn) != 0;
  while (PGnotify* n = state_->pq->notifies(state_->conn)) {
    payloads.emplace_back(n->extra != nullptr ? n->extra : "");
    state_->pq->freemem(n);
  }
  if (alive && state_->pq->status(state_->conn) == CONNECTION_OK && !state_->doomed) return true;
  failure_ = Failure::kUnreachable;
  error_ = state_->pq->error_message(state_->conn);
  close();
  return false;
}

bool Connection::ready() {
  failure_ = Failure::kNone;
  error_.clear();
  if (in_copy_) {
    // The caller's fault: a statement while the copy's rows are coming.
    failure_ = Failure::kOther;
    error_ = "a copy is open on the connection";
    return false;
  }
  if (connected()) return true;
  failure_ = Failure::kUnreachable;
  error_ = "not connected";
  close();
  return false;
}

bool Connection::run(const std::string& sql, const std::vector<Param>& params) {
  Rows ignored;
  return run(sql, params, ignored);
}

bool Connection::run(const std::string& sql, const std::vector<Param>& params, Rows& rows) {
  rows.cells_.clear();
  if (!ready()) return false;
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const Param& p : params) {
    values.push_back(p.value ? p.value->data() : nullptr);
    lengths.push_back(p.value ? static_cast<int>(p.value->size()) : 0);
    formats.push_back(p.binary ? 1 : 0);
  }
  // Without parameters a text may hold several statements (the migrations).
  // With them it is prepared once on this connection and run by its name
  // after; a failed preparation (a lock waited for too long, a table not
  // there) is the statement's failure.
  PGresult* res = nullptr;
  if (params.empty()) {
    res = state_->pq->exec(state_->conn, sql.c_str());
  } else {
    auto it = state_->prepared.find(sql);
    if (it == state_->prepared.end()) {
      const std::string made = "s" + std::to_string(state_->prepared.size() + 1);
      PGresult* prep = state_->pq->prepare(state_->conn, made.c_str(), sql.c_str(),
                                           static_cast<int>(params.size()), nullptr);
      if (prep != nullptr && state_->pq->result_status(prep) == PGRES_COMMAND_OK) {
        state_->pq->clear(prep);
        it = state_->prepared.emplace(sql, made).first;
      } else {
        res = prep;
      }
    }
    if (it != state_->prepared.end())
      res = state_->pq->exec_prepared(state_->conn, it->second.c_str(),
                                      static_cast<int>(params.size()), values.data(),
                                      lengths.data(), formats.data(), 0);
  }
  return take(res, rows);
}

bool Connection::take(PGresult* res, Rows& rows) {
  const ExecStatusType status = res ? state_->pq->result_status(res) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    const int n = state_->pq->ntuples(res), m = state_->pq->nfields(res);
    rows.cells_.resize(n);
    for (int r = 0; r < n; ++r) {
      rows.cells_[r].resize(m);
      for (int c = 0; c < m; ++c)
        if (!state_->pq->getisnull(res, r, c))
          rows.cells_[r][c] =
              std::string(state_->pq->getvalue(res, r, c), state_->pq->getlength(res, r, c));
    }
    state_->pq->clear(res);
    return true;
  }
  failed(res);
  return false;
}

bool Connection::commit() {
  if (!ready()) return false;
  // Sent and flushed first, then its result read: the tests' fault point
  // may drop the connection in between.
  if (state_->pq->send_query(state_->conn, "COMMIT") != 1 || state_->pq->flush(state_->conn) != 0) {
    failed(nullptr);
    return false;
  }
  if (after_commit_sent != nullptr && after_commit_sent()) {
    close();
    failure_ = Failure::kUnreachable;
    error_ = "the connection was dropped after COMMIT was sent";
    return false;
  }
  PGresult* res = state_->pq->get_result(state_->conn);
  Rows ignored;
  const bool ok = take(res, ignored);
  // The end of the results (nothing more after a COMMIT's one).
  while (connected() && (res = state_->pq->get_result(state_->conn)) != nullptr)
    state_->pq->clear(res);
  return ok;
}

void Connection::failed(PGresult* res) {
  const char* state = res ? state_->pq->result_error_field(res, PG_DIAG_SQLSTATE) : nullptr;
  const std::string code = state ? state : "";
  error_ = res ? state_->pq->result_error_message(res) : state_->pq->error_message(state_->conn);
  if (res) state_->pq->clear(res);
  if (state_->pq->status(state_->conn) != CONNECTION_OK || code.empty() || unreachable_state(code))
    failure_ = Failure::kUnreachable;
  else if (code == "23505")
    failure_ = Failure::kTaken;
  else if (code == "40001" || code == "40P01")
    failure_ = Failure::kConflict;
  else if (code == "55P03")
    failure_ = Failure::kLocked;
  else
    failure_ = Failure::kOther;
  if (state_->pq->status(state_->conn) != CONNECTION_OK) close();
}

bool Connection::copy_in(const std::string& sql, const std::string& data) {
  if (!copy_begin(sql)) return false;
  // The rows go in pieces of a megabyte at most.
  constexpr std::size_t kPiece = 1 << 20;
  for (std::size_t at = 0; at < data.size(); at += kPiece)
    if (!copy_put(std::string_view(data).substr(at, kPiece))) break;
  return copy_end();
}

bool Connection::copy_begin(const std::string& sql) {
  if (!ready()) return false;
  PGresult* res = state_->pq->exec(state_->conn, sql.c_str());
  if (res == nullptr || state_->pq->result_status(res) != PGRES_COPY_IN) {
    failed(res);
    return false;
  }
  state_->pq->clear(res);
  in_copy_ = true;
  copy_broke_ = false;
  return true;
}

bool Connection::copy_put(std::string_view rows) {
  if (!in_copy_ || copy_broke_) return false;
  if (rows.empty()) return true;
  if (state_->pq->put_copy_data(state_->conn, rows.data(), static_cast<int>(rows.size())) == 1)
    return true;
  // The rows could not be sent (the connection broke): copy_end says why.
  copy_broke_ = true;
  failure_ = Failure::kUnreachable;
  error_ = state_->pq->error_message(state_->conn);
  return false;
}

bool Connection::copy_end() { return finish_copy(nullptr); }

void Connection::copy_cancel() {
  if (in_copy_) finish_copy("the copy was cancelled");
}

bool Connection::finish_copy(const char* why) {
  if (!in_copy_) {
    failure_ = Failure::kUnreachable;
    error_ = "no copy is open";
    return false;
  }
  in_copy_ = false;
  const bool broke = copy_broke_;
  copy_broke_ = false;
  if (broke && why == nullptr) why = "the rows could not be sent";
  if (state_->pq->put_copy_end(state_->conn, why) != 1) {
    failed(nullptr);
    return false;
  }
  bool ok = true;
  PGresult* res = nullptr;
  while ((res = state_->pq->get_result(state_->conn)) != nullptr) {
    if (state_->pq->result_status(res) != PGRES_COMMAND_OK) {
      // The first failure is the one said: a copy ended on purpose, or
      // after a failed send, names that.
      if (ok && why == nullptr)
        failed(res);
      else
        state_->pq->clear(res);
      ok = false;
      continue;
    }
    state_->pq->clear(res);
  }
  if (state_->pq->status(state_->conn) != CONNECTION_OK) {
    failed(nullptr);
    return false;
  }
  if (!ok && why != nullptr) {
    failure_ = broke ? Failure::kUnreachable : Failure::kOther;
    error_ = why;
  }
  return ok;
}

void append_copy_text(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

void append_copy_bytes(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\\\x";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

std::string array_literal(const std::vector<std::string>& elements) {
  std::string out = "{";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (char c : elements[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

bool parse_array(const std::string& text, std::vector<std::string>& elements) {
  // The elements' strings are reused where the vector holds some already,
  // so that reading row after row into one vector allocates little.
  std::size_t n = 0;
  auto next_element = [&]() -> std::string& {
    if (n == elements.size()) elements.emplace_back();
    std::string& e = elements[n++];
    e.clear();
    return e;
  };
  auto fail = [&] {
    elements.clear();
    return false;
  };
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return fail();
  std::size_t i = 1;
  const std::size_t end = text.size() - 1;
  if (i == end) {
    elements.clear();
    return true;
  }
  for (;;) {
    std::string& e = next_element();
    if (text[i] == '"') {
      ++i;
      // Runs without a quote or a backslash are copied whole.
      for (;;) {
        const std::size_t start = i;
        while (i < end && text[i] != '"' && text[i] != '\\') ++i;
        e.append(text, start, i - start);
        if (i >= end) return fail();
        if (text[i] == '"') break;
        if (i + 1 < end) ++i;  // the backslash: the next character is taken as it is
        e += text[i++];
      }
      ++i;  // the closing quote
    } else {
      const std::size_t start = i;
      while (i < end && text[i] != ',') ++i;
      e.append(text, start, i - start);
      if (e == "NULL") return fail();
    }
    if (i == end) {
      elements.resize(n);
      return true;
    }
    if (text[i] != ',') return fail();
    ++i;
  }
}

}  // namespace pg
