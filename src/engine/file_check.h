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
struct IndexEntry {
  std::string KEY;
  std::int16_t DATA_REF = 0;
  std::int16_t page = 0;  // the page that holds it
};

struct CheckResult {
  std::vector<std::string> problems;    // empty when every rule holds
  int entries = 0;                      // index entries reached
  int pages = 0;                        // tree pages reached
  int levels = 0;                       // depth of the deepest leaf
  bool opened = true;                   // false: the file could not be opened at all
  int RECORD_COUNT = 0;                 // records in the file, header included
  std::vector<std::int16_t> free_list;  // the free records reached, in list order
  std::vector<IndexEntry> entry_list;   // index files: the entries reached, in key order
                                        // where the tree keeps its order
};

// Open files: the descriptor's header values, and for an index its cached
// pages, count as the file's content.
CheckResult check_index(INDEX_FILE& x);
// is_data: records in use must keep 0 in their first word (the listing file).
CheckResult check_record_file(DATA_FILE& f, bool is_data);

// Closed files, opened read-only by name ("B:REAL.IN1").
CheckResult check_index_file(const std::string& name, int key_length, bool duplicates);
CheckResult check_data_file(const std::string& name, int rec_len);

}  // namespace storage
