// The consistency check of a listing data file set (see set_check.h).
#include "storage/set_check.h"

#include <map>

#include "storage/data_file_set.h"
#include "storage/file_check.h"
#include "storage/set_scan.h"

namespace storage {
namespace {

using scan::Listing;
using scan::num;
using scan::quoted;

// One file of the set as the file checker found it.
struct Checked {
  std::string name;
  CHECK_RESULT result;
};

// Rules 1 and 3 for one index: its entries against the listings in use.
void compare_index(const Checked& index, bool first_key, int record_count,
                   const std::vector<Listing>& listings_in_use,
                   std::vector<std::string>& problems) {
  const std::string& file = index.name;
  // The comparison runs both ways: the first loop goes from entries to listings and counts them,
  // the second from listings to that count. The map holds pointers into listings_in_use, so that
  // vector must not change while they are in use.
  std::map<int, const Listing*> by_record;
  for (const Listing& l : listings_in_use) by_record[l.R] = &l;
  std::map<int, int> entries;
  for (const INDEX_ENTRY& e : index.result.ENTRY_LIST) {
    std::string where = file + ": the entry " + quoted(e.KEY) + " on page " + num(e.PAGE) +
                        " names record " + num(e.DATA_REF);
    // Listing numbers run from 1 to record_count - 1: with a count of 5, entries naming 1 to 4
    // pass and 0 or 5 is reported.
    if (e.DATA_REF < 1 || e.DATA_REF >= record_count) {
      problems.push_back(where + ", outside " + scan::DATA_NAME + " (" + num(record_count) +
                         " records).");
      continue;
    }
    auto it = by_record.find(e.DATA_REF);
    if (it == by_record.end()) {
      problems.push_back(where + ", which is not a listing in use.");
      continue;
    }
    // Counted before the key is compared, so an entry under a wrong key is reported once for its
    // key and not again as a missing entry.
    ++entries[e.DATA_REF];
    const Listing& l = *it->second;
    // A listing that does not unpack has no key to compare, but its number of entries is still
    // checked below.
    if (!l.readable) continue;
    const std::string& want = first_key ? l.key1 : l.key2;
    if (e.KEY != want)
      problems.push_back(file + ": record " + num(l.R) + " is filed under " + quoted(e.KEY) +
                         " on page " + num(e.PAGE) + ", but its key is " + quoted(want) + ".");
  }
  for (const Listing& l : listings_in_use) {
    // The count test keeps operator[] from adding a zero for a listing without entries.
    int n = entries.count(l.R) ? entries[l.R] : 0;
    if (n == 1) continue;
    std::string who =
        "record " + num(l.R) + (l.readable ? " (listing code " + scan::code_of(l) + ")" : "");
    if (n == 0)
      problems.push_back(file + ": " + who + " has no entry; every listing has exactly one.");
    else
      problems.push_back(file + ": " + who + " has " + num(n) +
                         " entries; every listing has exactly one.");
  }
}

// The whole check, from the file checker's findings on the three files and
// REAL.DAT open for reading (data_file: nullptr when it is not).
void check_set(const Checked& data, const Checked& code, const Checked& second,
               files::File* data_file, bool keys_from_mask, SET_CHECK& out) {
  out = SET_CHECK{};
  for (const Checked* c : {&data, &code, &second}) {
    if (!c->result.OPENED) out.READABLE = false;
    out.PROBLEMS.insert(out.PROBLEMS.end(), c->result.PROBLEMS.begin(), c->result.PROBLEMS.end());
  }
  // Without all three files and the records there is nothing to compare; the file checker's
  // findings gathered above stay in the result.
  if (!out.READABLE || data.result.RECORD_COUNT == 0 || data_file == nullptr) return;

  std::vector<Listing> in_use;
  scan::read_listings(*data_file, data.result, keys_from_mask, in_use);
  // Listings that do not unpack are counted too.
  out.LISTINGS = static_cast<int>(in_use.size());
  std::map<std::string, const Listing*> first_with_code;
  for (const Listing& l : in_use) {
    if (!l.readable) {
      out.PROBLEMS.push_back(scan::unpack_sentence(l));
      continue;
    }
    // emplace keeps the listing already there, so each later one is reported against the first:
    // records 2, 5 and 9 with one key give "2 and 5" and "2 and 9".
    auto [it, fresh] = first_with_code.emplace(l.key1, &l);
    if (!fresh)
      out.PROBLEMS.push_back(std::string(scan::DATA_NAME) + ": records " + num(it->second->R) +
                             " and " + num(l.R) + " have the same listing code key " +
                             quoted(l.key1) + "; no two listings may share one.");
  }
  for (const auto& [index, first] : {std::pair{&code, true}, std::pair{&second, false}}) {
    // Should a damaged index yield only part of its entries, each listing left out would be
    // reported as having no entry, burying the real fault.
    if (!index->result.PROBLEMS.empty()) {
      out.PROBLEMS.push_back(index->name + ": its entries are not compared with " +
                             scan::DATA_NAME +
                             " while the index itself is damaged; a rebuild makes it anew.");
      continue;
    }
    compare_index(*index, first, data.result.RECORD_COUNT, in_use, out.PROBLEMS);
  }
}

}  // namespace

void check_listing_set(const std::string& prefix, bool keys_from_mask, SET_CHECK& out) {
  const std::string dat = prefix + scan::DATA_NAME, in1 = prefix + scan::CODE_NAME,
                    in2 = prefix + scan::SECOND_NAME;
  const Checked data{dat, CHECK_DATA_FILE(dat, DATA_REC_LEN)};
  const Checked code{in1, CHECK_INDEX_FILE(in1, CODE_KEY_LENGTH, false)};
  const Checked second{in2, CHECK_INDEX_FILE(in2, SECOND_KEY_LENGTH, true)};
  files::File file;
  // When this open fails, check_set gets nullptr and stops after the file checker's findings,
  // before any listing is read.
  const bool readable = files::open_read(file, dat) == 0;
  check_set(data, code, second, readable ? &file : nullptr, keys_from_mask, out);
  if (readable) files::close(file);
}

// Checks the set through its global descriptors and leaves them open. Only the sentences are
// returned: the listing count and the READABLE flag are dropped.
std::vector<std::string> CHECK_DATA_FILES() {
  const Checked data{LISTING_FILE.FILE.name, CHECK_RECORD_FILE(LISTING_FILE, true)};
  const Checked code{CODE_INDEX.FILE.name, CHECK_INDEX(CODE_INDEX)};
  const Checked second{SECOND_INDEX.FILE.name, CHECK_INDEX(SECOND_INDEX)};
  SET_CHECK out;
  check_set(data, code, second, &LISTING_FILE.FILE, true, out);
  return out.PROBLEMS;
}

}  // namespace storage
