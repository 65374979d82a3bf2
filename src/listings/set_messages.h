// What the listing screens say about the listing data file set: opening it
// (creating it with the user's consent, a recovery, a read-only set, a
// folder that cannot hold it), the notice while another desk holds it, and
// the message boxes for changes the set refused or could not make. Storage
// decides what happened (data_file_set.h); this file tells the user.
#pragma once

#include "book/listing_book.h"

namespace listings {

// Opens the set for a visit of listing services. True when it is open
// (perhaps read-only) and the listing menu may run; false when the visit
// ends here (the boxes have said why). N to "Create new data files?" ends
// the program with status 0.
bool open_listing_files();

// Installs the lock waiter of the listing screens: after about a second of
// waiting the notice kInUseNotice on row 24; Esc gives up.
void wait_for_other_desks();

// The message box for an outcome of a change that did not happen (nothing
// for DONE and the outcomes the flows answer themselves). action: what was
// not done, "stored", "changed" or "deleted".
void say_not_done(storage::ListingOutcome outcome, const char* action);

// True, after saying so, when the set is open for reading only.
bool refuse_if_read_only();

// After a change that was made: true, after saying so, when it was the last
// the set takes (its files could not be written to the disk; see
// ListingBook::stopped).
bool say_if_stopped();

inline constexpr const char* kDataFilesMissingMessage = "Data files do not exist ";
inline constexpr const char* kCreatePrompt = "Create new data files? (Y/N) ";
inline constexpr const char* kCannotCreateMessage =
    "Data files cannot be created: the data drive is no folder to write in";
inline constexpr const char* kRebuiltMessage =
    "Listings kept: the indexes were rebuilt from REAL.DAT";
inline constexpr const char* kRecoveredMessage =
    "The listing files were recovered after an interruption";
// Followed by the name the log is kept under (REAL.LOG.stale, or with a number).
inline constexpr const char* kStaleLogMessage =
    "A change log of other files was not applied; it is kept as ";
inline constexpr const char* kStaleLogReadMessage =
    "A change log of other files was not applied; the files are read as they are";
inline constexpr const char* kNeedsRecoveryMessage =
    "The listing files need recovery; open them once where they can be written";
inline constexpr const char* kUnreadableMessage = "The listing files cannot be read";
inline constexpr const char* kReadOnlyMessage =
    "The listing files are read-only; listings can be searched but not changed";
inline constexpr const char* kReadOnlyRefusal =
    "The listing files are read-only; listings cannot be added, changed or deleted";
inline constexpr const char* kInUseNotice =
    "The listing files are in use at another desk; waiting (Esc gives up)";
inline constexpr const char* kGaveUpMessage =
    "The listing files are in use at another desk; nothing was changed";
inline constexpr const char* kFileFullMessage =
    "The listing file is full; delete a listing before adding another";
inline constexpr const char* kChangedElsewhereMessage =
    "This listing was changed at another desk; it is shown again as it is now";
inline constexpr const char* kDeletedElsewhereMessage = "This listing was deleted at another desk";
inline constexpr const char* kStoppedMessage = storage::kStoppedMessage;
// A desk whose own mask differs from the form kept in a shared book.
inline constexpr const char* kBookFormMessage =
    "This desk's listing form differs from the book's; the book's form is used";

}  // namespace listings
