// The field checks of a listing: the checks and conversions of its text
// values, dates and date ranges ("mm/dd/yy", "-mm/dd/yy", "mm/dd/yy-",
// "mm/dd/yy-mm/dd/yy"), amounts and amount ranges ("$125,000.50",
// "100000-150000"), and the day numbers that date ranges are compared by.
// These are the listing screens' own forms, separate from the date and number
// entry of the loan screens; the calendar rule (base/calendar.h) is shared.
//
// Texts are passed by value so that a caller may hand the same variable as the
// text and as the cleaned result.
#pragma once

#include <cstdint>
#include <string>

namespace storage {

// The day number of an invalid date.
constexpr std::int16_t kInvalidDay = -32768;

// Whether s is an acceptable date: blanks anywhere are ignored; month "/" day
// "/" year with one or two digits each; the month 1 to 12, the day within the
// month (29 for February in every year). The empty text is acceptable (no
// date). The year must be present: "12/25/" is refused.
void VALID_DATE(std::string s, bool& ok);

// Whether s is an acceptable date or range: a date, "-date" (up to that date),
// "date-" (from that date) or "date-date"; each side of a two-sided range is
// cut to its first 8 characters. A lone "-" is acceptable.
void VALID_DATE_RANGE(std::string s, bool& ok);

// The month, day and year numbers of a date text (the year as written, within
// the century). Month and day are the up to two characters before their "/",
// the year the up to two characters after the second "/" with blanks removed.
// A part that is missing or not a number gives 0. Returns true only when all
// three parts were numbers, so a caller can treat an incomplete date as none.
bool SPLIT_DATE(std::string s, std::int16_t& month, std::int16_t& day, std::int16_t& year);

// The years a listing's date can mean. A date is stored with a two-digit
// year: 80 to 99 are 1980 to 1999, 00 to 79 are 2000 to 2079 (the date
// ranges of a search compare them so).
constexpr int kFirstListingYear = 1980;
constexpr int kLastListingYear = 2079;
constexpr int listing_full_year(int two_digit_year) {
  return two_digit_year < 80 ? 2000 + two_digit_year : 1900 + two_digit_year;
}

// Day number of a date (year with century): -32767 for 1 January 1900 up to
// 32767 for 5 June 2079, kInvalidDay for a date outside that span or one that
// does not exist (a leap year is one divisible by 4 other than 1900).
void DAY_NUMBER(std::int16_t day, std::int16_t month, std::int16_t year, std::int16_t& n);

// Whether s (blanks removed) is an acceptable amount: only digits, points,
// commas and dollar signs; an empty text counts as "0". With first false a text
// that begins with the digit 0 is refused (the upper bound of a range). clean
// receives the digits and points in order, or stays empty when s is refused.
// Any number of points passes ("1.2.3"); converting the result is the user's
// business.
void VALID_AMOUNT(std::string s, bool& ok, std::string& clean, bool first);

// Whether s is an acceptable amount or range: an amount, "-amount",
// "amount-" or "amount-amount", where the upper bound of a two-sided range
// (up to 20 characters) must not begin with 0.
void VALID_AMOUNT_RANGE(std::string s, bool& ok);

}  // namespace storage
