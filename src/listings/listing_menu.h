// Listing services: the listing menu (main menu choice L) and the three flows
// that change the listing data file set: adding listings, and editing or
// deleting the listing a search has put on screen. The data file set is open
// from the start of the menu until its R; every change goes through the data
// file set's storage sequences, which keep both indexes consistent with
// REAL.DAT and commit each completed change to disk.
#pragma once

#include <cstdint>

#include "book/listing_book.h"
#include "book/listing_record.h"

namespace listings {

// A visit of listing services: the function keys are emptied, then the menu
// runs until R (the last answer stays in base::MENU_CHOICE).
void LISTING_SERVICES();

// Opens the data file set (offering to create it), then draws the menu and
// acts on one key at a time until R, which closes the set.
void LISTING_MENU(int& answer);

// One add sequence: a new listing on an empty form after another, each
// stored with both keys before the next form, until N, a cancel or the space
// warning.
void ADD_LISTINGS();

// Edits listing R (the book's handle), shown on the form with its values and
// record; on success the values and record hold what was stored. A cancel,
// or Q after a refused listing code, leaves the stored listing and the
// caller's values and record as they were, and shows them again.
void EDIT_LISTING(storage::FIELD_VALUES& values, storage::ListingId R, storage::INPUT_REC& rec);

// Deletes listing R (shown on the form, read as rec)
// after two confirmations, when both indexes lead to it; the function keys
// that held it are emptied. Otherwise nothing changes; when another desk
// changed or deleted it since it was read, the form shows it as it is now
// (values and rec with it).
void DELETE_LISTING(storage::FIELD_VALUES& values, storage::ListingId R, storage::INPUT_REC& rec);

// The menu's and the flows' messages (those about the data file set itself:
// set_messages.h).
inline constexpr const char* kMenuRangeMessage = "Your entry is out of range, please try again";
inline constexpr const char* kNoSpaceMessage =
    "Sorry- but there is no disk space left. You must delete some files";
inline constexpr const char* kCodeOnFileMessage = "THIS CODE ALREADY ON FILE";
inline constexpr const char* kTooLongMessage =
    "This listing does not fit in its record, please shorten it";
inline constexpr const char* kMoreEntriesPrompt = "Any more entries (Y/N)? ";
inline constexpr const char* kEditHelp =
    "Push the `End` key when your done editing or `F1` for market data.";
inline constexpr const char* kEditTakenMessage = "The first entry you changed is already on file";
inline constexpr const char* kEditUniqueMessage = "This entry must be unique.";
inline constexpr const char* kEditRetryPrompt = "Enter (T) to try again or (Q) to quit";
inline constexpr const char* kDeleteConfirmPrompt = "Confirm you want to delete this record (Y/N)";
inline constexpr const char* kDeleteAgainPrompt =
    "Please confirm once more (D) to delete or (Q) to quit";
inline constexpr const char* kDeletedMessage = "Data record deleted";
inline constexpr const char* kProblemMessages[] = {
    "We have a problem here, I can`t delete this record",
    "Contact your dealer, you may have a corrupt file(s)",
    "Try looking at each file individually by leaving the",
    "search menu blank and see if you see any problems",
};

}  // namespace listings
