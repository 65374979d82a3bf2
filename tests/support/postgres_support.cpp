// The tests' PostgreSQL server (see postgres_support.h).
#include "support/postgres_support.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "book/pg_connection.h"

namespace pg_test {
namespace {

std::string cluster_script() {
  return std::string(KEYSTEAD_SOURCE_DIR) + "/tests/support/pg_cluster.sh";
}

bool script(const std::string& action, const std::string& dir) {
  // The output goes beside the folder, not into it, because the shell opens that file before the
  // script runs, when the folder may not exist yet. The paths stand in single quotes, so they must
  // contain none.
  const std::string cmd =
      "bash '" + cluster_script() + "' " + action + " '" + dir + "' >'" + dir + ".out' 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

std::string server() {
  // The connection is tried once per process and the answer kept; an unset variable and a server
  // that does not answer both give an empty string.
  static const std::string kFound = [] {
    const char* env = std::getenv("KEYSTEAD_TEST_BOOK");
    if (env == nullptr || *env == '\0') return std::string();
    pg::Connection db;
    return db.connect(env) ? std::string(env) : std::string();
  }();
  return kFound;
}

bool server_required() {
  const char* env = std::getenv("KEYSTEAD_REQUIRE_POSTGRES");
  return env != nullptr && std::string(env) == "1";
}

std::string fresh_book(const std::string& extra_options) {
  static int made = 0;
  // The process number keeps test processes running side by side apart, and the counter keeps the
  // books of one process apart, as in t4711_1 and t4711_2.
  const std::string schema = "t" + std::to_string(getpid()) + "_" + std::to_string(++made);
  std::string error;
  // Process numbers come round again, so a schema left by an earlier run may bear this name and is
  // dropped first.
  if (!run_sql(server(), "DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema,
               &error)) {
    ADD_FAILURE() << error;
    return "";
  }
  // The search path makes unqualified table names land in the new schema on every connection made
  // with this string.
  return server() + " options='-c search_path=" + schema +
         (extra_options.empty() ? "" : " " + extra_options) + "'";
}

std::unique_ptr<storage::PostgresBook> made_book(const std::string& conninfo) {
  auto book = std::make_unique<storage::PostgresBook>(conninfo);
  storage::CreateReport made;
  book->make("", false, made);
  if (made.outcome != storage::CreateOutcome::kCreated) return nullptr;
  return book;
}

bool run_sql(const std::string& conninfo, const std::string& sql, std::string* error) {
  pg::Connection db;
  if (!db.connect(conninfo) || !db.run(sql)) {
    if (error) *error = db.error();
    return false;
  }
  return true;
}

std::string query(const std::string& conninfo, const std::string& sql) {
  pg::Connection db;
  pg::Rows rows;
  // A failed connection, a failed statement and a result without rows all give an empty string.
  if (!db.connect(conninfo) || !db.run(sql, {}, rows) || rows.count() == 0) return "";
  return rows.text(0, 0);
}

bool await_readable(int socket, int timeout_ms) {
  // poll ignores a negative descriptor and would sit out the whole timeout.
  if (socket < 0) return false;
  pollfd fd{socket, POLLIN, 0};
  return poll(&fd, 1, timeout_ms) == 1;
}

PrivateServer::PrivateServer() {
  // Its own folder in /tmp, open to the unprivileged user that runs the
  // server when the tests run as root (a test's working folder is not).
  char templ[] = "/tmp/keystead-pg-XXXXXX";
  // dir_ is still empty here, which tells the destructor there is nothing to stop or remove.
  if (mkdtemp(templ) == nullptr) return;
  // mkdtemp makes the folder for its owner alone.
  chmod(templ, 0755);
  base_ = templ;
  dir_ = base_ + "/pg";
  // After a failed start conninfo_ stays empty, but dir_ is set, so the destructor still stops and
  // cleans up.
  if (!script("start", dir_)) return;
  std::ifstream in(dir_ + "/conninfo");
  std::getline(in, conninfo_);
}

PrivateServer::~PrivateServer() {
  if (dir_.empty()) return;
  // The server is stopped before the folder it runs from is removed.
  script("stop", dir_);
  std::error_code ec;
  std::filesystem::remove_all(base_, ec);
}
bool PrivateServer::halt() { return script("halt", dir_); }
bool PrivateServer::resume() { return script("resume", dir_); }

}  // namespace pg_test
