// The tests' PostgreSQL server: its connection string (KEYSTEAD_TEST_BOOK,
// set by ctest for the tests that the postgres fixture serves), a schema of
// its own for each test so that tests running at once never meet, plain
// statements for a test to make as another desk or as the administrator,
// and a private server of a test's own for the tests that stop it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "book/postgres_book.h"

namespace pg_test {

// The test server's connection string, "" when there is none to reach.
std::string server();
// Whether a missing server is a failure (KEYSTEAD_REQUIRE_POSTGRES=1).
bool server_required();

// A connection string to the test server whose tables live in a schema of
// their own, made empty now. extra_options are more server settings
// ("-c statement_timeout=300").
std::string fresh_book(const std::string& extra_options = "");
// A book at conninfo with its tables made: nullptr when they could not be.
std::unique_ptr<storage::PostgresBook> made_book(const std::string& conninfo);
// One statement (or several, without parameters) on conninfo; false, with
// the server's message in error, when it fails.
bool run_sql(const std::string& conninfo, const std::string& sql, std::string* error = nullptr);
// The first column of the first row of a query ("" when none or failed).
std::string query(const std::string& conninfo, const std::string& sql);

// Waits up to timeout_ms until something from the server (a notice) can be
// read on a connection's socket; false when nothing came.
bool await_readable(int socket, int timeout_ms = 10000);

// A server of the test's own in a folder of its own, for a test that stops
// and starts it: started by the constructor (ok() false when it could not
// be), stopped and removed by the destructor.
class PrivateServer {
 public:
  PrivateServer();
  ~PrivateServer();
  bool ok() const { return !conninfo_.empty(); }
  const std::string& conninfo() const { return conninfo_; }
  bool halt();
  bool resume();

 private:
  std::string base_, dir_, conninfo_;
};

}  // namespace pg_test

// Skips the test, with a line saying so, where there is no server to test
// the book on; fails it instead under KEYSTEAD_REQUIRE_POSTGRES=1.
#define SKIP_WITHOUT_POSTGRES()                                                            \
  do {                                                                                     \
    if (pg_test::server().empty()) {                                                       \
      if (pg_test::server_required()) FAIL() << "no PostgreSQL server for the book tests"; \
      GTEST_SKIP() << "no PostgreSQL server (KEYSTEAD_TEST_BOOK): the book's tests skip";  \
    }                                                                                      \
  } while (0)
