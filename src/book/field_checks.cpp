// The listing field checks (see field_checks.h).
#include "book/field_checks.h"

#include <algorithm>

#include "base/calendar.h"
#include "base/numbers.h"
#include "base/strings.h"

namespace storage {
namespace {

// Checks dates, amounts and ranges as typed, and turns stored dates into numbers that can be
// compared. The range checks cut the text at the first "-" and hand each side to the single-value
// check, so an open-ended range has just one side tested. Typed date parts must be plain digits,
// while SPLIT_DATE reads stored text leniently and reports whether all three parts were readable.
// No state is kept between calls.
std::string without_blanks(std::string s) {
  base::REMOVE_BLANKS(s);
  return s;
}

bool all_digits(const std::string& s) {
  // The empty test is needed because all_of holds for an empty string.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A date part as typed: one or more digits. Signs are refused although the
// integer conversion would take them ("1/5/-5" is not a date).
bool date_part(const std::string& s, int& v) { return all_digits(s) && num::read_int(s, v); }

// A stored date part: any integer text; missing or unreadable gives false.
bool stored_part(const std::string& s, std::int16_t& v) {
  int n = 0;
  if (s.empty() || !num::read_int(s, n)) {
    v = 0;
    return false;
  }
  v = static_cast<std::int16_t>(n);
  return true;
}

}  // namespace

void VALID_DATE(std::string s, bool& ok) {
  s = without_blanks(std::move(s));
  ok = true;
  if (s.empty()) return;
  ok = false;

  std::size_t p = s.find('/');
  // A missing slash gives npos, which fails this test too.
  if (p != 1 && p != 2) return;  // one or two characters before the first "/"
  int month = 0;
  if (!date_part(s.substr(0, p), month) || !base::valid_month(month)) return;
  s.erase(0, p + 1);

  p = s.find('/');
  if (p != 1 && p != 2) return;
  int day = 0;
  if (!date_part(s.substr(0, p), day) || !base::valid_day(month, day)) return;
  s.erase(0, p + 1);

  int year = 0;
  ok = s.size() <= 2 && date_part(s, year);
}

void VALID_DATE_RANGE(std::string s, bool& ok) {
  s = without_blanks(std::move(s));
  ok = true;
  std::size_t p = s.find('-');
  std::size_t n = s.size();
  if (p == std::string::npos) {
    VALID_DATE(s, ok);
  } else if (p == 0) {
    VALID_DATE(s.substr(1), ok);
  } else if (p == n - 1) {
    VALID_DATE(s.substr(0, p), ok);
  } else {
    VALID_DATE(s.substr(0, std::min<std::size_t>(p, 8)), ok);
    // Tested only after the first date passes, so that a failure there is not overwritten.
    if (ok) VALID_DATE(s.substr(p + 1, 8), ok);
  }
}

bool SPLIT_DATE(std::string s, std::int16_t& month, std::int16_t& day, std::int16_t& year) {
  month = day = year = 0;
  std::size_t p = s.find('/');
  if (p == std::string::npos) return false;
  // At most two characters before the slash count: in "X12/05/80" p is 3 and the month is read
  // from "12".
  std::size_t from = p >= 2 ? p - 2 : 0;
  bool complete = stored_part(s.substr(from, p - from), month);

  std::string rest = s.substr(p + 1, 5);
  std::size_t q = rest.find('/');
  if (q == std::string::npos) return false;
  from = q >= 2 ? q - 2 : 0;
  // stored_part stands before the && so that this part is read even when an earlier one failed.
  complete = stored_part(rest.substr(from, q - from), day) && complete;
  complete = stored_part(without_blanks(rest.substr(q + 1, 2)), year) && complete;
  return complete;
}

// n rises by one a day from -32767 (1 January 1900) to 32767 (5 June 2079), just within 16 bits;
// any other date gives kInvalidDay. The year is the full one, so 80 is refused.
void DAY_NUMBER(std::int16_t day, std::int16_t month, std::int16_t year, std::int16_t& n) {
  bool leap = year % 4 == 0 && year != 1900;
  bool invalid = year < 1900 || year > 2079 || (year == 2079 && month > 6) ||
                 (year == 2079 && month == 6 && day > 5) || !base::valid_day(month, day) ||
                 (month == 2 && day == 29 && !leap);
  if (invalid) {
    n = kInvalidDay;
    return;
  }
  // These two months precede the March origin: t below would be negative and index outside
  // kFromMarch.
  if (year == 1900 && month == 1) {
    n = static_cast<std::int16_t>(-32768 + day);
    return;
  }
  if (year == 1900 && month == 2) {
    n = static_cast<std::int16_t>(-32737 + day);
    return;
  }
  // Months counted from March 1900, in cycles of four years of 1461 days.
  static constexpr int kFromMarch[12] = {0, 31, 61, 92, 122, 153, 184, 214, 245, 275, 306, 337};
  // Starting in March puts the leap day last in each cycle. For 5 June 2079, t = 2151 gives q =
  // 44, y = 3, t = 3, and n = -32709 + 64284 + 1095 + 92 + 5 = 32767.
  int t = (year - 1900) * 12 + (month - 3);
  int q = t / 48;
  t -= 48 * q;
  int y = t / 12;
  t -= 12 * y;
  n = static_cast<std::int16_t>(-32709 + 1461 * q + 365 * y + kFromMarch[t] + day);
}

// On success clean holds the digits and points, so "$1,250.50" gives "1250.50" and empty text
// gives "0"; on failure it is empty.
void VALID_AMOUNT(std::string s, bool& ok, std::string& clean, bool first) {
  clean.clear();
  s = without_blanks(std::move(s));
  if (!first && !s.empty() && s[0] == '0') {
    ok = false;
    return;
  }
  if (s.empty()) s.assign(1, '0');
  ok = std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == ',' || c == '$' || c == ' ';
  });
  if (!ok) return;
  for (char c : s)
    if ((c >= '0' && c <= '9') || c == '.') clean.push_back(c);
}

void VALID_AMOUNT_RANGE(std::string s, bool& ok) {
  std::string clean;
  std::size_t p = s.find('-');
  std::size_t n = s.size();
  if (p == std::string::npos) {
    VALID_AMOUNT(s, ok, clean, true);
  } else if (p == 0) {
    VALID_AMOUNT(s.substr(1), ok, clean, true);
  } else if (p == n - 1) {
    VALID_AMOUNT(s.substr(0, p), ok, clean, true);
  } else {
    VALID_AMOUNT(s.substr(0, p), ok, clean, true);
    // With first false a leading zero is refused: "0-500" passes, "0-0500" does not.
    if (ok) VALID_AMOUNT(s.substr(p + 1, 20), ok, clean, false);
  }
}

}  // namespace storage
