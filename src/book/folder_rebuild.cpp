// The office folder's rebuild of its indexes (see folder_rebuild.h).
#include "book/folder_rebuild.h"

#include "book/data_file_set.h"
#include "book/set_scan.h"
#include "engine/change_log.h"
#include "engine/committed_records.h"
#include "engine/file_check.h"
#include "engine/index_tree.h"
#include "engine/set_lock.h"
#include "engine/transaction.h"
#include "platform/backend.h"
#include "platform/files.h"

namespace storage {
namespace {

using scan::Listing;
using scan::num;

constexpr const char* kBusySentence =
    "The listing files are in use at another desk; nothing was rebuilt.";

// A copy of the index file as it stands, kept as NAME.old (made anew and
// synced). False, with the refusal, when it cannot be written.
bool keep_copy(const std::string& name, IndexRebuild& out) {
  std::vector<char> bytes;
  files::File f;
  std::int64_t size = 0;
  if (files::open_read(f, name) != 0) return true;  // nothing to keep
  // As committed: the pages a small change appended may wait behind the
  // file's end in the committed records of the set open here.
  files::size(f, size);
  size = committed::bytes_as_committed(f, size);
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  if (size > 0) {
    const int st = files::read_at(f, 0, bytes.data(), bytes.size(), got);
    if (st == 0 || st == files::kReadPastEnd) {
      committed::lay_over(f, 0, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
      got = bytes.size();
    }
  }
  files::close(f);
  if (files::write_whole(name + ".old", bytes.data(), got, true) != 0) {
    out.refusals.push_back(files::last_fault() == files::Fault::kNotAFile
                               ? odd_file_message() + ". Nothing was changed."
                               : name + " cannot be kept as " + name +
                                     ".old (the disk may be full); nothing was changed.");
    return false;
  }
  out.kept.push_back(name + ".old");
  return true;
}

// The rebuild over the open set, as one change: both indexes emptied and
// filled again, the listings they cannot hold handed to keep and, once it
// has kept them, deleted from REAL.DAT, all committed at once through the
// change log.
// Cut anywhere, the set is found with its former indexes or with the new
// ones. keep_old: the former indexes are copied to NAME.old first.
void rebuild_open_set(const std::string& prefix, bool keep_old, const KeepLeftOut& keep,
                      IndexRebuild& out) {
  const std::string in1 = prefix + scan::kCodeName, in2 = prefix + scan::kSecondName;
  switch (begin_change()) {
    case ACCESS::kHeld:
      break;
    case ACCESS::kGaveUp:
      out.busy = true;
      out.refusals.push_back(kBusySentence);
      return;
    default:
      out.refusals.push_back("The listing files cannot be written; nothing was rebuilt.");
      return;
  }
  // Under the exclusive lock the files hold every committed change in
  // place, so the copies are the indexes as the other desks see them.
  if (keep_old && (!keep_copy(in1, out) || !keep_copy(in2, out))) {
    rollback_change();
    return;
  }
  int indexed = 0;
  const std::vector<std::int16_t> left_out = reindex_in_change(indexed);
  out.indexed = indexed;
  std::vector<LeftOutListing> listings;
  for (std::int16_t R : left_out) {
    LeftOutListing l;
    l.id = R;
    read_listing(R, l.rec);
    std::int16_t status = 0;
    if (!INPUNPACK(l.rec, l.values, status)) continue;  // indexed, it unpacked already
    FIELD_VALUES padded = l.values;
    PAD_FIELDS(padded);
    std::string key1, key2;
    make_listing_keys(padded, key1, key2);
    std::int16_t holder = 0;
    FIND_KEY(CODE_INDEX, holder, key1);
    l.holder = holder;
    listings.push_back(std::move(l));
  }
  const bool moved_out = !listings.empty() && keep(prefix, listings);
  if (moved_out)
    for (const LeftOutListing& l : listings)
      DELETE_REC(LISTING_FILE, static_cast<std::int16_t>(l.id));
  const files::Fault why = commit_change();
  if (why != files::Fault::kNone) {
    // Rolled back: the set keeps its former indexes, and the listings moved
    // out stay in REAL.DAT.
    out.refusals.push_back(
        std::string("The new indexes could not be written (") +
        (why == files::Fault::kDiskFull ? "the disk is full" : "a write to the disk failed") +
        "); the listing files are as they were.");
    return;
  }
  out.done = true;
  // New indexes smaller than the former ones leave pages behind their record
  // counts; they are cut off at once (a recovery would cut them too), so the
  // files hold what their headers say while other desks keep the set open.
  if (enter_set(true) == ACCESS::kHeld) {
    change_log::cut_to_counts();
    exit_set();
  }
}

// The set's lock file, open from the holder's making until it goes out of
// scope, whichever way that is (a refusal, a failure thrown, the end of the
// step): the lock file is then closed, and with it every lock this desk held.
class LockFileHolder {
 public:
  LockFileHolder() = default;
  LockFileHolder(const LockFileHolder&) = delete;
  LockFileHolder& operator=(const LockFileHolder&) = delete;
  ~LockFileHolder() { set_lock::close(); }
};

// Opens the set's lock file and takes the operation lock exclusively, as the
// last desk with the set open. False, with the refusal, when it cannot be had;
// another desk with the set open counts as busy where open_elsewhere_is_busy.
bool take_as_last_desk(const std::string& prefix, const std::function<bool(int)>& waiter,
                       bool open_elsewhere_is_busy, IndexRebuild& out) {
  if (set_lock::open(prefix + "REAL.LCK", true) != 0) {
    out.refusals.push_back(files::last_fault() == files::Fault::kNotAFile
                               ? odd_file_message() + ". Nothing was rebuilt."
                               : "The lock file " + prefix +
                                     "REAL.LCK cannot be opened; nothing was rebuilt.");
    return false;
  }
  if (set_lock::take(true, waiter) != 0) {
    out.busy = true;
    out.refusals.push_back(kBusySentence);
    return false;
  }
  if (!set_lock::last_desk()) {
    if (open_elsewhere_is_busy) out.busy = true;
    out.refusals.push_back("The listing files are open at another desk; nothing was rebuilt.");
    return false;
  }
  return true;
}

// For a set that does not open (an index missing or damaged): what a change
// log beside it committed into REAL.DAT is completed first (the indexes are
// made again from REAL.DAT, so their own images are of no use), before
// REAL.DAT is judged or indexed; a log written for another REAL.DAT is kept
// aside. No desk can have such a set open, so the lock is held only for
// this step. False, with the refusal, when the log could not be completed.
bool complete_log_into_data(const std::string& prefix, IndexRebuild& out,
                            const std::function<bool(int)>& waiter) {
  const std::string log_name = prefix + "REAL.LOG";
  if (!files::exists(log_name)) return true;
  LockFileHolder lock;
  if (!take_as_last_desk(prefix, waiter, false, out)) return false;
  INIT_INDEX();
  const int rec_len[change_log::kSetFiles] = {kDataRecLen, index_rec_len(kCodeKeyLength),
                                              index_rec_len(kSecondKeyLength)};
  bool opened = false, done = false;
  try {
    OPEN_FILE(LISTING_FILE, prefix + scan::kDataName, kDataRecLen);
    opened = OK;
  } catch (const platform::ProgramEnd&) {
    io_aborted = false;  // a REAL.DAT whose header is damaged: the check below says so
  }
  if (opened)
    done = change_log::complete_into_data(log_name, LISTING_FILE, rec_len, out.replayed,
                                          out.stale_log) == 0;
  if (LISTING_FILE.file.fd >= 0) files::close(LISTING_FILE.file);
  LISTING_FILE = DATA_FILE{};
  if (opened && !done) {
    out.refusals.push_back("An interrupted change in " + prefix +
                           "REAL.LOG could not be completed; nothing was rebuilt.");
    return false;
  }
  return true;
}

// A change log left beside a set that does not open: an empty one (left by
// the attempt to open) holds nothing to replay and goes; any other could not
// be replayed and must not be replayed later over the new indexes. False,
// with the refusal, when one stays.
bool no_log_left(const std::string& prefix, IndexRebuild& out) {
  const std::string log_name = prefix + "REAL.LOG";
  if (files::exists(log_name)) {
    files::File log;
    std::int64_t size = 0;
    if (files::open_read(log, log_name) == 0) {
      files::size(log, size);
      files::close(log);
      if (size == 0) files::remove(log_name);
    }
  }
  if (!files::exists(log_name)) return true;
  out.refusals.push_back("An interrupted change in " + prefix +
                         "REAL.LOG could not be completed; nothing was rebuilt.");
  return false;
}

// Both indexes of REAL.DAT written whole as new1 and new2 (made anew, never
// through a name someone left there) and synced. On a refusal or a failure
// thrown, the new files are removed.
bool write_new_indexes(const std::string& dat, const std::string& new1, const std::string& new2,
                       IndexRebuild& out) {
  auto discard = [&] {
    CLOSE_DATA_FILES();
    files::remove(new1);
    files::remove(new2);
  };
  INIT_INDEX();
  try {
    OPEN_FILE(LISTING_FILE, dat, kDataRecLen);
    if (OK) MAKE_INDEX(CODE_INDEX, new1, kCodeKeyLength, 0);
    if (OK) MAKE_INDEX(SECOND_INDEX, new2, kSecondKeyLength, 1);
    if (!OK) {
      const bool odd = files::last_fault() == files::Fault::kNotAFile;
      discard();
      out.refusals.push_back(odd ? odd_file_message() + ". Nothing was rebuilt."
                                 : "The new index files cannot be created beside " + dat + ".");
      return false;
    }
    int left_out = 0;
    rebuild_indexes(left_out);
    sync_index(CODE_INDEX);
    sync_index(SECOND_INDEX);
  } catch (const platform::ProgramEnd&) {
    discard();
    throw;
  }
  CLOSE_INDEX(CODE_INDEX);
  CLOSE_INDEX(SECOND_INDEX);
  files::close(LISTING_FILE.file);  // REAL.DAT was only read
  LISTING_FILE = DATA_FILE{};
  return true;
}

// The new indexes in place of the former ones, kept as NAME.old where they
// were there, and the folder synced. On a refusal the new files are removed.
bool put_new_indexes_in_place(const std::string& in1, const std::string& in2,
                              const std::string& new1, const std::string& new2, IndexRebuild& out) {
  auto discard = [&] {
    CLOSE_DATA_FILES();
    files::remove(new1);
    files::remove(new2);
  };
  for (const std::string& name : {in1, in2})
    if (!keep_copy(name, out)) {
      discard();
      return false;
    }
  if (files::rename(new1, in1) != 0 || files::rename(new2, in2) != 0 ||
      files::sync_folder(in1) != 0) {
    discard();
    out.refusals.push_back("The new indexes cannot be put in place of " + in1 + " and " + in2 +
                           ".");
    return false;
  }
  return true;
}

// For a set that does not open (an index missing, or a header the open
// refuses): there is no sound set to keep, so both indexes are made anew
// beside REAL.DAT and put in place while no other desk has the set open
// (other desks keep the index files open); the rebuild over the open set
// follows.
bool replace_index_files(const std::string& prefix, IndexRebuild& out,
                         const std::function<bool(int)>& waiter) {
  const std::string dat = prefix + scan::kDataName, in1 = prefix + scan::kCodeName,
                    in2 = prefix + scan::kSecondName;
  const std::string new1 = in1 + ".new", new2 = in2 + ".new";
  LockFileHolder lock;
  if (!take_as_last_desk(prefix, waiter, true, out) || !no_log_left(prefix, out) ||
      !write_new_indexes(dat, new1, new2, out) ||
      !put_new_indexes_in_place(in1, in2, new1, new2, out))
    return false;
  set_lock::empty();
  return true;
}

// Opens the set for the rebuild, completing an interrupted change first.
// MISSING without an index to open; FAILED when the open ends in the
// keyed-file abort (a header it refuses), the set then closed again.
void open_for_rebuild(const std::string& prefix, OpenReport& opened) {
  opened = OpenReport{};
  opened.outcome = OpenOutcome::kMissing;
  if (!files::exists(prefix + scan::kCodeName) || !files::exists(prefix + scan::kSecondName))
    return;
  try {
    OPEN_DATA_FILES(prefix, opened);
  } catch (const platform::ProgramEnd&) {
    CLOSE_DATA_FILES();
    io_aborted = false;
    opened.outcome = OpenOutcome::kFailed;
  }
}

// An interrupted change completed before REAL.DAT is judged, when the set
// opens at all (until then the file may stand as a cut left it); for a set
// that does not open, its log is completed into REAL.DAT. False, with the
// refusal, when the rebuild cannot go on.
bool complete_interrupted_change(const std::string& prefix, IndexRebuild& out,
                                 const std::function<bool(int)>& waiter) {
  OpenReport opened;
  open_for_rebuild(prefix, opened);
  CLOSE_DATA_FILES();
  if (opened.outcome == OpenOutcome::kGaveUp) {
    out.busy = true;
    out.refusals.push_back(kBusySentence);
    return false;
  }
  return opened.outcome == OpenOutcome::kOpened || opened.fault == files::Fault::kNotAFile ||
         complete_log_into_data(prefix, out, waiter);
}

// REAL.DAT judged before anything is changed: it must open, be sound, and
// hold only listings whose values can be read. False, with the refusals,
// otherwise.
bool data_file_sound(const std::string& dat, IndexRebuild& out) {
  CheckResult data = check_data_file(dat, kDataRecLen);
  if (!data.opened) {
    out.refusals.push_back(files::last_fault() == files::Fault::kNotAFile
                               ? odd_file_message() + ". Nothing was rebuilt."
                               : dat + " cannot be opened; nothing was rebuilt.");
    return false;
  }
  if (!data.problems.empty()) {
    out.refusals = data.problems;
    out.refusals.push_back(dat + " itself is damaged; the indexes are rebuilt only from a sound " +
                           scan::kDataName + ". Nothing was changed.");
    return false;
  }
  std::vector<Listing> in_use;
  scan::read_listings(dat, data, true, in_use);
  for (const Listing& l : in_use)
    if (!l.readable) out.refusals.push_back(scan::unpack_sentence(l));
  if (!out.refusals.empty()) {
    out.refusals.push_back(
        std::string("The indexes cannot hold a listing whose values cannot be read. ") +
        "Nothing was changed.");
    return false;
  }
  return true;
}

}  // namespace

void rebuild_folder_indexes(const std::string& prefix, const KeepLeftOut& keep, IndexRebuild& out) {
  out = IndexRebuild{};
  const std::string dat = prefix + scan::kDataName;
  const std::function<bool(int)>& waiter = lock_waiter();
  if (!complete_interrupted_change(prefix, out, waiter) || !data_file_sound(dat, out)) return;

  // The set opens unless an index is missing or damaged in a way the open
  // refuses.
  bool replaced = false;
  for (;;) {
    OpenReport opened;
    open_for_rebuild(prefix, opened);
    switch (opened.outcome) {
      case OpenOutcome::kOpened:
        try {
          rebuild_open_set(prefix, !replaced, keep, out);
        } catch (const platform::ProgramEnd&) {
          CLOSE_DATA_FILES();
          throw;
        }
        CLOSE_DATA_FILES();
        return;
      case OpenOutcome::kGaveUp:
        out.busy = true;
        out.refusals.push_back(kBusySentence);
        return;
      case OpenOutcome::kReadOnly:
      case OpenOutcome::kNeedsRecovery:
        CLOSE_DATA_FILES();
        out.refusals.push_back("The listing files cannot be written here; nothing was rebuilt.");
        return;
      default:
        CLOSE_DATA_FILES();
        if (opened.fault == files::Fault::kNotAFile) {
          out.refusals.push_back(odd_file_message() + ". Nothing was rebuilt.");
          return;
        }
        break;
    }
    if (replaced) {
      out.refusals.push_back("The new indexes beside " + dat +
                             " cannot be opened; nothing more was changed.");
      return;
    }
    if (!replace_index_files(prefix, out, waiter)) return;
    replaced = true;
  }
}

}  // namespace storage
