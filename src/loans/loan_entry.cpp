// The loan entry screen (placeholder until it is built).
#include "loans/loan_entry.h"

#include "shell/startup_menu.h"

namespace loans {

void LOAN_ENTRY() { shell::NOT_YET_AVAILABLE(); }

}  // namespace loans
