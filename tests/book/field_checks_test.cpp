// Listing value checks: dates, date ranges, day numbers, amounts and ranges.
#include "book/field_checks.h"

#include <gtest/gtest.h>

namespace {

using storage::DAY_NUMBER;
using storage::kInvalidDay;

// One input and the verdict expected for it, shared by the three accept-or-refuse tables for
// dates, date ranges and amount ranges.
struct TextCase {
  const char* text;
  bool ok;
};

// VALID_DATE judges the text alone and knows no leap years: 2/29/87 passes here although
// DAY_NUMBER refuses 29 February 1987.
TEST(ValidDate, AcceptsAndRefuses) {
  const TextCase cases[] = {
      {"12/25/86", true},  {"1/5/86", true},   {"3 / 7 / 5", true},  // blanks anywhere are ignored
      {"", true},                                                    // no date
      {"   ", true},       {"3/31/86", true},  {"2/29/87", true},    // February 29 in every year
      {"2/30/87", false},  {"4/31/86", false}, {"4/30/86", true},     {"13/1/86", false},
      {"0/1/86", false},   {"1/0/86", false},  {"12/25/1986", false},  // year too long
      {"123/1/86", false},  // three characters before the first "/"
      {"1/123/86", false}, {"/1/86", false},   {"1//86", false},      {"1/1", false},
      {"1/1/8x", false},   {"a/1/86", false},  {"12/25/", false},  // no year
      {"+1/5/86", false},                                          // signs are not digits
      {"1/5/-5", false},   {"1/2/3/4", false}, {"01/05/86", true},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected verdict, so a call that leaves ok unset fails the
    // case.
    bool ok = !c.ok;
    storage::VALID_DATE(c.text, ok);
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
  }
}

// Either side of the dash may be empty, but each date given must be valid by itself and a second
// dash is refused.
TEST(ValidDateRange, AcceptsAndRefuses) {
  const TextCase cases[] = {
      {"12/25/86", true},
      {"-12/31/85", true},
      {"6/1/86-", true},
      {"1/1/86-12/31/86", true},
      {"01/01/86-12/31/86", true},
      {"-", true},  // a lone dash: the empty date on either side
      {"", true},
      {"13/1/86-", false},
      {"-4/31/86", false},
      {"1/1/86-13/1/86", false},
      {"13/1/86-1/1/86", false},
      {"1/1/86-2/2/87-3/3/88", false},
      {"1 / 1 / 86 - 2/2/87", true},  // blanks are ignored before the split
  };
  for (const auto& c : cases) {
    bool ok = !c.ok;
    storage::VALID_DATE_RANGE(c.text, ok);
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
  }
}

// SPLIT_DATE is looser than VALID_DATE: 12/25/1986 is refused there but splits here as year 19. A
// part that can't be read becomes 0 while the others are still delivered, so x/25/86 gives 0, 25,
// 86 and false.
TEST(SplitDate, GivesTheThreeNumbers) {
  struct Case {
    const char* text;
    int month, day, year;
    bool complete;
  } cases[] = {
      {"12/25/86", 12, 25, 86, true},
      {"1/5/86", 1, 5, 86, true},
      {"1/5/ 6", 1, 5, 6, true},     // blanks in the year are removed
      {"12/25/", 12, 25, 0, false},  // no year: incomplete
      {"", 0, 0, 0, false},
      {"12", 0, 0, 0, false},
      {"12/25", 12, 0, 0, false},
      {"x/25/86", 0, 25, 86, false},
      {"12/25/1986", 12, 25, 19, true},  // only two year characters are read
  };
  for (const auto& c : cases) {
    // No case expects -1, so a number the call fails to write shows up, even where 0 is expected.
    std::int16_t m = -1, d = -1, y = -1;
    bool complete = storage::SPLIT_DATE(c.text, m, d, y);
    EXPECT_EQ(complete, c.complete) << c.text;
    EXPECT_EQ(m, c.month) << c.text;
    EXPECT_EQ(d, c.day) << c.text;
    EXPECT_EQ(y, c.year) << c.text;
  }
}

// Day numbers fill a signed 16-bit integer: 5 June 2079 is 65534 days after the start, and -32767
// + 65534 = 32767, the largest value. Later dates, earlier ones and impossible days all give
// kInvalidDay.
TEST(DayNumber, NumbersTheDays) {
  // Expected numbers: -32767 plus the days since 1 January 1900.
  struct Case {
    // Day comes first and the year is written in full, unlike SPLIT_DATE, which yields month first
    // and a two-digit year.
    int day, month, year, n;
  } cases[] = {
      {1, 1, 1900, -32767},       {31, 1, 1900, -32737},       {1, 2, 1900, -32736},
      {28, 2, 1900, -32709},      {1, 3, 1900, -32708},        {29, 2, 1900, kInvalidDay},
      {5, 6, 2079, 32767},        {6, 6, 2079, kInvalidDay},   {1, 7, 2079, kInvalidDay},
      {1, 1, 2080, kInvalidDay},  {31, 12, 1899, kInvalidDay}, {29, 2, 1984, -2028},
      {25, 12, 1986, -998},       {29, 2, 1987, kInvalidDay},  {29, 2, 2000, 3816},
      {1, 1, 2079, 32612},        {31, 4, 1986, kInvalidDay},  {0, 5, 1986, kInvalidDay},
      {32, 5, 1986, kInvalidDay}, {1, 13, 1986, kInvalidDay},  {1, 0, 1986, kInvalidDay},
  };
  for (const auto& c : cases) {
    std::int16_t n = 0;
    DAY_NUMBER(static_cast<std::int16_t>(c.day), static_cast<std::int16_t>(c.month),
               static_cast<std::int16_t>(c.year), n);
    EXPECT_EQ(n, c.n) << c.month << '/' << c.day << '/' << c.year;
  }
}

// Every valid day from 1 January 1900 to 5 June 2079 follows the one before.
TEST(DayNumber, CountsEveryDayOnce) {
  std::int16_t prev = 0;
  DAY_NUMBER(1, 1, 1900, prev);
  // The first day is already counted and held in prev, which is why the loop skips it.
  int days = 1;
  for (int year = 1900; year <= 2079; ++year)
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= 31; ++day) {
        if (year == 1900 && month == 1 && day == 1) continue;
        std::int16_t n = 0;
        DAY_NUMBER(static_cast<std::int16_t>(day), static_cast<std::int16_t>(month),
                   static_cast<std::int16_t>(year), n);
        // Impossible days such as April 31 are passed over without touching prev, so May 1 must
        // still be one more than April 30.
        if (n == kInvalidDay) continue;
        // The sum is computed as int, so after 32767 no 16-bit number can match: a date past 5
        // June 2079 that got a number would fail here.
        ASSERT_EQ(n, prev + 1) << month << '/' << day << '/' << year;
        prev = n;
        ++days;
      }
  EXPECT_EQ(prev, 32767);
  // Catches valid days wrongly skipped at the end of the span. The count is 32767 + 1 + 32767,
  // which leaves a single 16-bit value unused.
  EXPECT_EQ(days, 65535);
}

// Accepted does not mean numeric: "$" cleans to empty text and 1.2.3 keeps both points, while
// blank input becomes 0.
TEST(ValidAmount, ChecksAndCleans) {
  struct Case {
    const char* text;
    // True for a lower bound or single amount, where a leading 0 is allowed; false for an upper
    // bound.
    bool first;
    bool ok;
    const char* clean;
  } cases[] = {
      {"$125,000.50", true, true, "125000.50"},
      {"12a", true, false, ""},
      {"", true, true, "0"},
      {"  ", true, true, "0"},
      {"1 000", true, true, "1000"},
      {"1.2.3", true, true, "1.2.3"},  // points are not counted
      {"050", true, true, "050"},
      {"050", false, false, ""},  // an upper bound must not begin with 0
      {" 050", false, false, ""},
      {"", false, true, "0"},
      {"-5", true, false, ""},
      {"$", true, true, ""},
  };
  for (const auto& c : cases) {
    bool ok = !c.ok;
    // Shows that a refused amount empties the result instead of leaving the old text in it.
    std::string clean = "junk";
    storage::VALID_AMOUNT(c.text, ok, clean, c.first);
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
    EXPECT_EQ(clean, c.clean) << '"' << c.text << '"';
  }
}

// A caller may clean a field in place, so the result must not be overwritten before the text has
// been read.
TEST(ValidAmount, SameVariableAsTextAndResult) {
  std::string field = "$1,500";
  bool ok = false;
  storage::VALID_AMOUNT(field, ok, field, true);
  EXPECT_TRUE(ok);
  EXPECT_EQ(field, "1500");
}

// A leading 0 is refused only after the dash of a range with both bounds: 100-050 fails, but -050
// passes.
TEST(ValidAmountRange, AcceptsAndRefuses) {
  const TextCase cases[] = {
      {"100000-150000", true},
      {"-90000", true},
      {"200000-", true},
      {"95000", true},
      {"100-050", false},
      {"050-100", true},
      {"-050", true},
      {"050-", true},
      {"1x-100", false},
      {"100-1x", false},
      {"-", true},
      {"", true},
      {"100-200-300", false},
      {"$100,000-$150,000", true},
  };
  for (const auto& c : cases) {
    bool ok = !c.ok;
    storage::VALID_AMOUNT_RANGE(c.text, ok);
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
  }
}

}  // namespace
