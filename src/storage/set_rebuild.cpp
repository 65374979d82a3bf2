// The rebuild of a listing data file set's indexes (see set_rebuild.h).
#include "storage/set_rebuild.h"

#include "base/configuration.h"
#include "platform/files.h"
#include "storage/csv.h"
#include "storage/data_file_set.h"
#include "storage/file_check.h"
#include "storage/index_tree.h"
#include "storage/set_exchange.h"
#include "storage/set_scan.h"

namespace storage {

using scan::Listing;
using scan::num;

void rebuild_listing_indexes(const std::string& prefix, REBUILD_RESULT& out) {
  out = REBUILD_RESULT{};
  const std::string dat = prefix + scan::DATA_NAME, in1 = prefix + scan::CODE_NAME,
                    in2 = prefix + scan::SECOND_NAME;
  CHECK_RESULT data = CHECK_DATA_FILE(dat, DATA_REC_LEN);
  if (!data.OPENED) {
    out.REFUSALS.push_back(dat + " cannot be opened; nothing was rebuilt.");
    return;
  }
  if (!data.PROBLEMS.empty()) {
    out.REFUSALS = data.PROBLEMS;
    out.REFUSALS.push_back(dat + " itself is damaged; the indexes are rebuilt only from a sound " +
                           scan::DATA_NAME + ". Nothing was changed.");
    return;
  }
  std::vector<Listing> in_use;
  scan::read_listings(dat, data, true, in_use);
  for (const Listing& l : in_use)
    if (!l.readable) out.REFUSALS.push_back(scan::unpack_sentence(l));
  if (!out.REFUSALS.empty()) {
    out.REFUSALS.push_back(
        std::string("The indexes cannot hold a listing whose values cannot be read. ") +
        "Nothing was changed.");
    return;
  }

  // Keep the old indexes beside the new ones.
  for (const std::string& name : {in1, in2}) {
    if (!files::exists(name)) continue;
    files::remove(name + ".old");
    if (files::rename(name, name + ".old") != 0) {
      out.REFUSALS.push_back(name + " cannot be renamed to " + name + ".old; nothing was rebuilt.");
      return;
    }
    out.KEPT.push_back(name + ".old");
  }

  base::DATA_DRIVE = prefix;
  INIT_INDEX();
  OPEN_FILE(LISTING_FILE, dat, DATA_REC_LEN);
  if (OK) MAKE_INDEX(CODE_INDEX, in1, CODE_KEY_LENGTH, 0);
  if (OK) MAKE_INDEX(SECOND_INDEX, in2, SECOND_KEY_LENGTH, 1);
  if (!OK) {
    CLOSE_DATA_FILES();
    out.REFUSALS.push_back("The new index files cannot be created beside " + dat + ".");
    return;
  }
  int left_out = 0;
  out.INDEXED = REBUILD_INDEXES(left_out);
  // The listings the rebuild left out are those whose code key leads to
  // another record. They move to a file of their own in the exchange format,
  // so that the set keeps its rules and nothing is lost.
  std::vector<const Listing*> moved;
  for (const Listing& l : in_use) {
    std::string key = l.key1;
    std::int16_t R = 0;
    FIND_KEY(CODE_INDEX, R, key);
    if (OK && R == l.R) continue;
    moved.push_back(&l);
    out.LEFT_OUT.push_back("Record " + num(l.R) + " (listing code " + scan::code_of(l) +
                           ") has the same listing code key as record " + num(R) + ".");
  }
  if (!moved.empty()) {
    std::string text = csv::format_row(column_names());
    for (const Listing* l : moved) text += csv::format_row(exchange_row(l->values, l->rec));
    std::string name;
    for (int n = 1; name.empty() || files::exists(name); ++n)
      name = prefix + "LEFTOUT" + (n == 1 ? std::string() : "-" + num(n)) + ".CSV";
    if (files::write_whole(name, text.data(), text.size()) == 0) {
      for (const Listing* l : moved) DELETE_REC(LISTING_FILE, l->R);
      COMMIT_DATA_FILES();
      out.LEFT_OUT_FILE = name;
    }
  }
  CLOSE_DATA_FILES();
  out.DONE = true;
}

}  // namespace storage
