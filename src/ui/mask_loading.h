// Loading the screen mask at start-up (base/screen_mask.h holds the mask and
// its file layout), with the message when there is none.
#pragma once

namespace base {

// Loads the mask into MASK_TEXT, MASK_FIELDS and MASK_FIELD_COUNT, from
// RCUSTOM.MSK, else REAL.MSK in the working folder, else the REAL.MSK
// installed with the program. Without a mask file it shows its three-line
// message and ends the program with status 1; an empty mask file ends it with
// the run-time error report.
void LOAD_MASK();

}  // namespace base
