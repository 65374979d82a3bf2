// The book in PostgreSQL when its server fails it: the desk's connection
// killed in the middle of a change, a statement timeout, a serialization
// failure, and the server stopped and started under a running desk. The
// change is made whole or not at all, the outcome says the server could not
// be reached (or that another desk kept the book), and the next operation
// connects again. And a change that meets another connection's lock waits as
// long as the desk's waiter says.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/screen_mask.h"
#include "book/listing_book.h"
#include "book/pg_connection.h"
#include "book/postgres_book.h"
#include "platform/timing.h"
#include "support/harness.h"
#include "support/postgres_support.h"
#include "support/storage_support.h"

namespace {

using namespace storage;

using storage_test::listing;

std::string key1(const std::string& code) {
  std::string k1, k2;
  make_listing_keys(listing(code, ""), k1, k2);
  return k1;
}
std::string key2(const std::string& second) {
  std::string k1, k2;
  make_listing_keys(listing("", second), k1, k2);
  return k2;
}

std::string second_of(const INPUT_REC& rec) {
  FIELD_VALUES v;
  std::int16_t status = 0;
  if (!INPUNPACK(rec, v, status)) return "?";
  while (!v[2].empty() && v[2].back() == ' ') v[2].pop_back();
  return v[2];
}

class BookFaults : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    SKIP_WITHOUT_POSTGRES();
    storage_test::small_mask();
  }
  void TearDown() override {
    pg::after_commit_sent = nullptr;
    book.reset();
    harness::Test::TearDown();
  }
  void open_book(const std::string& conninfo) {
    conninfo_ = conninfo;
    book = pg_test::made_book(conninfo);
    ASSERT_NE(book, nullptr);
  }
  ListingOutcome store(const std::string& code, const std::string& second, ListingId& id) {
    INPUT_REC rec;
    NORMALISE_MARKET(rec);
    return book->store(listing(code, second), rec, id);
  }
  // The change of each kind on listing "F1" (stored as Elm): F2 added, F1
  // renamed to Oak, F1 deleted.
  enum class Kind { kStore, kReplace, kRemove };
  ListingOutcome change(Kind kind, ListingId f1) {
    INPUT_REC as_read;
    if (kind != Kind::kStore && !book->read(f1, as_read)) return ListingOutcome::kMismatch;
    INPUT_REC rec = as_read;
    ListingId id = 0;
    switch (kind) {
      case Kind::kStore:
        return store("F2", "Ash", id);
      case Kind::kReplace:
        return book->replace(key1("F1"), key2("Elm"), as_read, listing("F1", "Oak"), rec, f1);
      case Kind::kRemove:
        return book->remove(listing("F1", "Elm"), as_read, f1);
    }
    return ListingOutcome::kMismatch;
  }
  // The book as another connection sees it: the listings' codes and second
  // fields, "code:second;" in handle order.
  std::string contents() {
    pg::Connection db;
    pg::Rows rows;
    if (!db.connect(conninfo_) ||
        !db.run("SELECT string_agg(code || ':' || second_field, ';' ORDER BY id) FROM listings", {},
                rows))
      return "?";
    std::string s = rows.text(0, 0);
    std::string out;
    for (char c : s)
      if (c != ' ') out += c;
    return out;
  }

  std::string conninfo_;
  std::unique_ptr<PostgresBook> book;
};

struct KindCase {
  const char* why;
  int kind;
  const char* made;  // the book once the change is made
};
const KindCase kKinds[] = {
    {"an add", 0, "F1:Elm;F2:Ash"},
    {"an edit", 1, "F1:Oak"},
    {"a delete", 2, ""},
};

TEST_F(BookFaults, AConnectionKilledInTheMiddleOfAChangeChangesNothingAndTheNextConnectsAgain) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.why);
    open_book(pg_test::fresh_book());
    ListingId f1 = 0;
    ASSERT_EQ(store("F1", "Elm", f1), ListingOutcome::kDone);
    const Kind kind = static_cast<Kind>(c.kind);
    // The desk's server process ends after the change's writes, before its
    // commit: the change is rolled back whole.
    bool killed = false;
    book->set_change_hook([&] {
      if (killed) return;
      killed = true;
      ASSERT_EQ(pg_test::query(pg_test::server(), "SELECT pg_terminate_backend(" +
                                                      std::to_string(book->server_process()) +
                                                      ", 10000)"),
                "t");
    });
    EXPECT_EQ(change(kind, f1), ListingOutcome::kUnreachable);
    EXPECT_TRUE(killed);
    EXPECT_EQ(contents(), "F1:Elm");
    // The next operation connects again; the same change then goes through.
    EXPECT_EQ(book->count(), 1);
    EXPECT_EQ(change(kind, f1), ListingOutcome::kDone);
    EXPECT_EQ(contents(), c.made);
  }
}

// A search's rows come inside a transaction that the server ends, with its
// connection, when it stays idle too long (the user looking at a match):
// the next match after the wait comes from a connection made again, and
// the search goes on in order from the match shown, missing none.
TEST_F(BookFaults, ASearchWhoseConnectionEndedWhileTheUserLookedGoesOnFromItsPlace) {
  open_book(pg_test::fresh_book());
  const int listings = PostgresBook::kScanFirstBlock + 20;
  files::Fault why = files::Fault::kNone;
  ASSERT_EQ(book->begin_batch(why), ACCESS::kHeld);
  for (int i = 0; i < listings; ++i) {
    ListingId id = 0;
    ASSERT_EQ(store("S" + std::to_string(i), "Elm", id), ListingOutcome::kDone);
  }
  ASSERT_EQ(book->commit_batch(), files::Fault::kNone);
  const SearchTest test = storage_test::any_listing_test();
  const auto scan = book->scan(test);
  ListingId id = 0, last = 0;
  INPUT_REC rec;
  ASSERT_TRUE(scan->next(id, rec));
  const int before = book->server_process();
  ASSERT_EQ(pg_test::query(pg_test::server(),
                           "SELECT pg_terminate_backend(" + std::to_string(before) + ", 10000)"),
            "t");
  timing::delay(1000);
  int seen = 1;
  for (last = id; scan->next(id, rec); last = id, ++seen) EXPECT_GT(id, last);
  EXPECT_EQ(seen, listings);
  EXPECT_NE(book->server_process(), before);
}

// The desk's connection dropped once its COMMIT is sent, before the answer
// is read. The server goes on with the commit, made slow by a deferred
// trigger (so that the desk asks while the commit is still under way), and
// either keeps the change or refuses it at the end. The desk connects again
// and reports what the server did: DONE and the change there once, or
// nothing changed and nothing there.
TEST_F(BookFaults, AConnectionLostAfterCommitWasSentReportsWhatTheServerDid) {
  struct Case {
    const char* why;
    int kind;  // Kind, or 3: a batch of two adds
    bool kept;
    ListingOutcome outcome;
    const char* after;
  };
  const Case cases[] = {
      {"an add kept", 0, true, ListingOutcome::kDone, "F1:Elm;F2:Ash"},
      {"an edit kept", 1, true, ListingOutcome::kDone, "F1:Oak"},
      {"a delete kept", 2, true, ListingOutcome::kDone, ""},
      {"a batch kept", 3, true, ListingOutcome::kDone, "F1:Elm;F2:Ash;F3:Fir"},
      {"an add refused at commit", 0, false, ListingOutcome::kUnreachable, "F1:Elm"},
      {"an edit refused at commit", 1, false, ListingOutcome::kUnreachable, "F1:Elm"},
      {"a delete refused at commit", 2, false, ListingOutcome::kUnreachable, "F1:Elm"},
      {"a batch refused at commit", 3, false, ListingOutcome::kUnreachable, "F1:Elm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    open_book(pg_test::fresh_book());
    ListingId f1 = 0;
    ASSERT_EQ(store("F1", "Elm", f1), ListingOutcome::kDone);
    std::string error;
    ASSERT_TRUE(pg_test::run_sql(
        conninfo_,
        std::string("CREATE FUNCTION slow_commit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                    "  PERFORM pg_sleep(0.4); ") +
            (c.kept ? "" : "RAISE EXCEPTION 'refused at commit'; ") +
            "  RETURN NULL; END $$; "
            "CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT OR UPDATE OR DELETE ON listings "
            "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION slow_commit()",
        &error))
        << error;
    static int drops;
    drops = 0;
    pg::after_commit_sent = [] { return ++drops == 1; };
    ListingOutcome outcome = ListingOutcome::kMismatch;
    if (c.kind == 3) {
      files::Fault why = files::Fault::kNone;
      ASSERT_EQ(book->begin_batch(why), ACCESS::kHeld);
      ListingId id = 0;
      ASSERT_EQ(store("F2", "Ash", id), ListingOutcome::kDone);
      ASSERT_EQ(store("F3", "Fir", id), ListingOutcome::kDone);
      const files::Fault done = book->commit_batch();
      outcome = done == files::Fault::kNone ? ListingOutcome::kDone
                : book->lost_server()       ? ListingOutcome::kUnreachable
                                            : ListingOutcome::kWriteError;
      EXPECT_FALSE(book->commit_unknown());
    } else {
      outcome = change(static_cast<Kind>(c.kind), f1);
    }
    pg::after_commit_sent = nullptr;
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(book->lost_server(), !c.kept);
    EXPECT_EQ(contents(), c.after);
  }
}

// The schema's upgrade whose connection is dropped once its COMMIT is sent:
// the server kept it, and the upgrade says it was made.
TEST_F(BookFaults, AnUpgradeLostAfterCommitWasSentSaysWhatTheServerDid) {
  const std::string conninfo = pg_test::fresh_book();
  pg::after_commit_sent = [] { return true; };
  int from = -1, to = -1;
  std::string error;
  EXPECT_TRUE(upgrade_book_schema(conninfo, "", from, to, error)) << error;
  pg::after_commit_sent = nullptr;
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, book_schema_version());
  EXPECT_EQ(pg_test::query(conninfo, "SELECT version FROM keystead_book_schema"),
            std::to_string(book_schema_version()));
}

// The same, with the server stopped before the desk can ask: the desk says
// the change may or may not have been made, and once the server is back the
// book holds it once or not at all.
TEST_F(BookFaults, AServerGoneAfterCommitWasSentLeavesTheOutcomeOpen) {
  static pg_test::PrivateServer* stopping;
  pg_test::PrivateServer server;
  ASSERT_TRUE(server.ok());
  stopping = &server;
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "a batch" : "an add");
    open_book(server.conninfo());
    ASSERT_TRUE(pg_test::run_sql(server.conninfo(), "TRUNCATE listings"));
    pg::after_commit_sent = [] { return stopping->halt(); };
    ListingId id = 0;
    if (batch) {
      files::Fault why = files::Fault::kNone;
      ASSERT_EQ(book->begin_batch(why), ACCESS::kHeld);
      ASSERT_EQ(store("F2", "Ash", id), ListingOutcome::kDone);
      EXPECT_NE(book->commit_batch(), files::Fault::kNone);
      EXPECT_TRUE(book->lost_server());
      EXPECT_TRUE(book->commit_unknown());
    } else {
      EXPECT_EQ(store("F2", "Ash", id), ListingOutcome::kUnknown);
      EXPECT_TRUE(book->lost_server());
    }
    pg::after_commit_sent = nullptr;
    ASSERT_TRUE(server.resume());
    const std::string held = pg_test::query(server.conninfo(), "SELECT count(*) FROM listings");
    EXPECT_TRUE(held == "0" || held == "1") << held;
    book.reset();
  }
}

// The desk's connection killed while its batch's COPY is open, rows already
// sent into it: the batch is lost whole, whichever call of the batch finds
// the connection gone (a later store, the send, the commit), the outcome says
// the server could not be reached, and the next batch connects again.
TEST_F(BookFaults, AConnectionKilledWhileABatchsCopyIsOpenLosesTheBatchWhole) {
  enum class Found { kByStores, kBySend, kByCommit };
  const struct {
    const char* why;
    Found found;
  } cases[] = {
      {"found by the stores after it", Found::kByStores},
      {"found by the send", Found::kBySend},
      {"found by the commit", Found::kByCommit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    open_book(pg_test::fresh_book());
    ListingId id = 0;
    ASSERT_EQ(store("F1", "Elm", id), ListingOutcome::kDone);
    files::Fault why = files::Fault::kNone;
    ASSERT_EQ(book->begin_batch(why), ACCESS::kHeld);
    // Enough rows that some went to the server before the kill.
    for (int i = 0; i < 300; ++i)
      ASSERT_EQ(store("B" + std::to_string(i), "Ash", id), ListingOutcome::kDone);
    ASSERT_EQ(
        pg_test::query(pg_test::server(), "SELECT pg_terminate_backend(" +
                                              std::to_string(book->server_process()) + ", 10000)"),
        "t");
    switch (c.found) {
      case Found::kByStores: {
        ListingOutcome outcome = ListingOutcome::kDone;
        for (int i = 300; i < 3000 && outcome == ListingOutcome::kDone; ++i)
          outcome = store("B" + std::to_string(i), "Ash", id);
        EXPECT_EQ(outcome, ListingOutcome::kUnreachable);
        EXPECT_TRUE(book->lost_server());
        // The batch can only be cancelled now.
        EXPECT_EQ(store("C1", "Oak", id), ListingOutcome::kWriteError);
        EXPECT_NE(book->commit_batch(), files::Fault::kNone);
        break;
      }
      case Found::kBySend: {
        std::vector<int> refused;
        EXPECT_EQ(book->send_batch(refused), files::Fault::kIoError);
        EXPECT_TRUE(book->lost_server());
        book->cancel_batch();
        break;
      }
      case Found::kByCommit:
        EXPECT_EQ(book->commit_batch(), files::Fault::kIoError);
        EXPECT_TRUE(book->lost_server());
        EXPECT_FALSE(book->commit_unknown());
        break;
    }
    EXPECT_EQ(contents(), "F1:Elm");
    // The next batch connects again and is kept.
    ASSERT_EQ(book->begin_batch(why), ACCESS::kHeld);
    ASSERT_EQ(store("B1", "Ash", id), ListingOutcome::kDone);
    ASSERT_EQ(book->commit_batch(), files::Fault::kNone);
    EXPECT_EQ(contents(), "F1:Elm;B1:Ash");
  }
}

TEST_F(BookFaults, AStatementTimeoutChangesNothing) {
  open_book(pg_test::fresh_book("-c statement_timeout=300"));
  ListingId f1 = 0;
  ASSERT_EQ(store("F1", "Elm", f1), ListingOutcome::kDone);
  // Every write now takes a second on the server, longer than the desk's
  // statements may.
  std::string error;
  ASSERT_TRUE(pg_test::run_sql(
      conninfo_,
      "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "  PERFORM pg_sleep(1); IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$; "
      "CREATE TRIGGER slow BEFORE INSERT OR UPDATE OR DELETE ON listings FOR EACH ROW "
      "EXECUTE FUNCTION slow()",
      &error))
      << error;
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(change(static_cast<Kind>(c.kind), f1), ListingOutcome::kUnreachable);
    EXPECT_EQ(contents(), "F1:Elm");
  }
  {
    SCOPED_TRACE("a batch's COPY");
    files::Fault why = files::Fault::kNone;
    ASSERT_EQ(book->begin_batch(why), ACCESS::kHeld);
    ListingId id = 0;
    ASSERT_EQ(store("F2", "Ash", id), ListingOutcome::kDone);
    ASSERT_EQ(store("F3", "Fir", id), ListingOutcome::kDone);
    std::vector<int> refused;
    EXPECT_EQ(book->send_batch(refused), files::Fault::kIoError);
    EXPECT_TRUE(book->lost_server());
    book->cancel_batch();
    EXPECT_EQ(contents(), "F1:Elm");
  }
  ASSERT_TRUE(pg_test::run_sql(conninfo_, "DROP TRIGGER slow ON listings"));
  EXPECT_EQ(change(Kind::kReplace, f1), ListingOutcome::kDone);
  EXPECT_EQ(contents(), "F1:Oak");
}

TEST_F(BookFaults, AChangeWaitsForAnotherConnectionsLockAsLongAsTheWaiterSays) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.why);
    open_book(pg_test::fresh_book());
    ListingId f1 = 0;
    ASSERT_EQ(store("F1", "Elm", f1), ListingOutcome::kDone);
    const Kind kind = static_cast<Kind>(c.kind);
    INPUT_REC rec;
    ASSERT_TRUE(book->read(f1, rec));
    pg::Connection admin;
    ASSERT_TRUE(admin.connect(conninfo_));
    ASSERT_TRUE(admin.run("BEGIN"));
    ASSERT_TRUE(admin.run("LOCK TABLE listings IN EXCLUSIVE MODE"));
    // Given up after half a second: nothing changed.
    std::vector<int> asked;
    book->set_waiter([&](int waited) {
      asked.push_back(waited);
      return waited < 500;
    });
    EXPECT_EQ(change(kind, f1), ListingOutcome::kGaveUp);
    EXPECT_EQ(asked, (std::vector<int>{250, 500}));
    EXPECT_EQ(contents(), "F1:Elm");
    // The lock let go while the desk waits: the change is made once.
    book->set_waiter([&](int) { return admin.run("ROLLBACK"); });
    EXPECT_EQ(change(kind, f1), ListingOutcome::kDone);
    EXPECT_EQ(contents(), c.made);
  }
  // A read the waiter gives up on throws; once the lock is gone it is
  // answered.
  pg::Connection admin;
  ASSERT_TRUE(admin.connect(conninfo_));
  ASSERT_TRUE(admin.run("BEGIN"));
  ASSERT_TRUE(admin.run("LOCK TABLE listings IN ACCESS EXCLUSIVE MODE"));
  book->set_waiter([](int waited) { return waited < 250; });
  ListingId id = 0;
  INPUT_REC rec;
  try {
    book->find_by_code(key1("F1"), id, rec);
    ADD_FAILURE() << "the read was answered";
  } catch (const SetUnavailable& why) {
    EXPECT_EQ(why.why, ACCESS::kGaveUp);
  }
  ASSERT_TRUE(admin.run("ROLLBACK"));
  EXPECT_EQ(book->count(), 0);  // the last case deleted F1
}

TEST_F(BookFaults, ASerializationFailureIsTriedAgainOrRefusedNeverHalfMade) {
  struct Case {
    const char* why;
    int failures;
    ListingOutcome outcome;
    const char* after;
  };
  const Case cases[] = {
      {"once: tried again and made", 1, ListingOutcome::kDone, "F1:Elm;F2:Ash"},
      {"twice: tried again and made", 2, ListingOutcome::kDone, "F1:Elm;F2:Ash"},
      {"every time: refused, nothing made", 1000, ListingOutcome::kGaveUp, "F1:Elm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    open_book(pg_test::fresh_book());
    ListingId f1 = 0;
    ASSERT_EQ(store("F1", "Elm", f1), ListingOutcome::kDone);
    // The server refuses the next writes with a serialization failure, as a
    // serializable transaction that met another desk's is refused.
    std::string error;
    ASSERT_TRUE(pg_test::run_sql(
        conninfo_,
        "CREATE SEQUENCE refusals; "
        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "  IF nextval('refusals') <= " +
            std::to_string(c.failures) +
            " THEN RAISE EXCEPTION 'could not serialize access' "
            "    USING ERRCODE = 'serialization_failure'; END IF; "
            "  RETURN NEW; END $$; "
            "CREATE TRIGGER refuse BEFORE INSERT ON listings FOR EACH ROW EXECUTE FUNCTION "
            "refuse()",
        &error))
        << error;
    ListingId id = 0;
    EXPECT_EQ(store("F2", "Ash", id), c.outcome);
    EXPECT_EQ(contents(), c.after);
  }
}

TEST_F(BookFaults, AServerStoppedAndStartedUnderARunningDesk) {
  pg_test::PrivateServer server;
  ASSERT_TRUE(server.ok());
  open_book(server.conninfo());
  ListingId f1 = 0;
  ASSERT_EQ(store("F1", "Elm", f1), ListingOutcome::kDone);

  ASSERT_TRUE(server.halt());
  ListingId id = 0;
  EXPECT_EQ(store("F2", "Ash", id), ListingOutcome::kUnreachable);
  INPUT_REC rec;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      book->read(f1, rec);
      ADD_FAILURE() << "a stopped server answered";
    } catch (const SetUnavailable& why) {
      EXPECT_EQ(why.why, ACCESS::kUnreachable);
    }
  }
  ASSERT_TRUE(server.resume());
  // Back: the desk connects again at its next operation, and the earlier
  // listing is there as it was.
  ASSERT_TRUE(book->read(f1, rec));
  EXPECT_EQ(second_of(rec), "Elm");
  EXPECT_EQ(store("F2", "Ash", id), ListingOutcome::kDone);

  // Restarted between two operations: the desk does not notice.
  ASSERT_TRUE(server.halt());
  ASSERT_TRUE(server.resume());
  EXPECT_EQ(store("F3", "Fir", id), ListingOutcome::kDone);
  ASSERT_TRUE(server.halt());
  ASSERT_TRUE(server.resume());
  EXPECT_EQ(book->count(), 3);
  book.reset();
}

}  // namespace
