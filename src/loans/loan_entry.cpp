// The loan entry screen (placeholder until it is built) and the entry check.
#include "loans/loan_entry.h"

#include "shell/console.h"
#include "shell/startup_menu.h"

namespace loans {

void CLEAN_NUMBER(std::string typed, bool& ok, std::string& cleaned) {
  cleaned.clear();
  shell::REMOVE_BLANKS(typed);
  if (!typed.empty() && typed[0] == '0') {
    ok = false;
    return;
  }
  if (typed.empty()) typed.push_back('0');
  ok = true;
  for (char c : typed) {
    bool digit = c >= '0' && c <= '9';
    if (!digit && c != '.' && c != ',' && c != '$') {
      ok = false;
      return;
    }
  }
  for (char c : typed)
    if ((c >= '0' && c <= '9') || c == '.') cleaned.push_back(c);
}

void LOAN_ENTRY() { shell::NOT_YET_AVAILABLE(); }

}  // namespace loans
