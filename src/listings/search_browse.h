// Search and browse: the listing menu's S, E and D. The user fills the form
// with search criteria; the matching listings are then shown one after
// another, and in the edit and delete modes each one shown is handed to the
// edit or delete flow. While browsing, F1 shows the market data of the
// listing on screen and, in search mode, F files it under a function key and
// R recalls a filed one.
//
// Three paths lead to the candidates:
//   - a listing code in the criteria: that one listing through REAL.IN1, with
//     no other criterion applied;
//   - otherwise a second field: the REAL.IN2 entries with exactly that key,
//     in index order (equal keys in record order), each tested against the
//     criteria;
//   - otherwise every record of REAL.DAT in use, in record order, each tested.
// A candidate matches when COMPARE_RECORD accepts it and its price lies in
// the criteria's price range; a stored price that is not a number is shown
// as a match with a warning, so that it can be corrected.
#pragma once

#include <cstdint>

#include "book/listing_book.h"
#include "book/listing_record.h"

namespace listings {

// The search modes; browsing sets the mode to kQuitMode when the user quits.
constexpr char kSearchMode = ' ';
constexpr char kEditMode = 'E';
constexpr char kDeleteMode = 'D';
constexpr char kQuitMode = 'Q';

// The listing the browse shows: its handle in the book (what F files), its values
// and its record (what F1 shows and what an edit of it stores). R 0: none yet.
struct ShownListing {
  storage::ListingId R = 0;
  storage::FIELD_VALUES values{};
  storage::INPUT_REC rec{};
};

// One search in the given mode (kSearchMode, kEditMode or kDeleteMode), from
// the criteria form to the end prompt or a quit. The data files are open and
// the mask drawn.
void SEARCH_LISTINGS(char mode);

// The browse prompt while `shown` is on screen and `next` (record next_r,
// already read) is the next match. N shows the next match (and edits or
// deletes it in those modes), which becomes the listing shown; Q sets mode to
// kQuitMode; F, R and F1 act on the listing shown and ask again.
void NEXT_MATCH_PROMPT(storage::FIELD_VALUES& next, ShownListing& shown, storage::ListingId next_r,
                       char& mode, storage::INPUT_REC& next_rec);

// The full scan: every record in use tested against the criteria and the
// price range in record order, each match shown and followed by the browse
// prompt (also after the last one). Q sets mode to kQuitMode and ends it.
void SCAN_ALL_LISTINGS(const storage::INPUT_REC& criteria, double low, double high, char& mode,
                       ShownListing& shown);

inline constexpr const char* kNoRecordsMessage = "There are no records on file";
inline constexpr const char* kNotFoundMessage = "The entry was not found";
// Shown instead of a search by the second field or a scan when the mask's
// fields, padded to their lengths, do not fit a listing record, so that the
// criteria cannot be packed for the comparison.
inline constexpr const char* kFormTooLargeMessage =
    "The form is too large for a listing record; search by listing code only";

}  // namespace listings
