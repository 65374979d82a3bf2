// Date entry for the loan screens: month/year (7/86) and month/day/year
// (12/25/86) texts, with two-digit years counted from 1900 (00 to 79 mean 2000
// to 2079, so they come back as 100 to 179).
#pragma once

#include <string>

namespace base {

inline constexpr char kDateMessage[] = "The date format is incorrect or out of range, try again";

// The rule CHECK_DATE applies, without the screen: true for a valid date, with
// month, day (0 for month/year) and year as CHECK_DATE returns them.
bool parse_date(const std::string& text, int& month, int& day, int& year);

// Checks `text`, typed by the user at (x, y); while it is not a valid date it
// shows the date message, clears from (x, y) to the end of the row and reads a
// new line there. Returns month 1..12, day (0 for the month/year form, else
// 1..31 within the month) and year 80..179. There is no way to cancel.
void CHECK_DATE(int x, int y, std::string text, int& month, int& day, int& year);

}  // namespace base
