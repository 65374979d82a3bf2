// Date entry and validation (see date_entry.h).
#include "ui/date_entry.h"

#include "base/calendar.h"
#include "base/numbers.h"
#include "platform/screen.h"
#include "ui/console.h"

namespace base {
namespace {

// A part of a date: not empty, decimal digits with an optional sign, within a
// 16-bit signed integer.
bool date_number(const std::string& part, int& value) {
  if (part.empty()) return false;
  return num::read_int(part, value);
}

}  // namespace

// One pass over a text; every check is made before the verdict.
bool parse_date(const std::string& text, int& month, int& day, int& year) {
  month = day = year = 0;
  std::size_t p = text.find('/');
  if (p == std::string::npos || text.size() > 8) return false;
  bool valid = true;
  if (!date_number(text.substr(0, p), month)) valid = false;
  std::string rest = text.substr(p + 1);
  std::string year_part;
  std::size_t q = rest.find('/');
  if (q != std::string::npos) {
    year_part = rest.substr(q + 1);
    if (!date_number(rest.substr(0, q), day)) valid = false;
    if (!valid_day(month, day)) valid = false;
  } else {
    year_part = rest;
    day = 0;
    if (!valid_month(month)) valid = false;
  }
  if (!date_number(year_part, year)) valid = false;
  if (valid && (year < 0 || year > 99)) valid = false;
  if (valid && year < 80) year += 100;
  return valid;
}

void CHECK_DATE(int x, int y, std::string text, int& month, int& day, int& year) {
  int m, d, yr;
  while (!parse_date(text, m, d, yr)) {
    MESSAGE_LINE(kDateMessage);
    screen::goto_xy(x, y);
    screen::clr_eol();
    LINE_INPUT(text);
  }
  month = m;
  day = d;
  year = yr;
}

}  // namespace base
