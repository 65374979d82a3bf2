// Search matching: the packed mask fields with blanks as wildcards, the market
// data fields, date ranges, price ranges and stored prices.
#include "book/search_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <span>

#include "base/screen_mask.h"
#include "support/harness.h"
#include "ui/text_windows.h"

namespace {

using storage::COMPARE_RECORD;
using storage::FIELD_VALUES;
using storage::INPUT_REC;

// A mask of five fields: listing code 6, second field 10, price 13, name 10,
// town 8 characters.
class Matching : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    const int lengths[] = {6, 10, 13, 10, 8};
    base::MASK_FIELDS = {};
    base::MASK_FIELD_COUNT = 0;
    for (int len : lengths) {
      int k = ++base::MASK_FIELD_COUNT;
      base::MASK_FIELDS[k] = base::MaskField{20, k, len};
    }
  }
  void TearDown() override {
    base::MASK_FIELDS = {};
    base::MASK_FIELD_COUNT = 0;
    harness::Test::TearDown();
  }

  // A stored listing as the add screen stores it.
  static INPUT_REC listing(std::initializer_list<const char*> values) {
    FIELD_VALUES v;
    int k = 1;
    for (const char* s : values) v[k++] = s;
    storage::PAD_FIELDS(v);
    INPUT_REC rec;
    storage::NORMALISE_MARKET(rec);
    EXPECT_TRUE(storage::CHPACK(v, rec));
    return rec;
  }
  // Search criteria as the search screen builds them.
  static INPUT_REC criteria(std::initializer_list<const char*> values) {
    FIELD_VALUES v;
    int k = 1;
    for (const char* s : values) v[k++] = s;
    storage::PAD_FIELDS(v);
    v[1] = base::UPPER_CASE(v[1]);
    v[2] = base::UPPER_CASE(v[2]);
    INPUT_REC rec;
    storage::NORMALISE_MARKET(rec);
    EXPECT_TRUE(storage::CHPACK(v, rec));
    return rec;
  }
  // COMPARE_RECORD's answer; the packed-area test alone never rules out a
  // candidate that COMPARE_RECORD accepts, and the prepared test with the
  // market half gives COMPARE_RECORD's answer, as the scan takes it.
  static bool matches(const INPUT_REC& crit, const INPUT_REC& cand) {
    bool match = false;
    const char* fatal = COMPARE_RECORD(crit, cand, match);
    EXPECT_EQ(fatal, nullptr);
    if (match) {
      EXPECT_TRUE(storage::packed_may_match(crit, cand.PACKED_ARRAY));
    }
    storage::PackedTest test;
    storage::prepare_packed_test(crit, test);
    EXPECT_EQ(test.refused, nullptr);
    EXPECT_EQ(
        storage::packed_may_match(test, cand.PACKED_ARRAY) && storage::market_matches(crit, cand),
        match);
    return match;
  }
  int messages() const {
    int n = 0;
    for (const auto& t : kb.tones) n += t.hz == 100;
    return n;
  }
};

TEST_F(Matching, MaskFieldsMatchAsPrefixesWithWildcards) {
  struct Case {
    const char* criterion;  // field 4 of the criteria
    const char* stored;     // field 4 of the listing
    bool match;
  } cases[] = {
      {"SMI", "Smith", true},
      {"SMI", "SMIley", true},
      {"SMI", "smi", true},
      {"SMI", "ASMIT", false},
      {"smi", "SMITH", true},
      {"J N", "JAN", true},
      {"J N", "JON", true},
      {"J N", "JAM", false},
      {"SMITH", "SMI", false},
      {"", "anything", true},
      {"", "", true},
      {" A", "BAKER", true},
      {" A", "BEAK", false},
      // The PC set's own letter pairs fold too (M\x9ALLER is MÜLLER, \x90 É,
      // \x82 é); a letter without a capital in the set (\xA0 á) only meets
      // itself, and an accented letter never meets the plain one.
      {"M\x9A"
       "LLER",
       "m\x81ller", true},
      {"m\x81l",
       "M\x9A"
       "LLER",
       true},
      {"\x90"
       "COLE",
       "\x82"
       "cole",
       true},
      {"\x82", "e", false},
      {"\xA0",
       "\xA0"
       "lamo",
       true},
      {"\xA0", "A", false},
  };
  for (const auto& c : cases) {
    INPUT_REC crit = criteria({"", "", "", c.criterion});
    INPUT_REC cand = listing({"A12", "Main", "125000", c.stored, "Elmwood"});
    EXPECT_EQ(matches(crit, cand), c.match) << c.criterion << " against " << c.stored;
    EXPECT_EQ(storage::packed_may_match(crit, cand.PACKED_ARRAY), c.match) << c.criterion;
  }
}

// Every position from the separator after the length of value 4 to the end of
// the area is compared: letters case-blind up to the criteria's end mark,
// every byte exactly after it, blanks of the criteria as wildcards. The
// packed-area test on the stored bytes gives the same answers.
TEST_F(Matching, EveryPositionOfThePackedAreaCounts) {
  INPUT_REC crit = criteria({"", "", "", "smi h", "elm"});
  INPUT_REC cand = listing({"A12", "Main", "125000", "Smith", "Elmwood"});
  const auto& area = crit.PACKED_ARRAY;
  std::size_t from = 0;
  for (int seps = 0; seps < 4; ++from) seps += area[from] == storage::FIELD_SEP;
  --from;
  const std::size_t end = static_cast<std::size_t>(
      std::find(area.begin(), area.end(), storage::END_MARK) - area.begin());
  // Letters behind the end mark, where case counts.
  for (std::size_t j = end + 1; j < area.size(); j += 151) {
    crit.PACKED_ARRAY[j] = 'q';
    cand.PACKED_ARRAY[j] = 'q';
  }
  ASSERT_TRUE(matches(crit, cand));

  storage::RecordBytes bytes{};
  for (std::size_t j = 0; j < area.size(); ++j) {
    INPUT_REC changed = cand;
    changed.PACKED_ARRAY[j] ^= 0x40;  // never the same letter in another case
    bool expected = j < from || area[j] == ' ';
    EXPECT_EQ(matches(crit, changed), expected) << "position " << j;
    storage::encode_input_rec(changed, bytes);
    EXPECT_EQ(storage::packed_may_match(crit, std::span(bytes).subspan<storage::kOffsetPacked>()),
              expected)
        << "position " << j;
  }
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t stored;
    bool match;
  } cases[] = {
      {"upper case before the end mark", from + 1, 'S', true},
      {"lower case before the end mark", from + 1, 's', true},
      {"other case behind the end mark", end + 1, 'Q', false},
  };
  for (const Case& c : cases) {
    INPUT_REC changed = cand;
    changed.PACKED_ARRAY[c.at] = c.stored;
    EXPECT_EQ(matches(crit, changed), c.match) << c.what;
  }
}

TEST_F(Matching, LaterFieldsAreComparedToo) {
  INPUT_REC cand = listing({"A12", "Main", "125000", "Smith", "Elmwood"});
  EXPECT_TRUE(matches(criteria({"", "", "", "S", "ELM"}), cand));
  EXPECT_FALSE(matches(criteria({"", "", "", "S", "OAK"}), cand));
}

// The listing code, second field and price are not part of the comparison.
TEST_F(Matching, FirstThreeValuesAreLeftToThePathAndPriceTest) {
  INPUT_REC cand = listing({"A12", "Main", "125000", "Smith"});
  EXPECT_TRUE(matches(criteria({"ZZ9", "OTHER", "1-2"}), cand));
  EXPECT_TRUE(matches(criteria({}), cand));
}

TEST_F(Matching, MarketDataFields) {
  struct Case {
    const char* what;
    std::string INPUT_REC::*field;
    const char* criterion;
    const char* stored;
    bool match;
  } cases[] = {
      {"status, case ignored", &INPUT_REC::SALE_STATUS, "s", "S", true},
      {"status differs", &INPUT_REC::SALE_STATUS, "S", "P", false},
      {"blanks in both ignored", &INPUT_REC::AGENT_ONE, " J ONES", "Jones ", true},
      {"whole text, no prefix", &INPUT_REC::BUYER, "SMI", "Smith", false},
      {"empty text criterion", &INPUT_REC::OFFICE, "  ", "North", true},
      {"percent", &INPUT_REC::TOTAL_COMM_PCT, "6", "6", true},
      {"percent as text", &INPUT_REC::TOTAL_COMM_PCT, "6", "6.0", false},
      {"percent 0 is no condition", &INPUT_REC::REFERRAL_PCT, "0", "3", true},
      {"amount as text", &INPUT_REC::SELLING_PRICE, "1000", "1000.00", false},
      {"amount", &INPUT_REC::RESIDUALS, "250", "250", true},
      {"amount 0 is no condition", &INPUT_REC::FRANCHISE_FEE, " 0 ", "600", true},
      {"date in range", &INPUT_REC::CLOSING_DATE, "-12/31/85", "12/31/85", true},
      {"date out of range", &INPUT_REC::CLOSING_DATE, "-12/31/85", "1/1/86", false},
      {"empty stored date", &INPUT_REC::LISTING_DATE, "-12/31/85", "", false},
      {"no date criterion", &INPUT_REC::EXPIRATION_DATE, "", "", true},
  };
  for (const auto& c : cases) {
    INPUT_REC crit = criteria({});
    INPUT_REC cand = listing({"A12", "Main", "125000", "Smith"});
    crit.*c.field = c.criterion;
    cand.*c.field = c.stored;
    EXPECT_EQ(matches(crit, cand), c.match) << c.what;
  }
}

TEST_F(Matching, RefusesCriteriaThatPackingCannotWrite) {
  INPUT_REC cand = listing({"A12"});
  bool match = true;
  INPUT_REC zero;
  EXPECT_STREQ(COMPARE_RECORD(zero, cand, match), storage::kCompareError);
  EXPECT_FALSE(match);

  INPUT_REC no_end = criteria({});
  std::replace(no_end.PACKED_ARRAY.begin(), no_end.PACKED_ARRAY.end(), storage::END_MARK,
               std::uint8_t{'0'});
  match = true;
  EXPECT_STREQ(COMPARE_RECORD(no_end, cand, match), storage::kCompareEndError);
  EXPECT_FALSE(match);
  // The packed-area test leaves such criteria to COMPARE_RECORD, and the
  // prepared test says which error COMPARE_RECORD will give.
  EXPECT_TRUE(storage::packed_may_match(zero, cand.PACKED_ARRAY));
  EXPECT_TRUE(storage::packed_may_match(no_end, cand.PACKED_ARRAY));
  storage::PackedTest test;
  storage::prepare_packed_test(zero, test);
  EXPECT_STREQ(test.refused, storage::kCompareError);
  EXPECT_TRUE(storage::packed_may_match(test, cand.PACKED_ARRAY));
  storage::prepare_packed_test(no_end, test);
  EXPECT_STREQ(test.refused, storage::kCompareEndError);
}

// The scan's test on a record where it stands: false only where the search
// would skip the record; true for a match and for what the search still has
// to act on (a corrupt price to warn of, a packed area it cannot read,
// criteria COMPARE_RECORD refuses).
TEST_F(Matching, WholeSearchTestOnTheStoredRecord) {
  struct Case {
    const char* what;
    std::initializer_list<const char*> criteria;
    const char* status;  // criteria sale status
    const char* range;   // criteria price range
    const char* price;   // stored price
    const char* stored_status;
    bool taken;
  } cases[] = {
      {"price alone, in range", {}, "", "100000-150000", "125000", "ACTIVE", true},
      {"price alone, out of range", {}, "", "100000-150000", "99999", "ACTIVE", false},
      {"no price range", {}, "", "", "99999", "ACTIVE", true},
      {"corrupt price out of every range", {}, "", "1-2", "12a", "ACTIVE", true},
      {"blanks inside the price", {}, "", "125000", "125 000", "ACTIVE", true},
      {"price with cents, in range", {}, "", "-125000", "124999.99", "ACTIVE", true},
      {"price with cents, out of range", {}, "", "-125000", "125000.01", "ACTIVE", false},
      {"no price stored", {}, "", "1-2", "", "ACTIVE", false},
      {"no price stored, from 0", {}, "", "-2", "", "ACTIVE", true},
      {"packed field differs", {"", "", "", "JONES"}, "", "", "125000", "ACTIVE", false},
      {"packed field and price", {"", "", "", "smi"}, "", "100000-", "125000", "ACTIVE", true},
      {"market data differ", {}, "SOLD", "", "125000", "ACTIVE", false},
      {"market data agree", {}, "active", "100000-150000", "125000", "ACTIVE", true},
      {"corrupt price, market data differ", {}, "SOLD", "", "12a", "ACTIVE", false},
      {"price out of range, market data agree", {}, "ACTIVE", "1-2", "125000", "ACTIVE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    INPUT_REC crit = criteria(c.criteria);
    crit.SALE_STATUS = c.status;
    FIELD_VALUES v;
    v[3] = c.range;
    double low = 0, high = 0;
    int invalid = 0;
    ASSERT_TRUE(storage::PRICE_RANGE(v[3], low, high, invalid));
    storage::SearchTest test;
    storage::prepare_search_test(crit, low, high, test);
    INPUT_REC cand = listing({"A12", "Main", c.price, "Smith"});
    cand.SALE_STATUS = c.stored_status;
    storage::RecordBytes bytes{};
    storage::encode_input_rec(cand, bytes);
    EXPECT_EQ(storage::search_may_match(test, bytes), c.taken);
  }
  // Left to the caller: a packed area whose price cannot be found (its first
  // length text broken), and criteria COMPARE_RECORD refuses.
  storage::SearchTest test;
  storage::prepare_search_test(criteria({}), 1, 2, test);
  storage::RecordBytes bytes{};
  storage::encode_input_rec(listing({"A12", "Main", "125000"}), bytes);
  bytes[storage::kOffsetPacked] = 'x';
  EXPECT_TRUE(storage::search_may_match(test, bytes));
  // Broken only behind the price (the length of value 4): skipped when the
  // price rules it out, taken for the caller's unpacking otherwise.
  storage::encode_input_rec(listing({"A12", "Main", "125000", "Smith"}), bytes);
  bytes[storage::kOffsetPacked + (2 + 6) + (3 + 10) + (3 + 13)] = 'x';
  EXPECT_FALSE(storage::search_may_match(test, bytes));
  storage::prepare_search_test(criteria({}), 0, 200000, test);
  EXPECT_TRUE(storage::search_may_match(test, bytes));
  storage::prepare_search_test(INPUT_REC{}, 1, 2, test);
  storage::encode_input_rec(listing({"A12", "Main", "125000"}), bytes);
  EXPECT_TRUE(storage::search_may_match(test, bytes));
}

TEST(DateInRange, Bounds) {
  struct Case {
    const char* criteria;
    const char* value;
    bool match;
  } cases[] = {
      {"-12/31/85", "1/1/80", true},
      {"-12/31/85", "12/31/85", true},
      {"-12/31/85", "1/1/86", false},
      {"-12/31/85", "12/31/79", false},
      {"6/1/86-", "6/1/86", true},
      {"6/1/86-", "5/31/86", false},
      {"6/1/86-", "12/31/78", true},
      {"6/1/86-", "1/1/79", true},
      {"6/1/86-", "1/2/79", false},
      {"1/1/86-12/31/86", "6/15/86", true},
      {"01/01/86-12/31/86", "1/1/87", false},
      {"1/1/86-12/31/86", "12/31/85", false},
      {"6/1/86", "6/1/86", true},
      {"6/1/86", "6/2/86", false},
      {"6/1/86", " 6 / 1 / 86 ", true},
      {"6/1/86-", "2/29/87", true},
      {"6/1/86", "", false},
      {"-", "3/3/90", true},
      {"-", "", false},
      {"6/1/86-", "6/1/", false},
      {"12/31/99-1/1/00", "1/1/00", true},
  };
  for (const auto& c : cases) {
    bool match = !c.match;
    storage::DATE_IN_RANGE(c.criteria, c.value, match);
    EXPECT_EQ(match, c.match) << c.criteria << " with " << c.value;
  }
}

TEST(SameText, IgnoresCaseAndTheValuesBlanks) {
  bool equal = false;
  storage::SAME_TEXT("RES", " r e s ", equal);
  EXPECT_TRUE(equal);
  storage::SAME_TEXT("RES", "RESI", equal);
  EXPECT_FALSE(equal);
}

TEST_F(Matching, PriceRanges) {
  struct Case {
    const char* text;
    double low, high;
    bool valid;
    int messages;
  } cases[] = {
      {"", 0, storage::kNoPriceLimit, true, 0},
      {"   ", 0, storage::kNoPriceLimit, true, 0},
      {"-", 0, storage::kNoPriceLimit, true, 0},
      {"100000-150000", 100000, 150000, true, 0},
      {" 100000 - 150000 ", 100000, 150000, true, 0},
      {"-90000", 0, 90000, true, 0},
      {"200000-", 200000, storage::kFromPriceLimit, true, 0},
      {"95000", 95000, 95000, true, 0},
      {"$125,000.50", 125000.5, 125000.5, true, 0},
      {"050", 50, 50, true, 0},  // a single value may begin with 0
      {"100-050", 100, storage::kNoPriceLimit, false, 1},
      {"1x-050", 0, storage::kNoPriceLimit, false, 2},
      {"1x-500", 0, 500, false, 1},
      {"12a", 0, storage::kNoPriceLimit, false, 1},
      {"-12a", 0, storage::kNoPriceLimit, false, 1},
      {"1.2.3", 0, storage::kNoPriceLimit, false, 1},
  };
  for (const auto& c : cases) {
    double low = -1, high = -1;
    int invalid_parts = -1;
    bool valid = storage::PRICE_RANGE(c.text, low, high, invalid_parts);
    EXPECT_EQ(valid, c.valid) << '"' << c.text << '"';
    EXPECT_EQ(low, c.low) << '"' << c.text << '"';
    EXPECT_EQ(high, c.high) << '"' << c.text << '"';
    EXPECT_EQ(invalid_parts, c.messages) << '"' << c.text << '"';
  }
}

TEST(PriceInRange, StoredPrices) {
  struct Case {
    const char* price;
    double low, high;
    bool match, corrupt;
  } cases[] = {
      {"100000", 100000, 150000, true, false},
      {"150000", 100000, 150000, true, false},
      {"150000.01", 100000, 150000, false, false},
      {"99999", 100000, 150000, false, false},
      {" 95 000 ", 95000, 95000, true, false},
      {"", 0, storage::kNoPriceLimit, true, false},
      {"", 1, 10, false, false},
      {"12a", 1, 10, true, true},
      {"1.2.3", 1, 10, true, true},
      {"200000", 200000, storage::kFromPriceLimit, true, false},
  };
  for (const auto& c : cases) {
    bool match = !c.match, corrupt = !c.corrupt;
    storage::PRICE_IN_RANGE(c.price, c.low, c.high, match, corrupt);
    EXPECT_EQ(match, c.match) << '"' << c.price << '"';
    EXPECT_EQ(corrupt, c.corrupt) << '"' << c.price << '"';
  }
}

}  // namespace
