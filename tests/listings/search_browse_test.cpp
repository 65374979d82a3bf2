// Search and browse: the three paths to the candidates (listing code, equal
// second field in record order, full scan), the matching rules as the user
// meets them (wildcard prefixes, price and date ranges, a corrupt stored
// price), the browse prompts with Q, the end prompt with and without recall,
// and the market data shown from the prompts.
#include "listings/search_browse.h"

#include <gtest/gtest.h>

#include "book/search_match.h"
#include "book/set_search.h"
#include "engine/transaction.h"
#include "listings/function_keys.h"
#include "listings/listing_fixture.h"
#include "platform/files.h"
#include "platform/keyboard.h"

namespace {

using listtest::Listing;
using Prompt = listtest::TraceWatch::Prompt;

constexpr int kTab = 9;
constexpr char kSearch = listings::kSearchMode;

// What the user types on the criteria form (and, for a date, in the market
// data window: PgDn to position 11, two Tabs to the listing date).
struct Criteria {
  std::string code = "", owner = "", price = "", name = "", listing_date = "";
};

class Search : public listtest::ListingTest {
 protected:
  void type_criteria(const Criteria& c) {
    keys(c.code).key(kTab).keys(c.owner).key(kTab).keys(c.price).key(kTab).keys(c.name);
    if (!c.listing_date.empty())
      ext(keyboard::kF1)
          .ext(keyboard::kPgdn)
          .key(kTab)
          .key(kTab)
          .keys(c.listing_date)
          .ext(keyboard::kEnd);
    ext(keyboard::kEnd);
  }
  static std::vector<Prompt> scan_prompts(const std::vector<std::string>& codes) {
    std::vector<Prompt> p;
    for (const std::string& c : codes) p.push_back({"next", c});
    p.push_back({"end", codes.empty() ? "" : codes.back()});
    return p;
  }
  // The end prompt as row 24 shows it.
  static constexpr const char* kEndPrompt = "No more entries, push (C) to continue, F1 for mkt.";
};

TEST_F(Search, EmptyFileSaysSoAndShowsNoForm) {
  EXPECT_EQ(run_search(kSearch), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{listings::kNoRecordsMessage});
  EXPECT_TRUE(trace.prompts.empty());
}

TEST_F(Search, ListingCodeIgnoresEveryOtherCriterion) {
  store({.code = "A1", .owner = "SMITH", .price = "100000", .name = "ADAM"});
  Listing b2{.code = "B2", .owner = "JONES", .price = "200000", .name = "BOB"};
  store(b2);
  type_criteria({.code = "b2", .owner = "SMITH", .price = "5-6", .name = "ZZZ"});
  EXPECT_EQ(run_search(kSearch), harness::kScriptEnded);
  EXPECT_EQ(trace.prompts, (std::vector<Prompt>{{"end", "B2"}}));
  expect_screen(form_with(b2).put(1, 24, kEndPrompt));
  EXPECT_TRUE(messages.empty());
}

TEST_F(Search, UnknownListingCodeOffersAnotherTry) {
  store({.code = "A1", .owner = "SMITH"});
  // T: the form again with the criteria as they stand; the code is corrected.
  type_criteria({.code = "Z9"});
  keys("T").keys("A1").ext(keyboard::kEnd);  // A1 typed over Z9
  keys("C");
  EXPECT_EQ(run_search(kSearch), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{listings::kNotFoundMessage});
  EXPECT_EQ(trace.prompts, (std::vector<Prompt>{{"end", "A1"}}));
}

TEST_F(Search, UnknownListingCodeAndQuitGoesToTheEndPrompt) {
  store({.code = "A1", .owner = "SMITH"});
  type_criteria({.code = "Z9"});
  keys("Q");
  EXPECT_EQ(run_search(kSearch), harness::kScriptEnded);
  EXPECT_EQ(row(24), "No more entries, push (C) to continue, F1 for mkt.");
  EXPECT_EQ(trace.prompts, (std::vector<Prompt>{{"end", ""}}));
}

// Listings stored so that record order differs from code order: S9 is record
// 1, J1 record 2, S2 record 3, S5 record 4 (its owner in lower case: the key
// is upper-cased, so it shares S9's and S2's), W1 record 5, a key above.
class SecondField : public Search {
 protected:
  void SetUp() override {
    Search::SetUp();
    store({.code = "S9", .owner = "SMITH", .name = "A", .sale_status = "SOLD-S9"});
    store({.code = "J1", .owner = "JONES", .name = "B", .sale_status = "SOLD-J1"});
    store({.code = "S2", .owner = "SMITH", .name = "B", .sale_status = "SOLD-S2"});
    store({.code = "S5", .owner = "smith", .name = "C", .sale_status = "SOLD-S5"});
    store({.code = "W1", .owner = "WHITE", .name = "B", .sale_status = "SOLD-W1"});
  }
};

TEST_F(SecondField, WalksEqualKeysInRecordOrder) {
  struct Case {
    Criteria criteria;
    std::string script;  // answers at the prompts
    std::vector<Prompt> prompts;
  };
  const Case cases[] = {
      // Each further match is offered while the one before it is on screen.
      {{.owner = "smith"}, "NNC", {{"next", "S9"}, {"next", "S2"}, {"end", "S5"}}},
      // A further criterion: exactly one match, so no browse prompt at all.
      {{.owner = "Smith", .name = "b"}, "C", {{"end", "S2"}}},
      {{.owner = "SMITH", .name = "Z"}, "C", {{"end", ""}}},
      // A key that no listing has: straight to the end prompt, no message.
      {{.owner = "NOBODY"}, "C", {{"end", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.criteria.owner + "/" + c.criteria.name);
    trace.prompts.clear();
    messages.clear();
    type_criteria(c.criteria);
    keys(c.script);
    EXPECT_EQ(run_search(kSearch), 0);
    EXPECT_EQ(trace.prompts, c.prompts);
    EXPECT_TRUE(messages.empty());
  }
}

TEST_F(SecondField, BrowsePromptOffersFilingAndRecallInSearchModeOnly) {
  type_criteria({.owner = "SMITH"});
  EXPECT_EQ(run_search(kSearch), harness::kScriptEnded);
  EXPECT_EQ(row(24), "Type `N` for next, (F) to file, (R) to recall ,`Q` to quit or `F1` for mkt.");
  // The listing on screen is the first match; the next one waits unseen.
  EXPECT_EQ(row(3).substr(7, 2), "S9");
}

TEST_F(SecondField, QAtTheBrowsePromptLeavesWithoutTheEndPrompt) {
  type_criteria({.owner = "SMITH"});
  keys("Q");
  EXPECT_EQ(run_search(kSearch), 0);
  EXPECT_EQ(trace.prompts, (std::vector<Prompt>{{"next", "S9"}}));
}

TEST_F(SecondField, FilingShowsTheNoteAndTheEndPromptOffersRecall) {
  type_criteria({.owner = "SMITH"});
  keys("F").ext(keyboard::kF3);  // S9 filed under F3
  keys("NN");
  EXPECT_EQ(run_search(kSearch), harness::kScriptEnded);
  EXPECT_EQ(row(24), "No more entries, push (C) to continue, F1 for mkt. or (R) to recall");
  EXPECT_EQ(row(23), "Filed-     3");
  EXPECT_EQ(listings::FKEY_TABLE[3], 1);
}

TEST_F(SecondField, RecallAtTheEndPromptShowsTheFiledListing) {
  type_criteria({.owner = "SMITH"});
  keys("F").ext(keyboard::kF3).keys("NN");
  keys("R").ext(keyboard::kF3);
  EXPECT_EQ(run_search(kSearch), harness::kScriptEnded);
  EXPECT_EQ(trace.prompts.back(), (Prompt{"end", "S9"}));
}

TEST_F(SecondField, EndPromptWithoutFilingRefusesR) {
  type_criteria({.owner = "SMITH", .name = "B"});
  keys("R");
  EXPECT_EQ(run_search(kSearch), harness::kScriptEnded);
  EXPECT_EQ(row(24), kEndPrompt);
  EXPECT_EQ(message_texts(), std::vector<std::string>{"Your entry is incorrect, please try again"});
}

TEST_F(SecondField, MarketDataFromTheBrowseAndTheEndPrompt) {
  // The market data window's first value: inner column 24 of row 1, that is
  // screen column 25 of row 5.
  auto sale_status = [&] { return row(5).substr(24, 7); };
  {
    type_criteria({.owner = "SMITH"});
    ext(keyboard::kF1);
    EXPECT_EQ(run_search(kSearch), harness::kScriptEnded);
    EXPECT_EQ(sale_status(), "SOLD-S9");
  }
  {
    // S2 is the only match and the last listing shown, S5 the last read: the
    // end prompt's F1 shows the listing on screen.
    screen::reset();
    type_criteria({.owner = "SMITH", .name = "B"});
    ext(keyboard::kF1);
    EXPECT_EQ(run_search(kSearch), harness::kScriptEnded);
    EXPECT_EQ(sale_status(), "SOLD-S2");
  }
}

// The full scan over a catalogue of listings: every record in use in record
// order, a prompt after each match, also after the last.
class FullScan : public Search {
 protected:
  void SetUp() override {
    Search::SetUp();
    const Listing catalogue[] = {
        {.code = "L1", .price = "90000", .name = "Smith", .listing_date = "1/1/80"},
        {.code = "L2", .price = "95000", .name = "SMIley", .listing_date = "12/31/85"},
        {.code = "L3", .price = "100000", .name = "smi", .listing_date = "1/1/86"},
        {.code = "L4", .price = "125000", .name = "ASMIT", .listing_date = "5/31/86"},
        {.code = "L5", .price = "150000", .name = "JAN", .listing_date = "6/1/86"},
        {.code = "L6", .price = "150001", .name = "JON", .listing_date = "12/31/99"},
        {.code = "L7", .price = "200000", .name = "JEAN"},
        {.code = "L8", .price = "250000", .name = "ANN", .listing_date = "7/4/90"},
    };
    for (const Listing& l : catalogue) store(l);
  }
};

TEST_F(FullScan, MatchesByWildcardPrefixPriceAndDateRanges) {
  struct Case {
    Criteria criteria;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{}, {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8"}},
      {{.name = "SMI"}, {"L1", "L2", "L3"}},
      {{.name = "J N"}, {"L5", "L6"}},
      {{.price = "100000-150000"}, {"L3", "L4", "L5"}},
      {{.price = "-90000"}, {"L1"}},
      {{.price = "200000-"}, {"L7", "L8"}},
      {{.price = "95000"}, {"L2"}},
      {{.price = "$95,000"}, {"L2"}},
      {{.listing_date = "-12/31/85"}, {"L1", "L2"}},
      {{.listing_date = "6/1/86-"}, {"L5", "L6", "L8"}},
      {{.price = "100000-150000", .name = "smi"}, {"L3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name " + c.criteria.name + " price " + c.criteria.price + " date " +
                 c.criteria.listing_date);
    trace.prompts.clear();
    messages.clear();
    type_criteria(c.criteria);
    keys(std::string(c.shown.size(), 'N')).keys("C");
    EXPECT_EQ(run_search(kSearch), 0);
    EXPECT_EQ(trace.prompts, scan_prompts(c.shown));
    EXPECT_TRUE(messages.empty());
  }
}

TEST_F(FullScan, ScanPromptText) {
  type_criteria({.name = "SMI"});
  EXPECT_EQ(run_search(kSearch), harness::kScriptEnded);
  EXPECT_EQ(row(24), "Type `N` for next, `F` to file, `R` to recall ,`Q` to quit or `F1` for mkt.");
}

TEST_F(FullScan, InvalidPriceRangeIsRefusedByTheForm) {
  // 100-050: the upper bound begins with 0. The form keeps the text; Ctrl-Y
  // cuts it and a valid range follows.
  key(kTab).key(kTab).keys("100-050").ext(keyboard::kEnd);
  key(25).keys("90000-95000").ext(keyboard::kEnd);
  keys("NNC");
  EXPECT_EQ(run_search(kSearch), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{listings::kPriceMessage});
  EXPECT_EQ(trace.prompts, scan_prompts({"L1", "L2"}));
}

// A price range the form lets through but whose parts are no numbers
// (1.2.3) is told in the search's own box, once per invalid part, and places
// no condition.
TEST_F(FullScan, APriceRangeThatIsNoNumberIsToldInItsBox) {
  type_criteria({.price = "1.2.3-4.5.6", .name = "SMI"});
  keys("NNNC");
  EXPECT_EQ(run_search(kSearch), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>(2, storage::kPriceRangeMessage));
  EXPECT_EQ(trace.prompts, scan_prompts({"L1", "L2", "L3"}));
}

TEST_F(FullScan, QAtTheScanPromptLeavesWithoutTheEndPrompt) {
  type_criteria({.name = "SMI"});
  keys("NQ");
  EXPECT_EQ(run_search(kSearch), 0);
  EXPECT_EQ(trace.prompts, (std::vector<Prompt>{{"next", "L1"}, {"next", "L2"}}));
}

TEST_F(Search, CorruptStoredPriceIsShownAsAMatchWithItsMessage) {
  store({.code = "X1", .price = "12a"});
  store({.code = "X2", .price = "120000"});
  store({.code = "X3", .price = "300000"});
  type_criteria({.price = "100000-150000"});
  keys("NNC");
  EXPECT_EQ(run_search(kSearch), 0);
  std::size_t bells = kb.bells.size();
  EXPECT_EQ(trace.prompts, scan_prompts({"X1", "X2"}));
  EXPECT_EQ(message_texts(), std::vector<std::string>{storage::kCorruptPriceMessage});
  EXPECT_GE(bells, 2u);  // the corrupt price's and the end prompt's
}

TEST_F(Search, FullScanNeverShowsADeletedRecord) {
  store({.code = "D1"});
  std::int16_t gone = store({.code = "D2"});
  store({.code = "D3"});
  storage::FIELD_VALUES v{};
  v[1] = "D2";
  v[2] = "";
  storage::PAD_FIELDS(v);
  ASSERT_EQ(storage::remove_listing(v, storage::stored_rec(gone), gone),
            storage::ListingOutcome::kDone);
  type_criteria({});
  keys("NNC");
  EXPECT_EQ(run_search(kSearch), 0);
  EXPECT_EQ(trace.prompts, scan_prompts({"D1", "D3"}));
  expect_sound_files();
}

// The machine's files, with the lock calls counted.
class CountedLocks final : public files::System {
 public:
  explicit CountedLocks(files::System& real) : real_(real) {}
  int open(const std::string& p, int f, int m) override { return real_.open(p, f, m); }
  int close(int fd) override { return real_.close(fd); }
  ssize_t pread(int fd, void* b, std::size_t n, std::int64_t o) override {
    return real_.pread(fd, b, n, o);
  }
  ssize_t pwrite(int fd, const void* b, std::size_t n, std::int64_t o) override {
    return real_.pwrite(fd, b, n, o);
  }
  int fdatasync(int fd) override { return real_.fdatasync(fd); }
  int ftruncate(int fd, std::int64_t n) override { return real_.ftruncate(fd, n); }
  int fsize(int fd, std::int64_t& n) override { return real_.fsize(fd, n); }
  int unlink(const std::string& p) override { return real_.unlink(p); }
  int rename(const std::string& a, const std::string& b) override { return real_.rename(a, b); }
  int stat(const std::string& p, bool& d) override { return real_.stat(p, d); }
  int access_write(const std::string& d) override { return real_.access_write(d); }
  int ofd_lock(int fd, std::int64_t s, std::int64_t n, files::LockKind k) override {
    ++locks;
    return real_.ofd_lock(fd, s, n, k);
  }
  void nap(int ms) override { real_.nap(ms); }
  std::int64_t clock_ms() override { return real_.clock_ms(); }
  const void* map_read(int fd, std::int64_t n) override { return real_.map_read(fd, n); }
  void unmap(const void* view, std::int64_t n) override { real_.unmap(view, n); }
  int locks = 0;

 private:
  files::System& real_;
};

// A full scan that finds nothing takes and releases the shared lock once per
// run of records, whatever the criteria rule out records by: the price
// alone, or the packed fields.
TEST_F(Search, FullScanLocksTheSetPerRunNotPerRecord) {
  constexpr int kPerRun = storage::kScanRunRecords;
  constexpr int kListings = 2 * kPerRun + 5;
  ASSERT_EQ(storage::begin_change(), storage::ACCESS::kHeld);
  for (int i = 0; i < kListings; ++i) store({.code = "C" + std::to_string(i), .name = "SMITH"});
  ASSERT_EQ(storage::commit_change(), files::Fault::kNone);
  const Criteria cases[] = {{.price = "1-2"}, {.name = "JONES"}, {.price = "1-2", .name = "SMITH"}};
  for (const Criteria& c : cases) {
    SCOPED_TRACE("price " + c.price + " name " + c.name);
    trace.prompts.clear();
    type_criteria(c);
    keys("C");
    files::System& real = files::system();
    CountedLocks counted(real);
    files::set_system(&counted);
    const int status = run_search(kSearch);
    files::set_system(&real);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(trace.prompts, scan_prompts({}));
    // A lock and an unlock for the count of listings, and for each run.
    EXPECT_LE(counted.locks, 2 * (1 + kListings / kPerRun + 1));
  }
}

// A mask whose fields, padded to their lengths, do not fit the packed area (a
// custom mask file can hold one). The criteria cannot be packed then: the
// listing code path still finds its listing, the other paths say why they
// cannot search instead of ending the program with the record comparison's
// fatal error.
TEST_F(Search, MaskTooLargeForTheRecordSearchesByListingCodeOnly) {
  store({.code = "A1", .owner = "SMITH"});
  // The test form's listing code, then eighteen fields of 78 characters.
  std::vector<formtest::MaskRow> rows = {{3, " Code:"}};
  std::vector<formtest::Field> fields = {listtest::kListingFields[0]};
  for (int y = 4; y <= 21; ++y) {
    rows.push_back({y, ":"});
    fields.push_back({2, y, 78});
  }
  set_mask(rows, fields);
  ASSERT_GT(storage::mask_packed_length(), storage::kPackedSize);
  struct Case {
    Criteria criteria;
    std::string script;
    std::vector<Prompt> prompts;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {{.code = "a1"}, "C", {{"end", "A1"}}, {}},
      {{.owner = "SMITH"}, "", {}, {listings::kFormTooLargeMessage}},
      {{}, "", {}, {listings::kFormTooLargeMessage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + c.criteria.code + " second " + c.criteria.owner);
    trace.prompts.clear();
    messages.clear();
    screen::reset();
    type_criteria(c.criteria);
    keys(c.script);
    EXPECT_EQ(run_search(kSearch), 0);
    EXPECT_EQ(trace.prompts, c.prompts);
    EXPECT_EQ(message_texts(), c.messages);
  }
  expect_sound_files();
}

}  // namespace
