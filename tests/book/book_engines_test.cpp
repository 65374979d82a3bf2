// The listing book's promises (listing_book.h) held by both engines, the
// office folder and the book in PostgreSQL, from one table of cases run on
// each: codes unique after folding, also for two desks adding one code at
// once; the second-field walk's order and its carrying on after another
// desk's changes; the scan's order and matching; recall by handle; an edit
// or delete of a listing changed or deleted elsewhere refused. Then what the
// book alone promises: a handle beyond 16 bits, an edit refused by the row's
// version even when another desk put the contents back, and forked desks
// adding, editing, deleting and searching at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "base/strings.h"
#include "book/folder_check.h"
#include "book/listing_book.h"
#include "book/postgres_book.h"
#include "book/search_match.h"
#include "platform/backend.h"
#include "platform/book_setting.h"
#include "platform/timing.h"
#include "services/set_check.h"
#include "support/harness.h"
#include "support/postgres_support.h"

namespace {

using namespace storage;

// The parameter the suites below run under. kBook is the one that fills conninfo_ and owned_ in
// the fixture; under kFolder both stay empty and book() falls back to folder_book().
enum class Engine { kFolder, kBook };

// Code 10, second field 15, price 9, town 8: the town is compared by the
// packed test of a scan.
void book_mask() {
  // The widths are globals read at each call, so values_of pads to whatever is set at that moment.
  // The code's 10 is also written out in SQL further down, where 'Q1        ' is Q1 and eight
  // blanks; a change here has to be made there too.
  base::MASK_FIELD_COUNT = 4;
  base::MASK_FIELDS[1].LEN = 10;
  base::MASK_FIELDS[2].LEN = 15;
  base::MASK_FIELDS[3].LEN = 9;
  base::MASK_FIELDS[4].LEN = 8;
}

// One listing, or one set of search criteria, in plain text. The price defaults to "100" so that a
// stored listing has a readable one; criteria that are not about price must therefore say .price =
// "", or they would look for 100. Designated initialisers have to follow the order of declaration,
// so new members are best added at the end.
struct Entry {
  std::string code = "", second = "", price = "100", town = "";
  std::string agent = "", listing_date = "", status = "", commission = "";
};

// Values count from 1, as the mask's fields do. The result is padded to the mask's widths, which
// is why later checks compare an unpacked value with values_of(...)[2] and not with the bare text.
FIELD_VALUES values_of(const Entry& e) {
  FIELD_VALUES v;
  v[1] = e.code;
  v[2] = e.second;
  v[3] = e.price;
  v[4] = e.town;
  PAD_FIELDS(v);
  return v;
}

// Carries the half of an Entry that values_of leaves out: agent, date, status and commission. The
// listing's values are not packed here, so searches pack them into the record afterwards with
// CHPACK.
INPUT_REC market_of(const Entry& e) {
  INPUT_REC rec;
  rec.AGENT_ONE = e.agent;
  rec.LISTING_DATE = e.listing_date;
  rec.SALE_STATUS = e.status;
  rec.AGENT_ONE_PCT = e.commission;
  NORMALISE_MARKET(rec);
  return rec;
}

// Takes the code back out of a stored record without its padding, so that it compares with the
// text given to store(). A record that does not unpack gives "?", which shows up in the list a
// test compares instead of dropping out of it.
std::string code_of(const INPUT_REC& rec) {
  FIELD_VALUES v;
  std::int16_t status = 0;
  if (!INPUNPACK(rec, v, status)) return "?";
  std::string c = v[1];
  while (!c.empty() && c.back() == ' ') c.pop_back();
  return c;
}

// Each test gets a newly made, empty book of the engine under test. Tests reach it through book()
// alone and so run unchanged on both engines; desk() opens the same book from a second process,
// through conninfo_ or the folder.
class Engines : public harness::Test, public ::testing::WithParamInterface<Engine> {
 protected:
  // The order matters: owned_ has to be set before the first call of book(), since book() would
  // otherwise hand out the folder's book and make() would create the wrong one.
  void SetUp() override {
    harness::Test::SetUp();
    if (GetParam() == Engine::kBook) {
      SKIP_WITHOUT_POSTGRES();
      // Each test has a book of its own on the server, so listings of one test cannot change the
      // counts of another. An empty string means that none could be made.
      conninfo_ = pg_test::fresh_book();
      ASSERT_FALSE(conninfo_.empty());
      owned_ = std::make_unique<PostgresBook>(conninfo_);
    }
    base::DATA_DRIVE = "C:";
    book_mask();
    CreateReport made;
    book().make(base::DATA_DRIVE, false, made);
    ASSERT_EQ(made.outcome, CreateOutcome::kCreated);
    // Set a second time so that the tests start from these widths whatever make() has left in the
    // mask's globals.
    book_mask();
  }
  void TearDown() override {
    // Also runs after a SetUp that skipped or failed, so the book may not be open. For the folder,
    // each test ends with a check that its changes left the data files consistent with each other.
    if (GetParam() == Engine::kFolder && book().is_open()) {
      EXPECT_TRUE(check_data_files().empty());
      book().close();
    }
    // The book goes before the harness takes down what it set up. For the folder owned_ is null
    // and this does nothing.
    owned_.reset();
    harness::Test::TearDown();
  }
  ListingBook& book() { return owned_ ? *owned_ : folder_book(); }

  // The outcome is checked without stopping the test, so a caller that uses the handle should
  // expect kDone; after a refusal the value returned is no handle to rely on.
  ListingId store(const Entry& e, ListingOutcome want = ListingOutcome::kDone) {
    INPUT_REC rec = market_of(e);
    ListingId id = 0;
    EXPECT_EQ(book().store(values_of(e), rec, id), want) << e.code;
    return id;
  }

  // Another desk: a process of its own with the book open, running work; its
  // exit status is what work returns.
  pid_t desk(const std::function<int(ListingBook&)>& work) {
    // The parent returns at once with the process still running, which lets a test start several
    // desks that really overlap. What work captured by reference is the child's own copy of the
    // memory: writes to it do not reach the parent, and only the exit status comes back.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child starts with a copy of the parent's globals, among them the state of the parent's
    // open book. They are reset first, and the drive and the mask are then set anew.
    platform::reset_all_state();
    base::DATA_DRIVE = "C:";
    book_mask();
    std::unique_ptr<PostgresBook> own;
    // A libpq connection must not be used from two processes after a fork, so the child connects
    // for itself and leaves the inherited owned_ alone.
    if (GetParam() == Engine::kBook) own = std::make_unique<PostgresBook>(conninfo_);
    ListingBook& b = own ? static_cast<ListingBook&>(*own) : folder_book();
    // Waiting goes on while waited is below 60000 and is given up from there, so a desk that
    // cannot get its turn ends with a failure status instead of holding up the test.
    b.set_waiter([](int waited) { return waited < 60000; });
    OpenReport opened;
    b.open("C:", opened);
    // The value 90 lies apart from the small numbers the works return and from the 100 and up that
    // finish() gives for a signal, so a failed open can be told from a failed step.
    if (opened.outcome != OpenOutcome::kOpened) _exit(90);
    book_mask();
    // An exit status keeps eight bits, so work must return 0 to 255. By custom here 0 is success
    // and each other number names the step that failed.
    const int status = work(b);
    b.close();
    // _exit and not exit or return: destructors and exit handlers must not run in the child.
    // Destroying the inherited owned_ would close the parent's session on the server, and
    // returning would carry on with the test a second time.
    _exit(status);
  }
  // Waits for the desk and reaps it. A desk killed by a signal gives 100 plus the signal's number,
  // 111 for a segmentation fault (signal 11) on Linux, so a crash cannot pass for a 0.
  static int finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  }
  // Another desk's work, which changes the book. Once it is done, the book
  // has told this desk of the change (listing_book.h): a book on a server
  // does so by a notice on this desk's connection, waited for here. Then
  // the clock moves on a millisecond, as at a key press.
  int at_another_desk(const std::function<int(ListingBook&)>& work) {
    // The desk has finished and closed its book before this desk looks, so a test that uses this
    // has a fixed order of events. The work is expected to change the book, since a notice is
    // waited for afterwards.
    const int status = finish(desk(work));
    heard_of_changes();
    return status;
  }
  // After another desk's or an administrator's change: the book's notice of
  // it has come, and a millisecond passes.
  void heard_of_changes() {
    // The folder's book sends no notice, so for it only the clock has to move. A closed book has
    // no connection to wait on.
    if (owned_ && owned_->is_open()) {
      // This only waits until there is something to read on the socket; the notice itself is taken
      // in by the book's next read.
      EXPECT_TRUE(pg_test::await_readable(owned_->notice_socket()));
    }
    // Without this the next read could fall in the same millisecond as the last one, in which case
    // a book on the server may still answer from the rows it kept.
    timing::delay(1);
  }

  // The folded, padded code key, as find_by_code, read_if_filed and replace expect it. The code is
  // enough for it, so callers pass an Entry with nothing else filled in.
  static std::string key1_of(const Entry& e) {
    std::string k1, k2;
    make_listing_keys(values_of(e), k1, k2);
    return k1;
  }
  // The same for the second field's key: callers leave the code out, as in key2_of({.second =
  // "Elm"}). replace() takes it as the key the listing was filed under before the edit.
  static std::string key2_of(const Entry& e) {
    std::string k1, k2;
    make_listing_keys(values_of(e), k1, k2);
    return k2;
  }

  // The codes the walk by the second field hands out from the start.
  std::vector<std::string> walk() {
    // An empty key and handle 0 stand before the first listing. Each step moves both on to the
    // listing it hands out, so the pair is the walk's whole position and the walk can be stopped
    // and taken up again from it.
    std::vector<std::string> seen;
    std::string key;
    ListingId id = 0;
    INPUT_REC rec;
    while (book().next_by_second(key, id, rec)) seen.push_back(code_of(rec));
    return seen;
  }

  // The codes a full scan with these criteria shows, tested in full as the
  // search screen tests them.
  std::vector<std::string> search(const Entry& criteria) {
    // Runs a search in two stages. The scan gets the prepared test and may use it to leave
    // listings out early; the loop then applies the exact tests to whatever comes. The result is
    // right only if the scan never drops a match, which is what several tests below check.
    FIELD_VALUES c = values_of(criteria);
    c[1] = base::UPPER_CASE(c[1]);
    c[2] = base::UPPER_CASE(c[2]);
    INPUT_REC crit = market_of(criteria);
    // The packed array is cleared before the criteria are packed, so that nothing but the criteria
    // is compared.
    crit.PACKED_ARRAY.fill(0);
    EXPECT_TRUE(CHPACK(c, crit));
    double low = 0, high = kNoPriceLimit;
    int invalid = 0;
    // Turns the price text into bounds that both count: "100-200" is 100 to 200, "-150" has no
    // lower limit, "250-" no upper one, and "1000000" is that one price. An empty text leaves
    // every price in.
    PRICE_RANGE(criteria.price, low, high, invalid);
    SearchTest test;
    prepare_search_test(crit, low, high, test);
    std::vector<std::string> shown;
    const auto scan = book().scan(test);
    ListingId id = 0, last = 0;
    INPUT_REC rec;
    while (scan->next(id, rec)) {
      // Strictly greater, so a listing handed out twice fails here as well as one out of order.
      // last starts at 0, below the first handle.
      EXPECT_GT(id, last) << "the scan goes in handle order";
      last = id;
      bool match = false;
      // A null return means that the comparison could be made; whether the listing matched is in
      // match.
      EXPECT_EQ(COMPARE_RECORD(crit, rec, match), nullptr);
      std::string price;
      EXPECT_TRUE(packed_value(rec.PACKED_ARRAY, kPriceValue, price));
      bool in_range = false, corrupt = false;
      PRICE_IN_RANGE(price, low, high, in_range, corrupt);
      // corrupt is not looked at because in_range already covers it: a price that is no number
      // counts as within the range, so the listing is shown and not silently lost. The tables
      // below rely on this for prices such as 12x.
      if (match && in_range) shown.push_back(code_of(rec));
    }
    return shown;
  }

  // Names the test's book on the server for desk(), for SQL run beside the book and for a second
  // connection. Empty for the folder.
  std::string conninfo_;
  // Held as a PostgresBook and not as a ListingBook because some tests need what only it offers:
  // the notice socket, the server process and the count of rows scanned.
  std::unique_ptr<PostgresBook> owned_;
};

using Codes = std::vector<std::string>;

TEST_P(Engines, CodesAreUniqueAfterFolding) {
  struct Case {
    const char* why;
    std::string first, second;
    ListingOutcome outcome;
  };
  // The cases share one book, so each uses codes that no other case does; a code used again would
  // be refused for the wrong reason.
  const Case cases[] = {
      {"small and capital letters", "ab1", "AB1", ListingOutcome::kCodeOnFile},
      {"the PC set's accented pairs", "\x82t\x82", "\x90T\x90", ListingOutcome::kCodeOnFile},
      {"trailing blanks are the padding", "C1", "C1   ", ListingOutcome::kCodeOnFile},
      {"another code", "D1", "D2", ListingOutcome::kDone},
      {"a letter without a capital stays itself",
       "\xa0"
       "1",
       "A1", ListingOutcome::kDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Listings of earlier cases are still there, so the count is compared with this one: two more
    // when both codes are stored, one more when the second is refused.
    const int before = book().count();
    store({.code = c.first, .second = "X"});
    store({.code = c.second, .second = "Y"}, c.outcome);
    EXPECT_EQ(book().count(), before + (c.outcome == ListingOutcome::kDone ? 2 : 1));
  }
  // An edit onto a code another listing holds after folding is refused too.
  const ListingId id = store({.code = "E1", .second = "Z"});
  INPUT_REC as_read;
  ASSERT_TRUE(book().read(id, as_read));
  INPUT_REC rec = as_read;
  // "d1" folds to D1, which the case "another code" has stored. Taking that case out would let
  // this edit through.
  EXPECT_EQ(book().replace(key1_of({.code = "E1"}), key2_of({.second = "Z"}), as_read,
                           values_of({.code = "d1", .second = "Z"}), rec, id),
            ListingOutcome::kCodeOnFile);
  // The refused edit must have left the row as it was. rec is read anew since it was also handed
  // to replace().
  ASSERT_TRUE(book().read(id, rec));
  EXPECT_EQ(code_of(rec), "E1");
}

// Each round starts three desks before waiting for one of them, so that their stores overlap. The
// check for a free code and the storing must be one step for the book, or two desks could both
// find the code free.
TEST_P(Engines, TwoDesksAddingOneCodeAtOnceStoreItOnce) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const std::string code = "SAME" + std::to_string(round);
    std::vector<pid_t> desks;
    for (int d = 0; d < 3; ++d)
      desks.push_back(desk([&, d](ListingBook& b) {
        INPUT_REC rec = market_of({});
        ListingId id = 0;
        // Desk 1 writes the code with a small first letter, sAME0 for SAME0, so the race is
        // decided on the folded key and not on the text as typed.
        const ListingOutcome o = b.store(values_of({.code = d == 1 ? "s" + code.substr(1) : code,
                                                    .second = "DESK" + std::to_string(d)}),
                                         rec, id);
        return o == ListingOutcome::kDone ? 0 : o == ListingOutcome::kCodeOnFile ? 1 : 2;
      }));
    std::map<int, int> outcomes;
    for (pid_t p : desks) ++outcomes[finish(p)];
    // Of the three exit statuses one must be 0 (stored) and two 1 (code on file). A 2 is some
    // other outcome, and 90 or more means that the desk did not get to its store.
    EXPECT_EQ(outcomes, (std::map<int, int>{{0, 1}, {1, 2}}));
    ListingId id = 0;
    INPUT_REC rec;
    EXPECT_TRUE(book().find_by_code(key1_of({.code = code}), id, rec));
  }
  // Four rounds with one listing stored in each.
  EXPECT_EQ(book().count(), 4);
}

// Oak, OAK and oak fold to one key, so O1, O2 and O3 are told apart by their handles alone, which
// follow the order they were stored in.
TEST_P(Engines, TheSecondFieldWalkGoesByKeyThenHandleAndCarriesOnAfterOtherDesks) {
  store({.code = "O1", .second = "Oak"});
  store({.code = "E1", .second = "elm"});
  store({.code = "O2", .second = "OAK"});
  store({.code = "P1", .second = "Pine"});
  store({.code = "O3", .second = "oak"});
  EXPECT_EQ(walk(), (Codes{"E1", "O1", "O2", "O3", "P1"}));

  // Stopped at O2: another desk deletes O3, adds O4 under the same key and
  // M1 before it; the walk goes on from (OAK, O2's handle).
  std::string key;
  ListingId id = 0;
  INPUT_REC rec;
  // Three steps hand out E1, O1 and O2, which leaves the position at OAK with O2's handle.
  ASSERT_TRUE(book().next_by_second(key, id, rec));
  ASSERT_TRUE(book().next_by_second(key, id, rec));
  ASSERT_TRUE(book().next_by_second(key, id, rec));
  ASSERT_EQ(code_of(rec), "O2");
  EXPECT_EQ(
      at_another_desk([&](ListingBook& b) {
        ListingId o3 = 0;
        INPUT_REC r;
        if (!b.find_by_code(key1_of({.code = "O3"}), o3, r)) return 1;
        if (b.remove(values_of({.code = "O3", .second = "oak"}), r, o3) != ListingOutcome::kDone)
          return 2;
        ListingId made = 0;
        INPUT_REC m = market_of({});
        if (b.store(values_of({.code = "O4", .second = "Oak"}), m, made) != ListingOutcome::kDone)
          return 3;
        m = market_of({});
        return b.store(values_of({.code = "M1", .second = "Maple"}), m, made) ==
                       ListingOutcome::kDone
                   ? 0
                   : 4;
      }),
      0);
  Codes rest;
  while (book().next_by_second(key, id, rec)) rest.push_back(code_of(rec));
  // O4 has O2's key and a higher handle, so it still lies ahead. MAPLE sorts before OAK, behind
  // the position, so M1 is missed here and appears only in the walk from the start below.
  EXPECT_EQ(rest, (Codes{"O4", "P1"}));
  EXPECT_EQ(walk(), (Codes{"E1", "M1", "O1", "O2", "O4", "P1"}));
}

TEST_P(Engines, TheScanGoesInHandleOrderWithTheSearchesMatching) {
  store({.code = "S1",
         .second = "A",
         .price = "150",
         .town = "Smith",
         .agent = "JONES",
         .listing_date = "03/15/92"});
  // "Jo nes" has a blank inside and is still found by the agent "jones": names are compared
  // without blanks and case.
  store({.code = "S2",
         .second = "B",
         .price = "250",
         .town = "smithers",
         .agent = "Jo nes",
         .listing_date = "07/01/99"});
  store({.code = "S3",
         .second = "C",
         .price = "90",
         .town = "Spit",
         .agent = "KING",
         .listing_date = "12/31/95"});
  // The price 12x is no number, so S4 turns up under each price range in the table that gives
  // nothing else to match. Its empty agent and date keep it out of the searches by those.
  store({.code = "S4",
         .second = "D",
         .price = "12x",
         .town = "Jan",
         .agent = "",
         .listing_date = ""});
  // The year 05 is read as 2005, so S5 comes after S2's 1999 in the search from 01/01/99.
  store({.code = "S5",
         .second = "E",
         .price = "1000000",
         .town = "JEN",
         .agent = "KING",
         .listing_date = "01/01/05"});
  struct Case {
    const char* why;
    Entry criteria;
    Codes shown;
  };
  // For "S I" the second place is open, so Smith, smithers and Spit all fit. In the last case
  // three criteria meet: S5 also has the agent KING, but its town and price rule it out, which
  // leaves S3.
  const Case cases[] = {
      {"blank criteria: every listing", {.price = ""}, {"S1", "S2", "S3", "S4", "S5"}},
      {"a prefix, in any case", {.price = "", .town = "SMI"}, {"S1", "S2"}},
      {"a blank matches any character", {.price = "", .town = "S I"}, {"S1", "S2", "S3"}},
      {"J N", {.price = "", .town = "j n"}, {"S4", "S5"}},
      {"a price range; a corrupt price is shown", {.price = "100-200"}, {"S1", "S4"}},
      {"up to a price", {.price = "-150"}, {"S1", "S3", "S4"}},
      {"from a price", {.price = "250-"}, {"S2", "S4", "S5"}},
      {"one price", {.price = "1000000"}, {"S4", "S5"}},
      {"an agent, blanks and case aside", {.price = "", .agent = "jones"}, {"S1", "S2"}},
      {"a date range", {.price = "", .listing_date = "01/01/92-12/31/95"}, {"S1", "S3"}},
      {"from a date", {.price = "", .listing_date = "01/01/99-"}, {"S2", "S5"}},
      {"all at once", {.price = "-500", .town = "S", .agent = "KING"}, {"S3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(search(c.criteria), c.shown);
  }
}

// What the book pushes into SQL may only ever let through more listings
// than the matching code, never fewer: the same cases, shown the same on
// both engines, at the edges of each pushed test.
TEST_P(Engines, TheScansPushedTestsNeverLoseAMatch) {
  // The listings sit at the edges of the tests: prices on a bound (100, 200) and just off it
  // (99.99, 200.5), signs that mean something in a LIKE pattern, letters outside ASCII, and dates
  // on both sides of the century rule.
  store({.code = "A1", .price = "100", .town = "Smith", .status = "ACTIVE"});
  store({.code = "A2", .price = "200", .town = "smi th", .status = "Ac tive"});
  store({.code = "A3", .price = "200.5", .town = "J%N_x", .status = "active"});
  store({.code = "A4", .price = "12x", .town = "M\x81ller", .status = "SOLD", .commission = "3"});
  store({.code = "A5", .price = "", .town = "\xa0la", .commission = "3.0"});
  // 99.99 is below the range 100-200 and above the range up to 99, so A6 is in neither; a test
  // that rounded prices would let it in. Its date, in 79, counts as 2079 and so is later than
  // 12/31/99.
  store({.code = "A6", .price = "99.99", .town = " Smith", .listing_date = "01/01/79"});
  store({.code = "A7", .price = "250000", .town = "?ELM", .listing_date = "01/01/80"});
  store({.code = "A8",
         .price = "1,000",
         .town = "\x9a"
                 "BER",
         .listing_date = "12/31/99"});
  // Stored under another form: wider code and second field, a narrower
  // price. Value 4 on stands where it did, so the packed test still finds it.
  base::MASK_FIELDS[1].LEN = 11;
  base::MASK_FIELDS[2].LEN = 16;
  // 11 + 16 + 7 is 34, the same as 10 + 15 + 9, so the town starts at the same place under both
  // forms. The price stands elsewhere, so it has to be read by the form the listing was stored
  // under: A9's 150 must still be found.
  base::MASK_FIELDS[3].LEN = 7;
  store({.code = "A9", .price = "150", .town = "Smith", .status = "ACTIVE"});
  // Has to come before the searches, because search() pads and packs its criteria by the widths
  // set at that moment.
  book_mask();
  struct Case {
    const char* why;
    Entry criteria;
    Codes shown;
  };
  // In "SMI T" the blank stands for any one character and the T must be fifth: "smi th" fits,
  // while Smith has an h there. A4 and A8 appear under each price range because 12x and 1,000 do
  // not read as numbers.
  const Case cases[] = {
      {"empty criteria: every listing",
       {.price = ""},
       {"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9"}},
      {"small letters find capitals and back", {.price = "", .town = "SMITH"}, {"A1", "A9"}},
      {"a blank matches any character, also a blank", {.price = "", .town = "SMI T"}, {"A2"}},
      {"a leading blank", {.price = "", .town = " S"}, {"A6"}},
      {"the PC set's accented pairs fold", {.price = "", .town = "m\x9aL"}, {"A4"}},
      {"a small letter whose capital the set lacks stays itself",
       {.price = "", .town = "\xa0L"},
       {"A5"}},
      {"an accented capital finds its small letter",
       {.price = "",
        .town = "\x81"
                "b"},
       {"A8"}},
      {"LIKE's own signs are plain characters", {.price = "", .town = "J%N_"}, {"A3"}},
      {"a question mark is a character too", {.price = "", .town = "?E"}, {"A7"}},
      {"the bounds of a price range count; corrupt prices are shown",
       {.price = "100-200"},
       {"A1", "A2", "A4", "A8", "A9"}},
      {"a price the number rules do not read (1,000) is shown as corrupt",
       {.price = "200-200.5"},
       {"A2", "A3", "A4", "A8"}},
      {"an empty price reads as 0", {.price = "-99"}, {"A4", "A5", "A8"}},
      {"from a price", {.price = "250000-"}, {"A4", "A7", "A8"}},
      {"a sale status, blanks and case aside",
       {.price = "", .status = "active"},
       {"A1", "A2", "A3", "A9"}},
      {"a percentage compares as text", {.price = "", .commission = "3"}, {"A4"}},
      {"dates across the century rule: 79 is 2079, 80 is 1980",
       {.price = "", .listing_date = "01/01/80-12/31/99"},
       {"A7", "A8"}},
      {"a range up to 1/1/79 reaches 2079",
       {.price = "", .listing_date = "12/31/99-"},
       {"A6", "A8"}},
      {"all at once", {.price = "100-200", .town = "s", .status = "ACTIVE"}, {"A1", "A2", "A9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(search(c.criteria), c.shown);
  }
}

// A scan in progress and other desks' changes: once the clock has moved
// (a key press), the listings it hands out are the book as it is now; this
// desk's own change is seen at once.
TEST_P(Engines, TheScanCarriesOnAfterOtherDesksChanges) {
  // Stores C1 to C6, which all match at first. The scan below stays open while the listings ahead
  // of it are changed.
  for (int i = 1; i <= 6; ++i) store({.code = "C" + std::to_string(i), .town = "Smith"});
  FIELD_VALUES c = values_of({.price = "", .town = "smith"});
  INPUT_REC crit = market_of({});
  crit.PACKED_ARRAY.fill(0);
  ASSERT_TRUE(CHPACK(c, crit));
  SearchTest test;
  prepare_search_test(crit, 0, kNoPriceLimit, test);
  const auto scan = book().scan(test);
  ListingId id = 0;
  INPUT_REC rec;
  ASSERT_TRUE(scan->next(id, rec));
  EXPECT_EQ(code_of(rec), "C1");
  // This desk moves C2 out of the search.
  ListingId c2 = 0;
  INPUT_REC as_read;
  // C2 is changed after the scan was opened and before it got that far, so anything the scan has
  // read ahead by then must not be handed out.
  ASSERT_TRUE(book().find_by_code(key1_of({.code = "C2"}), c2, as_read));
  INPUT_REC out = as_read;
  ASSERT_EQ(book().replace(key1_of({.code = "C2"}), key2_of({}), as_read,
                           values_of({.code = "C2", .town = "Jones"}), out, c2),
            ListingOutcome::kDone);
  ASSERT_TRUE(scan->next(id, rec));
  EXPECT_EQ(code_of(rec), "C3");
  // Another desk moves C4 out, deletes C5 and adds C7.
  EXPECT_EQ(
      at_another_desk([&](ListingBook& b) {
        ListingId got = 0;
        INPUT_REC r;
        if (!b.find_by_code(key1_of({.code = "C4"}), got, r)) return 1;
        INPUT_REC o = r;
        if (b.replace(key1_of({.code = "C4"}), key2_of({}), r,
                      values_of({.code = "C4", .town = "Jones"}), o, got) != ListingOutcome::kDone)
          return 2;
        if (!b.find_by_code(key1_of({.code = "C5"}), got, r)) return 3;
        if (b.remove(values_of({.code = "C5"}), r, got) != ListingOutcome::kDone) return 4;
        INPUT_REC m = market_of({});
        return b.store(values_of({.code = "C7", .town = "Smith"}), m, got) == ListingOutcome::kDone
                   ? 0
                   : 5;
      }),
      0);
  timing::delay(100);  // a key press
  // A set, since the test does not fix whether C7 comes before or after C6; that depends on the
  // handle the book gives it. The loop still checks that the handles rise.
  std::set<std::string> rest;
  ListingId last = id;
  while (scan->next(id, rec)) {
    EXPECT_GT(id, last);
    last = id;
    // The scan may hand out a listing that no longer matches, as its promise is only to lose none,
    // so the exact comparison decides here as it does in search().
    bool match = false;
    EXPECT_EQ(COMPARE_RECORD(crit, rec, match), nullptr);
    if (match) rest.insert(code_of(rec));
  }
  EXPECT_EQ(rest, (std::set<std::string>{"C6", "C7"}));
}

TEST_P(Engines, AListingIsRecalledByItsHandle) {
  const ListingId a = store({.code = "R1", .second = "Elm"});
  const ListingId b = store({.code = "R2", .second = "Oak"});
  INPUT_REC rec;
  ASSERT_TRUE(book().read(b, rec));
  EXPECT_EQ(code_of(rec), "R2");
  EXPECT_TRUE(book().read_if_filed(b, key1_of({.code = "R2"}), rec));
  EXPECT_EQ(code_of(rec), "R2");
  // The handle is right but the listing is filed under another code, so the recall is refused. A
  // caller that remembers handle and code together thus notices a recoded listing.
  EXPECT_FALSE(book().read_if_filed(b, key1_of({.code = "R1"}), rec));
  // Changed at another desk: read as it is now; recoded: no longer filed.
  EXPECT_EQ(at_another_desk([&](ListingBook& d) {
              INPUT_REC r;
              if (!d.read(a, r)) return 1;
              INPUT_REC out = r;
              return d.replace(key1_of({.code = "R1"}), key2_of({.second = "Elm"}), r,
                               values_of({.code = "R9", .second = "Elm"}), out,
                               a) == ListingOutcome::kDone
                         ? 0
                         : 2;
            }),
            0);
  // An edit that changes the code keeps the handle: a now reads as R9, and the old code no longer
  // fits it.
  ASSERT_TRUE(book().read(a, rec));
  EXPECT_EQ(code_of(rec), "R9");
  EXPECT_FALSE(book().read_if_filed(a, key1_of({.code = "R1"}), rec));
  ASSERT_TRUE(book().read(b, rec));
  EXPECT_EQ(book().remove(values_of({.code = "R2", .second = "Oak"}), rec, b),
            ListingOutcome::kDone);
  EXPECT_FALSE(book().read(b, rec));
  // A handle far beyond those given out, then 0, which is no listing's handle: both must simply
  // find nothing.
  EXPECT_FALSE(book().read(b + 1000, rec));
  EXPECT_FALSE(book().read(0, rec));
}

TEST_P(Engines, AnEditOrDeleteOfAListingChangedOrDeletedElsewhereIsRefused) {
  struct Case {
    const char* why;
    bool elsewhere_deletes;
    bool we_delete;
  };
  const Case cases[] = {
      {"changed there, edited here", false, false},
      {"changed there, deleted here", false, true},
      {"deleted there, edited here", true, false},
      {"deleted there, deleted here", true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case has a code of its own, T1 to T4, since a listing that was changed and not deleted
    // stays in the book for the rest of the test.
    const std::string code = "T" + std::to_string(++n);
    const ListingId id = store({.code = code, .second = "Elm"});
    INPUT_REC as_read;
    ASSERT_TRUE(book().read(id, as_read));
    // The other desk's change falls between this desk's read and its edit. as_read is kept from
    // before it and is what the book has to recognise as out of date.
    EXPECT_EQ(at_another_desk([&](ListingBook& d) {
                INPUT_REC r;
                if (!d.read(id, r)) return 1;
                INPUT_REC out = r;
                const ListingOutcome o =
                    c.elsewhere_deletes
                        ? d.remove(values_of({.code = code, .second = "Elm"}), r, id)
                        : d.replace(key1_of({.code = code}), key2_of({.second = "Elm"}), r,
                                    values_of({.code = code, .second = "Birch"}), out, id);
                return o == ListingOutcome::kDone ? 0 : 2;
              }),
              0);
    INPUT_REC rec = as_read;
    const ListingOutcome ours =
        c.we_delete ? book().remove(values_of({.code = code, .second = "Elm"}), as_read, id)
                    : book().replace(key1_of({.code = code}), key2_of({.second = "Elm"}), as_read,
                                     values_of({.code = code, .second = "Ash"}), rec, id);
    // A listing deleted elsewhere gives the same outcome as one changed there, so a caller need
    // not tell the two apart to know that nothing was written.
    EXPECT_EQ(ours, ListingOutcome::kChangedElsewhere);
    INPUT_REC now;
    if (c.elsewhere_deletes) {
      EXPECT_FALSE(book().read(id, now));
    } else {
      ASSERT_TRUE(book().read(id, now));
      FIELD_VALUES v;
      std::int16_t status = 0;
      ASSERT_TRUE(INPUNPACK(now, v, status));
      // Birch is the other desk's change. Finding Ash here would mean that the refused edit had
      // overwritten it.
      EXPECT_EQ(v[2], values_of({.second = "Birch"})[2]);
    }
  }
}

// A desk that has looked up and walked every listing (a book then keeps
// them) sees another desk's add, edit and delete at its next lookup and
// walk.
TEST_P(Engines, ALookupAndAWalkShowAnotherDesksAddEditAndDelete) {
  struct Case {
    const char* why;
    // Runs in the other desk's process, on that desk's book. The handle of E1 is passed in because
    // the cases are written before the listing is stored.
    std::function<ListingOutcome(ListingBook&, ListingId elm)> change;
    Codes walked;
    std::string elm_second;  // what a lookup of E1 finds ("" none)
  };
  const Case cases[] = {
      {"an add",
       [](ListingBook& b, ListingId) {
         INPUT_REC m = market_of({});
         ListingId made = 0;
         return b.store(values_of({.code = "F1", .second = "Fir"}), m, made);
       },
       {"A1", "E1", "F1", "O1"},
       "Elm"},
      {"an edit",
       [](ListingBook& b, ListingId elm) {
         INPUT_REC r;
         // Here kMismatch only stands for "not done": the caller turns each outcome other than
         // kDone into exit status 1.
         if (!b.read(elm, r)) return ListingOutcome::kMismatch;
         INPUT_REC out = r;
         return b.replace(key1_of({.code = "E1"}), key2_of({.second = "Elm"}), r,
                          values_of({.code = "E1", .second = "Pine"}), out, elm);
       },
       {"A1", "O1", "E1"},
       "Pine"},
      {"a delete",
       [](ListingBook& b, ListingId elm) {
         INPUT_REC r;
         if (!b.read(elm, r)) return ListingOutcome::kMismatch;
         return b.remove(values_of({.code = "E1", .second = "Elm"}), r, elm);
       },
       {"A1", "O1"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Removes what the case before left, so that each starts from the same three listings. F1 is
    // there only after the add, and E1 is gone after the delete, so a code not found is passed
    // over.
    for (const char* code : {"A1", "E1", "O1", "F1"}) {
      ListingId id = 0;
      INPUT_REC rec;
      FIELD_VALUES v;
      std::int16_t status = 0;
      if (book().find_by_code(key1_of({.code = code}), id, rec) && INPUNPACK(rec, v, status)) {
        ASSERT_EQ(book().remove(v, rec, id), ListingOutcome::kDone);
      }
    }
    store({.code = "A1", .second = "Ash"});
    const ListingId elm = store({.code = "E1", .second = "Elm"});
    store({.code = "O1", .second = "Oak"});
    // The walk and the lookups are not only checks: on the server's book they fill the kept rows,
    // which the other desk's change must then make the book give up.
    ASSERT_EQ(walk(), (Codes{"A1", "E1", "O1"}));
    ListingId id = 0;
    INPUT_REC rec;
    for (const char* code : {"A1", "E1", "O1"})
      ASSERT_TRUE(book().find_by_code(key1_of({.code = code}), id, rec));
    ASSERT_EQ(at_another_desk([&](ListingBook& b) {
                return c.change(b, elm) == ListingOutcome::kDone ? 0 : 1;
              }),
              0);
    // After the edit E1 is filed under Pine and so moves behind O1's Oak; the walk must show its
    // new place and not the old one.
    EXPECT_EQ(walk(), c.walked);
    const bool found = book().find_by_code(key1_of({.code = "E1"}), id, rec);
    EXPECT_EQ(found, !c.elm_second.empty());
    if (found) {
      FIELD_VALUES v;
      std::int16_t status = 0;
      ASSERT_TRUE(INPUNPACK(rec, v, status));
      EXPECT_EQ(v[2], values_of({.second = c.elm_second})[2]);
    }
    // The handle is stored with the kept row too, so a recall by it has to follow the change just
    // as a lookup by code does.
    EXPECT_EQ(book().read(elm, rec), !c.elm_second.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(BothEngines, Engines, ::testing::Values(Engine::kFolder, Engine::kBook),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return info.param == Engine::kFolder ? "Folder" : "PostgreSQL";
                         });

// What the book alone promises.
class Book : public Engines {};

TEST_P(Book, HandlesGoBeyondSixteenBits) {
  // setval with two arguments marks 70000 as used, so the next listing gets 70001.
  ASSERT_TRUE(pg_test::run_sql(conninfo_,
                               "SELECT setval(pg_get_serial_sequence('listings', 'id'), 70000)"));
  const ListingId id = store({.code = "W1", .second = "Elm", .price = "120"});
  EXPECT_EQ(id, 70001);
  INPUT_REC rec;
  ASSERT_TRUE(book().read(id, rec));
  EXPECT_TRUE(book().read_if_filed(id, key1_of({.code = "W1"}), rec));
  // 70001 - 65536 is 4465, the handle that would be left if only 16 bits were kept. Finding a
  // listing there would mean that a handle had been cut short somewhere.
  EXPECT_FALSE(book().read(id - 65536, rec));
  std::string key;
  ListingId walked = 0;
  ASSERT_TRUE(book().next_by_second(key, walked, rec));
  EXPECT_EQ(walked, id);
  EXPECT_EQ(search({.price = "100-200"}), (Codes{"W1"}));
  INPUT_REC out = rec;
  ASSERT_EQ(book().replace(key1_of({.code = "W1"}), key2_of({.second = "Elm"}), rec,
                           values_of({.code = "W1", .second = "Oak"}), out, id),
            ListingOutcome::kDone);
  // out is the record as the edit left it, so the delete can follow without another read.
  EXPECT_EQ(book().remove(values_of({.code = "W1", .second = "Oak"}), out, id),
            ListingOutcome::kDone);
  EXPECT_EQ(book().count(), 0);
}

TEST_P(Book, AnEditIsRefusedByTheRowsVersionEvenWhenTheContentsWerePutBack) {
  const ListingId id = store({.code = "V1", .second = "Elm"});
  INPUT_REC as_read;
  ASSERT_TRUE(book().read(id, as_read));
  EXPECT_EQ(at_another_desk([&](ListingBook& d) {
              INPUT_REC r;
              if (!d.read(id, r)) return 1;
              INPUT_REC changed = r;
              if (d.replace(key1_of({.code = "V1"}), key2_of({.second = "Elm"}), r,
                            values_of({.code = "V1", .second = "Oak"}), changed,
                            id) != ListingOutcome::kDone)
                return 2;
              INPUT_REC back = changed;
              return d.replace(key1_of({.code = "V1"}), key2_of({.second = "Oak"}), changed,
                               values_of({.code = "V1", .second = "Elm"}), back,
                               id) == ListingOutcome::kDone
                         ? 0
                         : 3;
            }),
            0);
  INPUT_REC rec = as_read;
  // The contents are again what as_read holds, so comparing them would let this edit through. Only
  // the version tells: it was 1 at the read and is 3 after the other desk's two edits.
  EXPECT_EQ(book().replace(key1_of({.code = "V1"}), key2_of({.second = "Elm"}), as_read,
                           values_of({.code = "V1", .second = "Ash"}), rec, id),
            ListingOutcome::kChangedElsewhere);
  // Read again, the edit goes through; the row records who changed it last.
  ASSERT_TRUE(book().read(id, as_read));
  rec = as_read;
  EXPECT_EQ(book().replace(key1_of({.code = "V1"}), key2_of({.second = "Elm"}), as_read,
                           values_of({.code = "V1", .second = "Ash"}), rec, id),
            ListingOutcome::kDone);
  // Stored as 1, edited twice at the other desk (2, 3) and once here (4). The refused edit must
  // not have counted.
  EXPECT_EQ(
      pg_test::query(conninfo_, "SELECT version FROM listings WHERE id = " + std::to_string(id)),
      "4");
  EXPECT_EQ(
      pg_test::query(conninfo_, "SELECT changed_by FROM listings WHERE id = " + std::to_string(id)),
      platform::desk_name());
}

// Seven processes work on one book at once: three writers, an editor, a deleter and two searchers.
// Each watches for its own errors and reports them by exit status; the final contents are then
// checked from this desk.
TEST_P(Book, DesksAtOnceAddEditDeleteAndSearchLosingNothing) {
  constexpr int kWriters = 3, kEach = 40;
  std::vector<pid_t> desks;
  for (int w = 0; w < kWriters; ++w)
    desks.push_back(desk([w](ListingBook& b) {
      for (int i = 0; i < kEach; ++i) {
        INPUT_REC rec = market_of({});
        ListingId id = 0;
        const std::string n = std::to_string(w) + "-" + std::to_string(i);
        // Second fields ST 0 to ST 4 repeat, eight listings of each writer to a key, so the walks
        // also have to keep order among equal keys.
        if (b.store(values_of({.code = "W" + n, .second = "ST " + std::to_string(i % 5)}), rec,
                    id) != ListingOutcome::kDone)
          return 1;
      }
      return 0;
    }));
  // The editor renames the second field of writer 0's listings, the deleter
  // removes writer 1's even ones, each as soon as it is there; a stale read
  // is read again.
  auto follower = [](bool deleting) {
    return [deleting](ListingBook& b) {
      // The deleter goes in steps of two (0, 2, ... 38) and removes 20 listings; the editor takes
      // all 40.
      for (int i = 0; i < kEach; i += deleting ? 2 : 1) {
        const std::string code = std::string(deleting ? "W1-" : "W0-") + std::to_string(i);
        for (int tries = 0;; ++tries) {
          if (tries > 20000) return 1;
          ListingId id = 0;
          INPUT_REC rec;
          // The writer may not have stored this one yet. Trying again is bounded by tries, so a
          // listing that never appears ends the desk with 1 and not in an endless loop.
          if (!b.find_by_code(key1_of({.code = code}), id, rec)) continue;
          FIELD_VALUES v;
          std::int16_t status = 0;
          if (!INPUNPACK(rec, v, status)) return 2;
          ListingOutcome o;
          if (deleting) {
            o = b.remove(v, rec, id);
          } else {
            INPUT_REC out = rec;
            // The keys come from the record just read and not from what the writer is known to
            // have stored, so they belong to the same reading as rec.
            std::string k1, k2;
            make_listing_keys(v, k1, k2);
            o = b.replace(k1, k2, rec, values_of({.code = code, .second = "EDITED"}), out, id);
          }
          if (o == ListingOutcome::kDone) break;
          // A row changed since it was read is expected here and goes round again with a fresh
          // lookup. Every other outcome is an error.
          if (o != ListingOutcome::kChangedElsewhere) return 3;
        }
      }
      return 0;
    };
  };
  desks.push_back(desk(follower(false)));
  desks.push_back(desk(follower(true)));
  // Searchers: every walk and scan goes in order and shows no listing twice.
  for (int s = 0; s < 2; ++s)
    desks.push_back(desk([](ListingBook& b) {
      for (int round = 0; round < 15; ++round) {
        std::set<ListingId> seen;
        std::string key, last_key;
        ListingId id = 0, last_id = 0;
        INPUT_REC rec;
        while (b.next_by_second(key, id, rec)) {
          // The pair of key and handle must strictly rise from step to step, even while listings
          // are being added, renamed and deleted.
          if (key < last_key || (key == last_key && id <= last_id)) return 1;
          // The editor files listings under EDITED, which sorts before each ST key. A listing
          // already seen can therefore only move behind the walk, and one met a second time is an
          // error. An edit that moved listings forward would break this check.
          if (!seen.insert(id).second) return 2;
          last_key = key;
          last_id = id;
        }
        INPUT_REC crit;
        NORMALISE_MARKET(crit);
        // Blank criteria match every listing, so the scan runs over the whole book while it
        // changes.
        FIELD_VALUES blank{};
        PAD_FIELDS(blank);
        if (!CHPACK(blank, crit)) return 3;
        SearchTest test;
        prepare_search_test(crit, 0, kNoPriceLimit, test);
        const auto scan = b.scan(test);
        last_id = 0;
        while (scan->next(id, rec)) {
          if (id <= last_id) return 4;
          last_id = id;
        }
      }
      return 0;
    }));
  for (pid_t p : desks) EXPECT_EQ(finish(p), 0);

  std::map<std::string, std::string> stored;
  std::string key;
  ListingId id = 0;
  INPUT_REC rec;
  while (book().next_by_second(key, id, rec)) {
    FIELD_VALUES v;
    std::int16_t status = 0;
    ASSERT_TRUE(INPUNPACK(rec, v, status));
    // emplace refuses a key already there, so a code filed twice is caught here.
    EXPECT_TRUE(stored.emplace(code_of(rec), v[2]).second) << code_of(rec);
  }
  // 3 * 40 stored less the 20 deleted leaves 100. The walk and the book's own count have to agree
  // on it.
  EXPECT_EQ(static_cast<int>(stored.size()), kWriters * kEach - kEach / 2);
  EXPECT_EQ(book().count(), kWriters * kEach - kEach / 2);
  for (int i = 0; i < kEach; ++i) {
    // For a missing code the map's [] gives an empty text, which differs from the padded EDITED,
    // so a lost listing fails here as well.
    EXPECT_EQ(stored["W0-" + std::to_string(i)], values_of({.second = "EDITED"})[2]);
    EXPECT_EQ(stored.count("W1-" + std::to_string(i)), i % 2 == 0 ? 0u : 1u);
    EXPECT_EQ(stored.count("W2-" + std::to_string(i)), 1u);
  }
}

TEST_P(Book, TheScanLeavesOnTheServerTheRowsItsCriteriaRuleOut) {
  // P0 to P59 cost 1000 to 1059. P0, P20 and P40 are in Smith, P7 and P37 are sold, and the last
  // digit of the number sets the year: 0 is 1988, 3 is 1991, 9 is 1997.
  for (int i = 0; i < 60; ++i)
    store({.code = "P" + std::to_string(i),
           .second = "S",
           .price = std::to_string(1000 + i),
           .town = i % 20 == 0 ? "Smith" : "Jones",
           .listing_date = "06/15/" + std::to_string(88 + i % 10),
           .status = i % 30 == 7 ? "SOLD" : "ACTIVE"});
  struct Case {
    const char* why;
    Entry criteria;
    Codes shown;
    long fetched;
  };
  // Each fetched count equals the number of listings shown, so the server must have ruled out all
  // the others. For the dates 12/01/90 to 01/31/93 the June listings of 1991 and 1992 fit, digits
  // 3 and 4, and the price up to 1024 keeps six of them.
  const Case cases[] = {
      {"a price range", {.price = "1010-1012"}, {"P10", "P11", "P12"}, 3},
      {"a town's first letters", {.price = "", .town = "sm"}, {"P0", "P20", "P40"}, 3},
      {"both", {.price = "1020-", .town = "S  TH"}, {"P20", "P40"}, 2},
      {"a date range",
       {.price = "", .listing_date = "03/01/91-02/28/92"},
       {"P3", "P13", "P23", "P33", "P43", "P53"},
       6},
      {"a date range across years: the years between count whole",
       {.price = "1000-1024", .listing_date = "12/01/90-01/31/93"},
       {"P3", "P4", "P13", "P14", "P23", "P24"},
       6},
      {"a sale status", {.price = "", .status = "sold"}, {"P7", "P37"}, 2},
      {"a sale status and a town", {.price = "", .town = "sm", .status = "sold"}, {}, 0},
      {"nothing to push: every row", {.price = ""}, {}, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const long before = owned_->rows_scanned();
    const Codes shown = search(c.criteria);
    // The last case lists no codes, as all 60 listings come back; only its count is checked.
    if (c.fetched < 60) {
      EXPECT_EQ(shown, c.shown);
    }
    EXPECT_EQ(owned_->rows_scanned() - before, c.fetched);
  }
}

// A scan whose matches fill more than its first block keeps its cursor's
// transaction open only while its caller takes them without waiting: the
// first call after a wait (a key press) ends it, and the matches go on in
// order from a cursor declared anew.
TEST_P(Book, AScanKeepsNoTransactionOpenAcrossAWait) {
  // Twenty more matches than the first block holds, so the cursor still has rows to give after the
  // first call and its transaction stays open.
  const int listings = PostgresBook::kScanFirstBlock + 20;
  files::Fault why = files::Fault::kNone;
  // One batch makes one commit of all the stores instead of one for each listing.
  ASSERT_EQ(book().begin_batch(why), ACCESS::kHeld);
  for (int i = 0; i < listings; ++i) store({.code = "K" + std::to_string(i), .town = "Smith"});
  ASSERT_EQ(book().commit_batch(), files::Fault::kNone);
  FIELD_VALUES c = values_of({.price = "", .town = "smith"});
  INPUT_REC crit = market_of({});
  crit.PACKED_ARRAY.fill(0);
  ASSERT_TRUE(CHPACK(c, crit));
  SearchTest test;
  prepare_search_test(crit, 0, kNoPriceLimit, test);
  // Looks at the desk's session from outside, by its server process. Asked on the desk's own
  // connection, the state would be that of the question itself.
  const std::string state =
      "SELECT state FROM pg_stat_activity WHERE pid = " + std::to_string(owned_->server_process());
  const auto scan = book().scan(test);
  ListingId id = 0, last = 0;
  INPUT_REC rec;
  // The transaction under way, by its start (none: empty).
  const std::string started =
      "SELECT coalesce(xact_start::text, '') FROM pg_stat_activity WHERE "
      "pid = " +
      std::to_string(owned_->server_process());
  ASSERT_TRUE(scan->next(id, rec));
  EXPECT_EQ(pg_test::query(conninfo_, state), "idle in transaction");
  const std::string first = pg_test::query(conninfo_, started);
  // Stands for a user who leaves the screen for a while between two listings.
  timing::delay(1000);
  // Starts at 1 for the listing already taken. seen is therefore still 1 in the first pass of the
  // loop, right after the first call that follows the wait.
  int seen = 1;
  for (last = id; scan->next(id, rec); last = id, ++seen) {
    EXPECT_GT(id, last);
    // The transaction open before the wait has ended; the scan may have
    // begun another (a transaction elsewhere on the server that ended
    // since the cursor's copy was taken makes it fetch anew).
    if (seen == 1) {
      EXPECT_NE(pg_test::query(conninfo_, started), first);
    }
  }
  // The new cursor has to start right after the last handle given: a gap would make the count too
  // low, a repeat would fail the order check above.
  EXPECT_EQ(seen, listings);
  EXPECT_EQ(pg_test::query(conninfo_, state), "idle");
}

// A book of schema version 2 with listings in it, upgraded: the search
// columns are filled for the listings already there, and the scans find
// them through the pushed tests.
TEST_P(Book, TheUpgradeFillsTheSearchColumnsForTheListingsThere) {
  // The odd ones, U1, U3, U5 and U7, are in Smith; U0 and U4 are ACTIVE; the price is a hundred
  // times the number. The counts at the end of the test follow from this.
  for (int i = 0; i < 8; ++i)
    store({.code = "U" + std::to_string(i),
           .price = std::to_string(100 * i),
           .town = i % 2 ? "Smith" : "Jones",
           .status = i % 4 ? "SOLD" : "ACTIVE"});
  // The desk's search columns are those the server's functions make (the
  // update trigger makes them anew).
  store({.code = "X1",
         .price = "",
         .town = "\x81"
                 "b r\x90",
         .agent = "j\x82 r",
         .status = "Ac tive"});
  // The desk's columns are copied aside first. The update then changes nothing in the values but
  // fires the trigger, which makes the columns again on the server, so the two makings can be
  // compared row by row.
  ASSERT_TRUE(pg_test::run_sql(conninfo_,
                               "CREATE TABLE desk_made AS SELECT id, search_keys, form_shape FROM "
                               "listings; UPDATE listings SET changed_by = changed_by"));
  // IS DISTINCT FROM also counts a null on one side as a difference, which a plain <> would pass
  // over.
  EXPECT_EQ(pg_test::query(conninfo_,
                           "SELECT count(*) FROM listings l JOIN desk_made d USING (id) WHERE "
                           "l.search_keys IS DISTINCT FROM d.search_keys OR l.form_shape IS "
                           "DISTINCT FROM d.form_shape"),
            "0");
  // The keys are folded: the town's first letter has become its capital, and the status "Ac tive"
  // has lost its blank and stands as ACTIVE.
  EXPECT_EQ(
      pg_test::query(conninfo_, "SELECT search_keys[1:3] FROM listings WHERE code LIKE 'X1%'"),
      "{4:\u00dc,m1:ACTIVE,m2:}");
  // X1 was needed only for the comparison and would add to the counts below. The code is stored
  // padded, hence LIKE.
  ASSERT_TRUE(pg_test::run_sql(conninfo_, "DELETE FROM listings WHERE code LIKE 'X1%'"));
  book().close();
  ASSERT_TRUE(
      pg_test::run_sql(conninfo_,
                       "DROP FUNCTION keystead_search_columns CASCADE; "
                       "DROP FUNCTION listings_changed CASCADE; "
                       "DROP INDEX listings_search_keys, listings_form_shape, listings_price; "
                       "ALTER TABLE listings DROP COLUMN search_keys, DROP COLUMN form_shape; "
                       "DROP FUNCTION keystead_search_keys, keystead_form_shape; "
                       "UPDATE keystead_book_schema SET version = 2"));
  // Opening a book of an older schema must fail and leave it as it is; only the explicit upgrade
  // below changes it.
  OpenReport opened;
  book().open("", opened);
  EXPECT_EQ(opened.outcome, OpenOutcome::kFailed);
  int from = 0, to = 0;
  std::string error;
  ASSERT_TRUE(upgrade_book_schema(conninfo_, "", from, to, error)) << error;
  EXPECT_EQ(from, 2);
  EXPECT_EQ(to, book_schema_version());
  // The four listings in Smith must have a key made of the town's number and its first letters in
  // capitals, though they were stored before the columns were made anew.
  EXPECT_EQ(pg_test::query(conninfo_,
                           "SELECT count(*) FROM listings WHERE search_keys @> '{4:SMI}' AND "
                           "form_shape IS NOT NULL"),
            "4");
  book().open("", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  const long before = owned_->rows_scanned();
  EXPECT_EQ(search({.price = "200-", .town = "smi", .status = "active"}), (Codes{}));
  EXPECT_EQ(search({.price = "200-", .town = "smi"}), (Codes{"U3", "U5", "U7"}));
  EXPECT_EQ(search({.price = "", .status = "ACTIVE"}), (Codes{"U0", "U4"}));
  // The three searches may fetch 0, 3 and 2 rows. More would mean that the filled columns were not
  // used to rule rows out on the server.
  EXPECT_EQ(owned_->rows_scanned() - before, 5);
}

// What an administrator writes into the book with SQL is read back in the
// PC character set, a character the set lacks as "?", the rest kept; and a
// desk's edit of what it read before is refused.
TEST_P(Book, ChangesMadeWithSqlAreReadBackAndRefuseAStaleEdit) {
  const ListingId id = store({.code = "Q1", .second = "Elm", .town = "Old"});
  INPUT_REC as_read;
  ASSERT_TRUE(book().read(id, as_read));
  // The new town has eight characters, the field's full width, so it reads back without padding.
  // The code in the condition needs its eight blanks, as it is stored padded.
  ASSERT_TRUE(pg_test::run_sql(conninfo_,
                               "UPDATE listings SET field_values[4] = 'Caf\u00e9\u20ac Rd', "
                               "agent_one = 'M\u00fcller' WHERE code = 'Q1        '"));
  heard_of_changes();
  INPUT_REC rec;
  ASSERT_TRUE(book().read(id, rec));
  FIELD_VALUES v;
  std::int16_t status = 0;
  ASSERT_TRUE(INPUNPACK(rec, v, status));
  EXPECT_EQ(v[4], "Caf\x82? Rd");
  EXPECT_EQ(rec.AGENT_ONE, "M\x81ller");
  // The search columns follow the values changed with SQL: a "?" in the
  // criteria finds the character the PC set lacks.
  EXPECT_EQ(search({.price = "", .town = "caf\x82?"}), (Codes{"Q1"}));
  EXPECT_EQ(search({.price = "", .agent = "m\x9aller"}), (Codes{"Q1"}));
  INPUT_REC out = as_read;
  // as_read dates from before the SQL statement. A change made without a desk has to refuse the
  // edit just as another desk's would.
  EXPECT_EQ(book().replace(key1_of({.code = "Q1"}), key2_of({.second = "Elm"}), as_read,
                           values_of({.code = "Q1", .second = "Oak"}), out, id),
            ListingOutcome::kChangedElsewhere);
}

// A book is named by a connection string, a URI or a service of
// pg_service.conf, as libpq reads them.
TEST_P(Book, TheBookIsNamedByAnyFormOfConnection) {
  store({.code = "N1", .second = "Elm"});
  // Takes the socket's directory and the schema out of conninfo_, which must therefore begin with
  // "host=" (5 characters) and end its options with a quote after "search_path=" (12 characters).
  // If fresh_book() changes that form, these lines have to follow.
  const std::string socket = conninfo_.substr(5, conninfo_.find(' ') - 5);  // host=...
  const std::string schema =
      conninfo_.substr(conninfo_.find("search_path=") + 12,
                       conninfo_.rfind('\'') - conninfo_.find("search_path=") - 12);
  {
    // Written to the current directory and named below through dir, so the test must be running
    // inside dir.
    std::ofstream out("pg_service.conf");
    out << "[book]\nhost=" << socket << "\nuser=keystead_test\ndbname=keystead_test\n"
        << "options=-csearch_path=" << schema << "\n";
  }
  setenv("PGSERVICEFILE", (dir + "/pg_service.conf").c_str(), 1);
  const std::string forms[] = {
      conninfo_,
      "postgresql:///keystead_test?host=" + socket +
          "&user=keystead_test&options=-csearch_path%3D" + schema,
      "service=book",
  };
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    // A second book in the same process, with a connection of its own. Finding N1 shows that each
    // form led to the test's schema and not merely to the same server.
    PostgresBook other(form);
    OpenReport opened;
    other.open("", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    ListingId id = 0;
    INPUT_REC rec;
    EXPECT_TRUE(other.find_by_code(key1_of({.code = "N1"}), id, rec));
    other.close();
  }
  // The environment belongs to the whole process, so it is cleared before later tests connect.
  unsetenv("PGSERVICEFILE");
  PostgresBook nowhere("host=/nonexistent dbname=x");
  OpenReport opened;
  nowhere.open("", opened);
  // A server that cannot be reached has its own outcome, apart from the kFailed of a book that is
  // there but has the wrong schema version.
  EXPECT_EQ(opened.outcome, OpenOutcome::kUnreachable);
}

// Tests of this suite run on the server's book alone, so they may use owned_ and conninfo_ without
// asking which engine they have.
INSTANTIATE_TEST_SUITE_P(OnPostgreSQL, Book, ::testing::Values(Engine::kBook),
                         [](const ::testing::TestParamInfo<Engine>&) { return "PostgreSQL"; });

}  // namespace
