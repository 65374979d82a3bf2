// The office folder's consistency check: each file's own layout
// (file_check.h), records whose packed values cannot be unpacked, and the
// three rules between the files (data_file_set.h): every listing exactly once
// in each index under its keys, no two listings with one code key, index
// entries only for records in use. One checker serves the closed files (the
// book's check, listing_book.h) and the set the program has open (tests
// after every change).
#pragma once

#include <string>
#include <vector>

#include "book/listing_book.h"

namespace storage {

// Reads the three files of the set named by prefix (set_scan.h) without
// writing them and reports every broken rule. With keys_from_mask false the
// stored values give the keys as they stand (no mask at hand); they are
// padded already when the mask has not changed since they were stored.
void check_folder(const std::string& prefix, bool keys_from_mask, SetCheck& out);

// The same check over the open set (LISTING_FILE, CODE_INDEX, SECOND_INDEX),
// its cached pages and header values counting as the files' content, keys
// from the mask; the problems, empty when all holds.
std::vector<std::string> check_data_files();

}  // namespace storage
