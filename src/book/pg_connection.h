// One connection to a PostgreSQL server through libpq, and what a statement's
// failure means to the listing book: the server out of reach (the connection
// lost or refused, the server shutting down, a statement timeout), a key
// already taken, a conflict with another desk's transaction that may be tried
// again, or anything else. The libpq calls of the program are in this file
// and its .cpp alone; the library itself is loaded by the first connect()
// (no program links it), and where it cannot be, that connect() fails as
// one to a server out of reach.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_result;

namespace pg {

enum class Failure {
  kNone,
  kUnreachable,  // no connection, lost, refused, the server stopping, or a timeout
  kTaken,        // a unique index refused the row
  kConflict,     // a serialization failure or deadlock: the transaction may be tried again
  kLocked,       // another connection held a lock longer than lock_timeout
  kOther,        // any other error (the message says which)
};

// The file name of PostgreSQL's client library, as the system's loader finds
// it (the soname of libpq's stable interface).
inline constexpr const char* kClientLibrary = "libpq.so.5";
// Why the last connect() that tried to load the client library could not
// ("libpq.so.5: cannot open shared object file ...", or the function it
// lacks); "" once it is loaded, and before any connect() has tried.
const std::string& client_library_problem();

// A statement's parameter: a text, binary bytes (for bytea columns), or NULL.
struct Param {
  std::optional<std::string> value;
  bool binary = false;
  static Param text(std::string v) { return {std::move(v), false}; }
  static Param bytes(std::string v) { return {std::move(v), true}; }
  static Param null() { return {std::nullopt, false}; }
};

// The rows of a statement that succeeded, in text form.
class Rows {
 public:
  Rows() = default;
  int count() const { return static_cast<int>(cells_.size()); }
  bool is_null(int row, int col) const { return !cells_[row][col].has_value(); }
  const std::string& text(int row, int col) const;
  // A bytea column's bytes (the server's hex form decoded).
  std::string bytes(int row, int col) const;
  long long number(int row, int col) const;

 private:
  friend class Connection;
  std::vector<std::vector<std::optional<std::string>>> cells_;
};

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects by a libpq connection string or URI (its own password sources
  // and sslmode apply). False, with error set, when the server cannot be
  // reached or refuses.
  bool connect(const std::string& conninfo);
  bool connected() const;
  void close();
  // Runs one statement (several, separated by semicolons, when there are no
  // parameters); on failure the rows are empty and failure() and
  // error() say what went wrong. A statement that finds the connection gone
  // closes it, so that the next connect() starts afresh.
  bool run(const std::string& sql, const std::vector<Param>& params, Rows& rows);
  bool run(const std::string& sql, const std::vector<Param>& params = {});
  // COMMIT of the open transaction; failure() and error() as for run(). A
  // kUnreachable failure with the connection gone leaves it unknown whether
  // the server kept the transaction: it may have committed before the
  // connection broke.
  bool commit();
  // COPY ... FROM STDIN with data, the rows in COPY's text format; failure()
  // and error() as for run().
  bool copy_in(const std::string& sql, const std::string& data);
  // The same COPY in steps, so that rows go to the server while the next are
  // being made: copy_begin starts it, copy_put hands rows on (libpq sends
  // them as its buffer fills, waiting only while the socket is full), and
  // copy_end finishes it and reads its outcome, which is where a row the
  // server refused (a key taken, a timeout) is told. A failed copy_put is
  // told again by copy_end, which then ends the copy as failed;
  // copy_cancel ends it as failed on purpose. No other statement may run
  // while a copy is open (in_copy()).
  bool copy_begin(const std::string& sql);
  bool copy_put(std::string_view rows);
  bool copy_end();
  void copy_cancel();
  bool in_copy() const { return in_copy_; }
  Failure failure() const { return failure_; }
  const std::string& error() const { return error_; }
  // The server process serving this connection (0 when none).
  int backend_pid() const;
  // LISTEN on a channel (its name quoted here).
  bool listen(const std::string& channel);
  // What the server has sent so far read without waiting for more (no
  // round trip), and the payloads of the notices among it appended to
  // payloads, oldest first. False when the connection is found lost: it is
  // closed then, and what it would have told since is unknown.
  bool take_notices(std::vector<std::string>& payloads);
  // The connection's socket, for a test that waits for a notice (-1 when
  // none).
  int socket() const;

 private:
  struct State;
  // failure_ and error_ from a failed result (nullptr: the connection's
  // own error), which is cleared.
  // Clears the last failure before a statement; false (kUnreachable) with
  // no connection.
  bool ready();
  void failed(::pg_result* res);
  // rows from a result (true), or failure_ and error_ from it.
  bool take(::pg_result* res, Rows& rows);
  // Ends the open copy, failed with why when why is not null, and reads its
  // outcome.
  bool finish_copy(const char* why);
  std::unique_ptr<State> state_;
  Failure failure_ = Failure::kNone;
  std::string error_;
  bool in_copy_ = false;
  bool copy_broke_ = false;  // a copy_put of the open copy failed
};

// The tests' fault point: when set, called by commit() once COMMIT has been
// sent and flushed to the server, before its result is read; true drops the
// connection there, so that the commit's outcome is unknown to the desk.
inline bool (*after_commit_sent)() = nullptr;

// A text as one value of COPY's text format (backslash, tab and line ends
// escaped), appended to out.
void append_copy_text(std::string& out, std::string_view text);
// Bytes as one bytea value of COPY's text format (hex), appended to out.
void append_copy_bytes(std::string& out, std::string_view bytes);

// A text as a literal of a text array ("{...}"), each element quoted.
std::string array_literal(const std::vector<std::string>& elements);
// The elements of a text array in the server's text output; false when the
// text is no one-dimensional array of non-null texts.
bool parse_array(const std::string& text, std::vector<std::string>& elements);

}  // namespace pg
