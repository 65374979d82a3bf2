// Function-key filing and recall: while browsing search results the listing on
// screen can be put aside under one of F1 to F10 and any filed listing brought
// back onto the form with one key. A key holds only the listing's record
// number in REAL.DAT; nothing is written to disk, and all ten are forgotten
// when listing services is left.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "book/listing_book.h"

namespace listings {

constexpr int kFkeyCount = 10;

// FKEY_TABLE[k] is the listing (its handle) filed under key Fk (k = 1..10; entry 0 is
// unused); 0 means the key holds nothing. Cleared when listing services starts.
extern std::array<storage::ListingId, kFkeyCount + 1> FKEY_TABLE;
// The code key of the listing each key was filed with: a key recalls its
// record only while that record still holds a listing with this code.
extern std::array<std::string, kFkeyCount + 1> fkey_codes;
// 1 once a listing was filed since the listing menu was last drawn; the menu
// clears it and the end prompt of a search offers recall only while it is 1.
extern std::int16_t FKEY_FILED;

// Empties all ten keys and clears FKEY_FILED (the start of a visit).
void clear_function_keys();

// Asks for a function key on row 24 and files listing R under it, replacing
// what the key held; row 23 gets the note "Filed-" and the key's number. Q
// leaves without filing; any other key gives "You must push a function key".
void FAST_FILE(storage::ListingId R);

// Asks for a function key on row 24 and shows the listing it holds on the
// form (the search's own state is untouched). A key that holds nothing, or
// whose listing has been deleted since it was filed, gives "The function key
// selected was not previously stored" and the screen stays as it was.
void FAST_RECALL();

// Files listing R under key k with the code of the listing it holds now.
void file_under(int k, storage::ListingId R);

// Forgets listing R in every key that holds it (called when R is deleted, so
// that a later listing stored in the reused record is never recalled in its
// place).
void forget_filed(storage::ListingId R);

inline constexpr const char* kFkeyRefusedMessage = "You must push a function key";
inline constexpr const char* kFkeyEmptyMessage =
    "The function key selected was not previously stored";

}  // namespace listings
