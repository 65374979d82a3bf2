// The file checker: walks a record file or an index and reports, in plain
// sentences naming the pages and records concerned, every rule of the keyed
// file layouts and of the index trees that is broken: the header, the free
// list (its length, cycles, links outside the file), the order of the
// entries, the fill of 12 to 24 items on every page but the root, equal leaf
// depth, pages reached twice, pages neither in the tree nor free, and in a
// data file the first word of every record in use. It never ends the program:
// damage is reported, not followed. Closed files are opened read-only and
// never written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/keyed_files.h"

namespace storage {

// One entry of an index as the checker reached it.
struct INDEX_ENTRY {
  std::string KEY;
  std::int16_t DATA_REF = 0;
  std::int16_t PAGE = 0;  // the page that holds it
};

struct CHECK_RESULT {
  std::vector<std::string> PROBLEMS;    // empty when every rule holds
  int ENTRIES = 0;                      // index entries reached
  int PAGES = 0;                        // tree pages reached
  int LEVELS = 0;                       // depth of the deepest leaf
  bool OPENED = true;                   // false: the file could not be opened at all
  int RECORD_COUNT = 0;                 // records in the file, header included
  std::vector<std::int16_t> FREE_LIST;  // the free records reached, in list order
  std::vector<INDEX_ENTRY> ENTRY_LIST;  // index files: the entries reached, in key order
                                        // where the tree keeps its order
};

// Open files: the descriptor's header values, and for an index its cached
// pages, count as the file's content.
CHECK_RESULT CHECK_INDEX(INDEX_FILE& x);
// is_data: records in use must keep 0 in their first word (the listing file).
CHECK_RESULT CHECK_RECORD_FILE(DATA_FILE& f, bool is_data);

// Closed files, opened read-only by name ("B:REAL.IN1").
CHECK_RESULT CHECK_INDEX_FILE(const std::string& name, int key_length, bool duplicates);
CHECK_RESULT CHECK_DATA_FILE(const std::string& name, int rec_len);

}  // namespace storage
