// The rules by which a stored listing matches search criteria: the packed mask
// fields compared position by position with blanks as wildcards, the market
// data fields by text or date range, and the price range. The criteria are a
// listing of their own (FIELD_VALUES padded to the mask, values 1 and 2
// upper-cased, packed into a zero-filled INPUT_REC with NORMALISE_MARKET
// applied); a blank criteria part places no condition.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "book/listing_record.h"

namespace storage {

// Messages of the fatal error screen for a criteria record CHPACK cannot have
// written.
inline constexpr const char* kCompareError = "COMPARE_RECORD";
inline constexpr const char* kCompareEndError = "2ND CHECK IN COMPARE_RECORD";
// For the search screen to show once per invalid part PRICE_RANGE reports.
inline constexpr const char* kPriceRangeMessage = "Invalid price range, stop and reenter";
// For the search screen to show, after a bell, when PRICE_IN_RANGE reports a
// corrupt stored price.
inline constexpr const char* kCorruptPriceMessage =
    "The price in this next entry is corrupt, please edit";

// Price bounds that place no condition: no upper limit, and the upper limit of
// a "from-" range.
constexpr double kNoPriceLimit = 1E31;
constexpr double kFromPriceLimit = 2E31;

// Whether candidate matches criteria. The packed areas are compared from the
// separator after the length of value 4 to the end of the area, upper-cased up
// to the criteria's end mark; a blank criteria byte matches anything, so a
// mask field matches as a case-insensitive prefix with wildcards (SMI matches
// Smith, J N matches JAN). Values 1 to 3 are the search path's and the price
// test's business. Then the market data fields in record order: the eight
// texts, four percentages and three amounts by SAME_TEXT, the three dates by
// DATE_IN_RANGE; a text or date criterion that is empty, or a number criterion
// that is "0" or empty (blanks removed), is skipped.
// Returns nullptr, or (with match false) kCompareError when the criteria area
// has no fourth separator or kCompareEndError when it has no end mark; the
// caller then stops with the fatal error screen and that message.
[[nodiscard]] const char* COMPARE_RECORD(const INPUT_REC& criteria, const INPUT_REC& candidate,
                                         bool& match);

// The packed-area test of COMPARE_RECORD alone, on a candidate's packed bytes
// as stored (offset 250 of the record read, so before decoding): false when
// they already rule the candidate out, and then COMPARE_RECORD would give no
// match. True when COMPARE_RECORD is still to decide, a criteria area it
// refuses included, so a scan may skip decoding the records this rejects.
[[nodiscard]] bool packed_may_match(const INPUT_REC& criteria,
                                    std::span<const std::uint8_t, kPackedSize> packed);

// The packed-area test made ready once for a scan of many candidates: the
// compared part of the criteria area is found once instead of per candidate.
struct PackedTest {
  // A run of criteria bytes, none of them blank, that the candidate's bytes
  // must equal: in capitals up to the criteria's end mark (FOLD), as they
  // stand behind it.
  struct RUN {
    std::uint16_t from = 0, to = 0;
    bool fold = false;
  };
  // The runs inside the values of the criteria, tested first.
  std::vector<RUN> runs;
  std::array<std::uint8_t, kPackedSize> want{};  // the criteria bytes, in capitals where folded
  // The other bytes to compare (length texts, separators, what lies behind
  // the end mark) that equal only themselves in capitals: compared eight at a
  // time, WANT under a MASK of 0xFF where a byte counts, words word_from to
  // word_to - 1 of the area.
  std::array<std::uint8_t, kPackedSize> mask{};
  std::uint16_t word_from = 0, word_to = 0;
  // The rest of the other bytes, runs with a letter to fold, tested last.
  std::vector<RUN> folded;
  // COMPARE_RECORD's error for this criteria area, or nullptr. A refused
  // area rules nothing out, and COMPARE_RECORD is to report it.
  const char* refused = nullptr;
};
void prepare_packed_test(const INPUT_REC& criteria, PackedTest& test);
// packed_may_match(criteria, packed) for the criteria the test was made from.
[[nodiscard]] bool packed_may_match(const PackedTest& test,
                                    std::span<const std::uint8_t, kPackedSize> packed);
// The market data half of COMPARE_RECORD alone: for a candidate whose packed
// area has passed a test that did not refuse its criteria, COMPARE_RECORD's
// match.
[[nodiscard]] bool market_matches(const INPUT_REC& criteria, const INPUT_REC& candidate);

// Whether the criteria's market data place any condition (market_matches
// then looks at the candidate's).
[[nodiscard]] bool market_conditions(const INPUT_REC& criteria);
// Whether one market data criterion places a condition on its field: a text
// or date that is not all blanks, a number that is not "0" or empty (blanks
// removed).
struct MarketField;
[[nodiscard]] bool places_condition(const MarketField& f, const std::string& criterion);

// The value of a listing that holds its price, tested by PRICE_IN_RANGE.
constexpr int kPriceValue = 3;

// The whole test of a full-scan search made ready once: the packed-area test,
// whether the market data are to be compared, and the price range.
struct SearchTest {
  INPUT_REC criteria;
  PackedTest packed;
  bool market = false;  // market_conditions(CRITERIA)
  double low = 0, high = kNoPriceLimit;
};
void prepare_search_test(const INPUT_REC& criteria, double low, double high, SearchTest& test);
// A stored record where it stands (status word and all), tested without
// unpacking it: false when it does not match. True when it matches (packed
// area, market data and price), and also whenever the caller has more to
// do than skip it: a price that is corrupt (to be shown with a warning) or
// cannot be found in the packed area, and criteria COMPARE_RECORD refuses.
// The caller then tests the copy it takes out as before. Only the values up
// to the price are walked: an area broken behind the price is skipped when
// the price or the market data rule it out, and otherwise taken (and
// refused by the caller's unpacking).
[[nodiscard]] bool search_may_match(const SearchTest& test,
                                    std::span<const std::uint8_t, kInputRecSize> stored);

// value without its blanks equals criteria, both upper-cased (letters a to z).
// The caller has removed the blanks from criteria. Amounts compare as text.
void SAME_TEXT(const std::string& criteria, const std::string& value, bool& equal);

// Whether the date value lies in the criteria's range: "date" (that day),
// "-to" (from 1 January 1980), "from-" (up to 1 January 2079) or "from-to",
// bounds included, each bound its first 8 characters. Two-digit years below 80
// are 2000 to 2079. An empty value never matches. A value without all three
// numbers counts as no date and never matches; a bound without all three
// numbers places no limit on its side (so a lone "-" matches every date).
void DATE_IN_RANGE(const std::string& criteria, const std::string& value, bool& match);
// The two bounds DATE_IN_RANGE reads from a date criterion, as date texts
// whose numbers are all there: a bound without them is replaced by its
// side's limit, 1/1/80 below and 1/1/79 above.
void date_bounds(const std::string& criteria, std::string& low, std::string& high);
// A date text (blanks removed) as DATE_IN_RANGE reads it: month, day and the
// full year. False for no date (a number missing) and for a day that does
// not exist or lies outside 1900 to 5 June 2079 (which DATE_IN_RANGE
// compares as its own odd day number).
bool listing_date_parts(const std::string& text, int& month, int& day, int& year);

// The price bounds of criteria value 3 (blanks removed): empty or a lone "-"
// gives 0 to kNoPriceLimit; "amount" that exact price; "-to" 0 to it; "from-"
// it to kFromPriceLimit; "from-to" both, where the upper bound must not begin
// with 0. An invalid part is counted in invalid_parts (the search screen shows
// kPriceRangeMessage once for each) and places no condition on its side (0
// below, kNoPriceLimit above); an amount that VALID_AMOUNT passes but that is
// not a number (1.2.3) is invalid too. Returns whether every part was valid.
bool PRICE_RANGE(const std::string& text, double& low, double& high, int& invalid_parts);

// Whether the stored price text (blanks removed; empty is 0) lies within low
// to high, bounds included. A text that is not a number sets corrupt and
// counts as a match, so the listing is shown and can be corrected.
void PRICE_IN_RANGE(const std::string& price_text, double low, double high, bool& match,
                    bool& corrupt);

}  // namespace storage
