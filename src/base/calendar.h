// The calendar rule every date check of the program shares: the months 1 to
// 12 and the days each may have. February has 29 in every year (the forms
// accept 2/29 in any year); only the day numbers of date ranges know leap
// years (DAY_NUMBER).
#pragma once

namespace base {

// Days of a month, 29 for February; 0 for a month that does not exist, so no
// day is valid in it.
constexpr int days_in_month(int month) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return 29;
    default:
      return 0;
  }
}

constexpr bool valid_month(int month) { return days_in_month(month) > 0; }
constexpr bool valid_day(int month, int day) { return day >= 1 && day <= days_in_month(month); }

}  // namespace base
