// The rebuild of a listing data file set's indexes (see set_rebuild.h).
#include "storage/set_rebuild.h"

#include "platform/backend.h"
#include "platform/files.h"
#include "storage/csv.h"
#include "storage/data_file_set.h"
#include "storage/file_check.h"
#include "storage/index_tree.h"
#include "storage/set_exchange.h"
#include "storage/set_lock.h"
#include "storage/set_scan.h"

namespace storage {

using scan::Listing;
using scan::num;

void rebuild_listing_indexes(const std::string& prefix, REBUILD_RESULT& out,
                             const std::function<bool(int)>& waiter) {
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

  // An interrupted change is completed first, when the set opens at all
  // (damaged indexes may keep it from opening; REAL.DAT was checked above).
  if (files::exists(in1) && files::exists(in2)) {
    OPEN_REPORT opened;
    try {
      OPEN_DATA_FILES(prefix, opened);
    } catch (const platform::ProgramEnd&) {
      opened.OUTCOME = OPEN_OUTCOME::FAILED;
    }
    CLOSE_DATA_FILES();
    if (opened.OUTCOME == OPEN_OUTCOME::GAVE_UP) {
      out.BUSY = true;
      out.REFUSALS.push_back("The listing files are in use at another desk; nothing was rebuilt.");
      return;
    }
  }
  // The whole rebuild holds the exclusive lock.
  if (set_lock::OPEN(prefix + "REAL.LCK", true) != 0 || set_lock::TAKE(true, waiter) != 0) {
    set_lock::CLOSE();
    out.BUSY = true;
    out.REFUSALS.push_back("The listing files are in use at another desk; nothing was rebuilt.");
    return;
  }
  // Other desks keep the index files open, so the rebuild waits until none
  // has the set open; and a change log that could not be replayed (the set
  // would not open) must not be replayed later over the new indexes.
  if (!set_lock::LAST_DESK()) {
    set_lock::CLOSE();
    out.BUSY = true;
    out.REFUSALS.push_back("The listing files are open at another desk; nothing was rebuilt.");
    return;
  }
  if (files::exists(prefix + "REAL.LOG")) {
    // An empty log (left by the attempt to open) holds nothing to replay.
    files::File log;
    std::int64_t size = 0;
    if (files::open_read(log, prefix + "REAL.LOG") == 0) {
      files::size(log, size);
      files::close(log);
    }
    if (size == 0) files::remove(prefix + "REAL.LOG");
  }
  if (files::exists(prefix + "REAL.LOG")) {
    set_lock::CLOSE();
    out.REFUSALS.push_back("An interrupted change in " + prefix +
                           "REAL.LOG could not be completed; nothing was rebuilt.");
    return;
  }
  // The new indexes are written whole under temporary names and synced, and
  // only then put in place (a rename replaces a file at once): a rebuild that
  // fails, on a full disk for example, leaves the set as it was.
  const std::string new1 = in1 + ".new", new2 = in2 + ".new";
  auto discard = [&] {
    CLOSE_DATA_FILES();
    files::remove(new1);
    files::remove(new2);
    set_lock::CLOSE();
  };
  INIT_INDEX();
  try {
    OPEN_FILE(LISTING_FILE, dat, DATA_REC_LEN);
    if (OK) MAKE_INDEX(CODE_INDEX, new1, CODE_KEY_LENGTH, 0);
    if (OK) MAKE_INDEX(SECOND_INDEX, new2, SECOND_KEY_LENGTH, 1);
    if (!OK) {
      discard();
      out.REFUSALS.push_back("The new index files cannot be created beside " + dat + ".");
      return;
    }
    int left_out = 0;
    out.INDEXED = REBUILD_INDEXES(left_out);
    SYNC_INDEX(CODE_INDEX);
    SYNC_INDEX(SECOND_INDEX);
  } catch (const platform::ProgramEnd&) {
    discard();
    throw;
  }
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
    if (files::write_whole(name, text.data(), text.size()) == 0) out.LEFT_OUT_FILE = name;
  }
  CLOSE_INDEX(CODE_INDEX);
  CLOSE_INDEX(SECOND_INDEX);
  // The former indexes are kept as NAME.old; the new ones take their names.
  for (const std::string& name : {in1, in2}) {
    std::vector<char> bytes;
    files::File f;
    std::int64_t size = 0;
    if (files::open_read(f, name) != 0) continue;
    files::size(f, size);
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    if (size > 0) files::read_at(f, 0, bytes.data(), bytes.size(), got);
    files::close(f);
    if (files::write_whole(name + ".old", bytes.data(), got) != 0) {
      discard();
      out.REFUSALS.push_back(name + " cannot be kept as " + name +
                             ".old (the disk may be full); nothing was changed.");
      return;
    }
    out.KEPT.push_back(name + ".old");
  }
  if (files::rename(new1, in1) != 0 || files::rename(new2, in2) != 0) {
    discard();
    out.REFUSALS.push_back("The new indexes cannot be put in place of " + in1 + " and " + in2 +
                           ".");
    return;
  }
  // The listings moved out are deleted from REAL.DAT, which they left
  // unindexed; the file is synced before the lock goes.
  if (!out.LEFT_OUT_FILE.empty()) {
    for (const Listing* l : moved) DELETE_REC(LISTING_FILE, l->R);
    SYNC_FILE(LISTING_FILE);
  }
  files::close(LISTING_FILE.FILE);  // nothing else of REAL.DAT was changed
  set_lock::EMPTY();
  set_lock::CLOSE();
  out.DONE = true;
}

}  // namespace storage
