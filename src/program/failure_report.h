// The screen reports of the failures that end the program (base/failure.h):
// the keyed-file abort report where the cursor stands, the fatal error on a
// cleared screen.
#pragma once

#include "base/failure.h"

namespace program {

// Keyed-file abort: a line break, then "KEYED-access I/O error <status>",
// "File <name> Record <R>", for damage "Record <R>: " and its reason when one
// is written, and
// "Program aborted", each ended by a line break. Fatal error: "FATAL
// ERROR---- " and the message (at most 80 characters) at column 10, row 20
// of the whole screen, cleared.
void show_failure(const base::Failure& f);

}  // namespace program
