// The consistency check of a listing book for the tools: the book's own
// check (ListingBook::check, listing_book.h), whatever engine keeps it. For
// the office folder that is each file's layout (file_check.h), records whose
// packed values cannot be unpacked, and the three rules between the files:
// every listing exactly once in each index under its keys, no two listings
// with one code key, index entries only for records in use.
#pragma once

#include "book/listing_book.h"

namespace storage {

// Checks the book at its place, open or not, without writing it, and
// reports every broken rule (SetCheck, listing_book.h). With keys_from_mask
// false the stored values give the keys as they stand (no mask at hand).
void check_listing_set(ListingBook& book, bool keys_from_mask, SetCheck& out);

}  // namespace storage
