// The listing data file set (see data_file_set.h).
#include "book/data_file_set.h"

#include "base/byte_coding.h"
#include "base/failure.h"
#include "base/strings.h"  // UPPER_CASE, the keys as the screens form them
#include "engine/committed_records.h"
#include "engine/index_tree.h"
#include "engine/transaction.h"
#include "platform/backend.h"
#include "platform/drives.h"

namespace storage {

DATA_FILE LISTING_FILE;
INDEX_FILE CODE_INDEX;
INDEX_FILE SECOND_INDEX;

namespace {

std::string folder;  // the drive prefix of the open set
bool read_only = false;

// Closes a descriptor's file without writing anything (after a failed open).
void drop(DATA_FILE& f) {
  if (file_open(f)) files::close(f.file);
}

platform::StateReset reset_data_files("storage.data_file_set", [] {
  drop(LISTING_FILE);
  drop(CODE_INDEX);
  drop(SECOND_INDEX);
  LISTING_FILE = DATA_FILE{};
  CODE_INDEX = INDEX_FILE{};
  SECOND_INDEX = INDEX_FILE{};
  folder.clear();
  read_only = false;
});

// However the program ends while the set is open (the main menu never reached,
// SIGTERM or SIGHUP during a visit), the files are closed as a clean exit
// would close them. Not after the keyed-file abort report: that end leaves the
// files as the last completed change committed them.
platform::ShutdownHook close_on_shutdown("storage.data_file_set", [] {
  if (!io_aborted) CLOSE_DATA_FILES();
});

std::string name_of(const char* file) { return folder + file; }

void drop_all() {
  drop(LISTING_FILE);
  drop(CODE_INDEX);
  drop(SECOND_INDEX);
}

// The bytes a record holds, for comparing a listing as read with the file.
bool same_record(const INPUT_REC& a, const RecordBytes& b) {
  RecordBytes bytes;
  encode_input_rec(a, bytes);
  return bytes == b;
}

// A change as one transaction: body runs with the exclusive lock and the
// transaction open; DONE commits, anything else rolls back.
template <typename Body>
ListingOutcome change(Body body) {
  if (read_only) return ListingOutcome::kReadOnly;
  switch (begin_change()) {
    case ACCESS::kHeld:
      break;
    case ACCESS::kGaveUp:
      return ListingOutcome::kGaveUp;
    case ACCESS::kStopped:
      return ListingOutcome::kStopped;
    default:
      return ListingOutcome::kWriteError;
  }
  ListingOutcome outcome = ListingOutcome::kWriteError;
  try {
    outcome = body();
  } catch (...) {
    rollback_change();
    throw;
  }
  // Every refusal of a body comes before its first write: an import batch
  // the change belongs to goes on.
  if (outcome != ListingOutcome::kDone) {
    leave_unchanged();
    return outcome;
  }
  files::Fault why = commit_change();
  if (why == files::Fault::kNone) return ListingOutcome::kDone;
  return set_stopped() ? ListingOutcome::kStopped : fault_outcome(why);
}

// Reads record R of REAL.DAT; false when it is a freed record.
bool read_in_use(std::int16_t R, INPUT_REC& rec) {
  RecordBytes bytes;
  GET_REC(LISTING_FILE, R, bytes.data());
  if (base::coding::get_int16(bytes.data()) != 0) return false;
  decode_input_rec(bytes, rec);
  return true;
}

// The keys of a stored record, as the listing screens form them.
void keys_of_record(const INPUT_REC& rec, std::string& key1, std::string& key2) {
  FIELD_VALUES values;
  std::int16_t status = 0;
  if (!INPUNPACK(rec, values, status)) FATAL_ERROR(kUnpackError);
  PAD_FIELDS(values);
  make_listing_keys(values, key1, key2);
}

// True when every record of REAL.DAT in use unpacks.
bool listings_readable() {
  for (std::int16_t R = 1; R < FILE_LEN(LISTING_FILE); ++R) {
    INPUT_REC rec;
    FIELD_VALUES values;
    std::int16_t status = 0;
    if (read_in_use(R, rec) && !INPUNPACK(rec, values, status)) return false;
  }
  return true;
}

void add_key(INDEX_FILE& x, std::string key, std::int16_t R) { ADD_KEY(x, R, key); }

bool delete_key(INDEX_FILE& x, std::string key, std::int16_t R) {
  DELETE_KEY(x, R, key);
  return OK;
}

// True when REAL.IN1 leads from key1 to record R and REAL.IN2 holds the entry
// (key2, R). Among listings sharing key 2 the walk stops where key 2 ends, so
// no entry of another key is taken for R's.
bool filed_under(std::int16_t R, const std::string& key1, const std::string& key2) {
  CLEAR_KEY(CODE_INDEX);
  CLEAR_KEY(SECOND_INDEX);
  std::string k1 = key1;
  std::int16_t r1 = 0, r2 = 0;
  FIND_KEY(CODE_INDEX, r1, k1);
  if (!OK || r1 != R) return false;
  std::string k2 = key2;
  FIND_KEY(SECOND_INDEX, r2, k2);
  while (OK && r2 != r1 && k2 == key2) NEXT_KEY(SECOND_INDEX, r2, k2);
  return OK && r2 == r1 && k2 == key2;
}

}  // namespace

bool data_files_open() {
  return file_open(LISTING_FILE) && file_open(CODE_INDEX) && file_open(SECOND_INDEX);
}

bool data_files_read_only() { return read_only; }

void OPEN_DATA_FILES(const std::string& drive, OpenReport& report) {
  report = OpenReport{};
  CLOSE_DATA_FILES();
  folder = drive;
  INIT_INDEX();
  const std::string dat = name_of("REAL.DAT"), in1 = name_of("REAL.IN1"), in2 = name_of("REAL.IN2");
  if (!files::exists(dat) || !files::exists(in1) || !files::exists(in2)) {
    report.outcome = OpenOutcome::kMissing;
    // A REAL.DAT that holds listings is kept when the set is made again; so
    // is one beside a change log, which may hold listings committed but not
    // yet in REAL.DAT (its records appended after the last sync are gone
    // after a power cut): making the set completes them into it.
    files::File f;
    std::int64_t bytes = 0;
    if (files::open_read(f, dat) == 0) {
      report.listings =
          files::size(f, bytes) == 0 && committed::bytes_as_committed(f, bytes) >= 2 * kDataRecLen;
      files::close(f);
      if (!report.listings && files::open_read(f, name_of("REAL.LOG")) == 0) {
        report.listings = files::size(f, bytes) == 0 && bytes > 0;
        files::close(f);
      }
    }
    return;
  }
  // Files that cannot be opened for writing are opened for reading: a
  // read-only folder, or a viewer's account.
  read_only = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    read_only_open = read_only;
    attach_file(LISTING_FILE, dat, kDataRecLen);
    if (OK) attach_file(CODE_INDEX, in1, index_rec_len(kCodeKeyLength));
    if (OK) attach_file(SECOND_INDEX, in2, index_rec_len(kSecondKeyLength));
    if (OK) break;
    report.fault = files::last_fault();
    drop_all();
    if (read_only || report.fault != files::Fault::kReadOnly) {
      read_only_open = false;
      report.outcome = OpenOutcome::kFailed;
      return;
    }
    read_only = true;
  }
  read_only_open = false;
  CODE_INDEX.KEY_LENGTH = kCodeKeyLength;
  CODE_INDEX.ALLOW_DUPLICATES = false;
  SECOND_INDEX.KEY_LENGTH = kSecondKeyLength;
  SECOND_INDEX.ALLOW_DUPLICATES = true;
  ACCESS a = join_set(folder, !read_only, LISTING_FILE, CODE_INDEX, SECOND_INDEX, report.replayed);
  report.stale_log = stale_log();
  if (a != ACCESS::kHeld) {
    report.fault = files::last_fault();
    leave_set();
    drop_all();
    report.outcome = a == ACCESS::kGaveUp          ? OpenOutcome::kGaveUp
                     : a == ACCESS::kNeedsRecovery ? OpenOutcome::kNeedsRecovery
                                                   : OpenOutcome::kFailed;
    return;
  }
  report.outcome = read_only ? OpenOutcome::kReadOnly : OpenOutcome::kOpened;
}

namespace {

// anew: three empty files even where a set is there already; otherwise a
// set found under the lock is opened as it is.
void create_set(const std::string& drive, bool keep_listings, bool anew, CreateReport& report);

}  // namespace

void CREATE_DATA_FILES(const std::string& drive) {
  CreateReport report;
  create_set(drive, false, true, report);
}

void CREATE_DATA_FILES(const std::string& drive, bool keep_listings, CreateReport& report) {
  create_set(drive, keep_listings, false, report);
}

namespace {

void create_set(const std::string& drive, bool keep_listings, bool anew, CreateReport& report) {
  report = CreateReport{};
  CLOSE_DATA_FILES();
  folder = drive;
  read_only = false;
  const std::string dat = name_of("REAL.DAT"), in1 = name_of("REAL.IN1"), in2 = name_of("REAL.IN2");
  // The folder must be there and take new files before anything is made,
  // so a drive mapped to no folder is said at once.
  if (!files::folder_writable(dat)) {
    report.fault = files::last_fault();
    report.outcome = CreateOutcome::kCannotCreate;
    return;
  }
  FolderHold hold;
  switch (hold.take(drive)) {
    case ACCESS::kHeld:
      break;
    case ACCESS::kGaveUp:
      hold.release();
      report.outcome = CreateOutcome::kGaveUp;
      return;
    default:
      report.fault = files::last_fault();
      report.outcome = CreateOutcome::kCannotCreate;
      return;
  }
  auto open_made = [&](CreateOutcome made) {
    hold.release();
    CLOSE_DATA_FILES();
    OpenReport opened;
    OPEN_DATA_FILES(drive, opened);
    if (opened.outcome != OpenOutcome::kOpened) {
      report.fault = opened.fault;
      report.outcome = opened.outcome == OpenOutcome::kGaveUp ? CreateOutcome::kGaveUp
                                                              : CreateOutcome::kCannotCreate;
      return;
    }
    report.outcome = made;
  };
  // Another desk made the set while this one waited for the lock.
  if (!anew && files::exists(dat) && files::exists(in1) && files::exists(in2)) {
    report.found = true;
    return open_made(CreateOutcome::kCreated);
  }
  const std::string new1 = in1 + ".new", new2 = in2 + ".new", new_dat = dat + ".new";
  auto cannot = [&] {
    report.fault = files::last_fault();
    drop_all();
    files::remove(new1);
    files::remove(new2);
    files::remove(new_dat);
    hold.release();
    report.outcome = CreateOutcome::kCannotCreate;
  };
  INIT_INDEX();
  bool keep = false;
  OPEN_FILE(LISTING_FILE, dat, kDataRecLen);
  if (OK && keep_listings) {
    // A log beside a REAL.DAT that is kept may hold changes committed but
    // never written into it (the indexes went missing after a crash): they
    // are completed into REAL.DAT first, so the indexes made from it hold
    // them too. Removing the log would lose them, and keeping it aside
    // would leave them out of the set the user goes on with. A log written
    // for another REAL.DAT is kept aside and never applied.
    const int rec_len[3] = {kDataRecLen, index_rec_len(kCodeKeyLength),
                            index_rec_len(kSecondKeyLength)};
    if (hold.complete_into_data(name_of("REAL.LOG"), LISTING_FILE, rec_len, report.replayed,
                                report.stale_log) != 0)
      return cannot();
    reload_file(LISTING_FILE);
  }
  if (OK) {
    keep = keep_listings && USED_RECS(LISTING_FILE) > 0;
    if (keep && !listings_readable()) {
      drop_all();
      hold.release();
      report.outcome = CreateOutcome::kUnreadable;
      return;
    }
    if (!keep) drop(LISTING_FILE);
  }
  // No desk has a set open whose files are not all there: a log left beside
  // files that are not kept (or completed into REAL.DAT above) belongs to
  // no set.
  files::remove(name_of("REAL.LOG"));
  MAKE_INDEX(CODE_INDEX, new1, kCodeKeyLength, 0);
  if (!OK) return cannot();
  MAKE_INDEX(SECOND_INDEX, new2, kSecondKeyLength, 1);
  if (!OK) return cannot();
  if (keep) {
    int left_out = 0;
    rebuild_indexes(left_out);
  } else {
    MAKE_FILE(LISTING_FILE, new_dat, kDataRecLen);
    if (!OK) return cannot();
    sync_file(LISTING_FILE);
  }
  sync_index(CODE_INDEX);
  sync_index(SECOND_INDEX);
  drop_all();
  // Published whole: REAL.DAT (or, when it is kept, REAL.IN2) comes last.
  if (files::rename(new1, in1) != 0 || files::rename(new2, in2) != 0 ||
      (!keep && files::rename(new_dat, dat) != 0) || files::sync_folder(dat) != 0)
    return cannot();
  open_made(keep ? CreateOutcome::kRebuilt : CreateOutcome::kCreated);
}

}  // namespace

bool remove_empty_set(const std::string& drive) {
  CLOSE_DATA_FILES();
  folder = drive;
  const std::string dat = name_of("REAL.DAT");
  FolderHold hold;
  if (hold.take(drive) != ACCESS::kHeld) return false;
  bool empty = hold.last_desk() && !files::exists(name_of("REAL.LOG"));
  if (empty) {
    INIT_INDEX();
    OPEN_FILE(LISTING_FILE, dat, kDataRecLen);
    empty = OK && USED_RECS(LISTING_FILE) == 0;
    drop(LISTING_FILE);
    LISTING_FILE = DATA_FILE{};
  }
  if (empty) {
    // REAL.DAT first: without it the indexes are no set.
    for (const char* name : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) files::remove(name_of(name));
    files::sync_folder(dat);
    hold.empty_lock_file();
  }
  return empty;
}

std::string odd_file_message() {
  const files::OddFile& odd = files::odd_file();
  const char* what = odd.what == files::Oddity::kLink     ? "a symbolic link"
                     : odd.what == files::Oddity::kFolder ? "a folder"
                     : odd.what == files::Oddity::kFifo   ? "a FIFO"
                                                          : "a special file";
  return odd.name + " is " + what + ", not a regular file; remove it, then try again";
}

void CLOSE_DATA_FILES() {
  const bool open = file_open(LISTING_FILE) || file_open(CODE_INDEX) || file_open(SECOND_INDEX);
  if (!open) return;
  // The last desk checkpoints the log and removes it while the files are
  // still open; then the files are closed without writing (every change is
  // committed already).
  leave_set();
  drop_all();
  LISTING_FILE = DATA_FILE{};
  CODE_INDEX = INDEX_FILE{};
  SECOND_INDEX = INDEX_FILE{};
  read_only = false;
  INIT_INDEX();
}

void DISK_FREE(double& bytes, int drive) {
  std::string prefix;
  if (drive > 0) prefix = std::string(1, static_cast<char>('A' + drive - 1)) + ":";
  std::int64_t free_bytes = 0;
  if (drive < 0 || drive > 26 || !drives::free_space(prefix, free_bytes))
    FATAL_ERROR("ERROR 7-- BAD DRIVE");
  bytes = static_cast<double>(free_bytes);
}

void FATAL_ERROR(std::string_view message, const base::CodePlace& where) {
  CLOSE_DATA_FILES();
  base::raise_fatal_failure(message, where);
}

void make_listing_keys(const FIELD_VALUES& values, std::string& key1, std::string& key2) {
  make_listing_keys(values[1], values[2], key1, key2);
}

void make_listing_keys(std::string_view value1, std::string_view value2, std::string& key1,
                       std::string& key2) {
  key1 = base::UPPER_CASE(value1.substr(0, kCodeKeyLength));
  key2 = base::UPPER_CASE(value2.substr(0, kSecondKeyLength));
}

bool code_on_file(const std::string& key1) {
  std::string k = key1;
  std::int16_t R = 0;
  FIND_KEY(CODE_INDEX, R, k);
  return OK;
}

ListingOutcome fault_outcome(files::Fault why) {
  switch (why) {
    case files::Fault::kDiskFull:
      return ListingOutcome::kDiskFull;
    case files::Fault::kTooLarge:
      return ListingOutcome::kTooLarge;
    case files::Fault::kReadOnly:
      return ListingOutcome::kReadOnly;
    default:
      return ListingOutcome::kWriteError;
  }
}

ListingOutcome store_new_listing(const FIELD_VALUES& values, INPUT_REC& rec, std::int16_t& R) {
  std::string key1, key2;
  make_listing_keys(values, key1, key2);
  // The listing is packed into rec itself: CHPACK sets its status and packed
  // area and nothing else, so those two are put back when it is not added.
  const std::int16_t status = rec.STATUS;
  const auto area = rec.PACKED_ARRAY;
  auto put_back = [&] {
    rec.STATUS = status;
    rec.PACKED_ARRAY = area;
  };
  std::int16_t r = 0;
  ListingOutcome outcome = ListingOutcome::kWriteError;
  try {
    outcome = change([&] {
      // The code is looked up under the exclusive lock: of two desks adding
      // one code at once, the second finds the first's.
      if (code_on_file(key1)) return ListingOutcome::kCodeOnFile;
      if (!CHPACK(values, rec)) return ListingOutcome::kTooLong;
      RecordBytes bytes;
      encode_input_rec(rec, bytes);
      ADD_REC(LISTING_FILE, r, bytes.data());
      if (!OK) return ListingOutcome::kFileFull;
      add_key(CODE_INDEX, key1, r);
      add_key(SECOND_INDEX, key2, r);
      return ListingOutcome::kDone;
    });
  } catch (...) {
    put_back();
    throw;
  }
  if (outcome == ListingOutcome::kDone)
    R = r;
  else
    put_back();
  return outcome;
}

ListingOutcome replace_listing(const std::string& old_key1, const std::string& old_key2,
                               const INPUT_REC& as_read, const FIELD_VALUES& values, INPUT_REC& rec,
                               std::int16_t R) {
  std::string key1, key2;
  make_listing_keys(values, key1, key2);
  INPUT_REC packed = rec;
  ListingOutcome outcome = change([&] {
    if (R < 1 || R >= FILE_LEN(LISTING_FILE)) return ListingOutcome::kChangedElsewhere;
    RecordBytes now;
    GET_REC(LISTING_FILE, R, now.data());
    if (!same_record(as_read, now)) return ListingOutcome::kChangedElsewhere;
    if (key1 != old_key1 && code_on_file(key1)) return ListingOutcome::kCodeOnFile;
    if (!filed_under(R, old_key1, old_key2)) return ListingOutcome::kMismatch;
    if (!CHPACK(values, packed)) return ListingOutcome::kTooLong;
    if (key1 != old_key1) {
      delete_key(CODE_INDEX, old_key1, R);
      add_key(CODE_INDEX, key1, R);
    }
    if (key2 != old_key2) {
      delete_key(SECOND_INDEX, old_key2, R);
      add_key(SECOND_INDEX, key2, R);
    }
    RecordBytes bytes;
    encode_input_rec(packed, bytes);
    PUT_REC(LISTING_FILE, R, bytes.data());
    return ListingOutcome::kDone;
  });
  if (outcome == ListingOutcome::kDone) rec = packed;
  return outcome;
}

ListingOutcome remove_listing(const FIELD_VALUES& values, const INPUT_REC& as_read,
                              std::int16_t R) {
  std::string key1, key2;
  make_listing_keys(values, key1, key2);
  return change([&] {
    if (R < 1 || R >= FILE_LEN(LISTING_FILE)) return ListingOutcome::kChangedElsewhere;
    RecordBytes now;
    GET_REC(LISTING_FILE, R, now.data());
    if (!same_record(as_read, now)) return ListingOutcome::kChangedElsewhere;
    if (!filed_under(R, key1, key2)) return ListingOutcome::kMismatch;
    delete_key(CODE_INDEX, key1, R);
    delete_key(SECOND_INDEX, key2, R);
    DELETE_REC(LISTING_FILE, R);
    return ListingOutcome::kDone;
  });
}

bool find_record_by_code(const std::string& key1, std::int16_t& R, INPUT_REC& rec) {
  SetRead hold;
  std::string k = key1;
  FIND_KEY(CODE_INDEX, R, k);
  if (!OK) return false;
  read_listing(R, rec);
  return true;
}

bool next_record_by_second(std::string& key, std::int16_t& R, INPUT_REC& rec) {
  SetRead hold;
  seek_after(SECOND_INDEX, R, key);
  if (!OK) return false;
  read_listing(R, rec);
  return true;
}

bool next_record_in_use(std::int16_t& R, RecordBytes& bytes,
                        const std::function<bool(RecordView)>& wanted) {
  SetRead hold;
  for (; R >= 1 && R < FILE_LEN(LISTING_FILE); ++R) {
    const RecordView view(view_rec(LISTING_FILE, R), kInputRecSize);
    if (base::coding::get_int16(view.data()) != 0) continue;  // freed: its first word is a link
    if (wanted(view)) {
      std::copy(view.begin(), view.end(), bytes.begin());
      return true;
    }
  }
  return false;
}

bool read_record_if_filed(std::int16_t R, const std::string& key1, INPUT_REC& rec) {
  SetRead hold;
  if (R < 1 || R >= FILE_LEN(LISTING_FILE) || !read_in_use(R, rec)) return false;
  FIELD_VALUES values;
  std::int16_t status = 0;
  if (!INPUNPACK(rec, values, status)) return false;
  PAD_FIELDS(values);
  std::string k1, k2;
  make_listing_keys(values, k1, k2);
  return k1 == key1;
}

bool read_stored(std::int16_t R, INPUT_REC& rec) {
  SetRead hold;
  return R >= 1 && R < FILE_LEN(LISTING_FILE) && read_in_use(R, rec);
}

int stored_listing_count() {
  SetRead hold;
  return USED_RECS(LISTING_FILE);
}

void read_listing(std::int16_t R, INPUT_REC& rec) {
  if (R < 1 || R >= FILE_LEN(LISTING_FILE)) damaged(LISTING_FILE, R);
  if (!read_in_use(R, rec)) damaged(LISTING_FILE, R);
}

namespace {
// Adds the keys of every record in use to both (empty) trees, in record
// order; a record whose code key an earlier one holds is left out. The
// listings indexed.
int index_records(std::vector<std::int16_t>& left_out) {
  int indexed = 0;
  for (std::int16_t R = 1; R < FILE_LEN(LISTING_FILE); ++R) {
    INPUT_REC rec;
    if (!read_in_use(R, rec)) continue;
    std::string key1, key2;
    keys_of_record(rec, key1, key2);
    if (code_on_file(key1)) {
      left_out.push_back(R);
      continue;
    }
    add_key(CODE_INDEX, key1, R);
    add_key(SECOND_INDEX, key2, R);
    ++indexed;
  }
  return indexed;
}
}  // namespace

std::vector<std::int16_t> reindex_in_change(int& indexed) {
  // Both trees start empty: no page, no free record. Their former pages
  // beyond the new ones stay in the files until the record counts cut them.
  for (INDEX_FILE* x : {&CODE_INDEX, &SECOND_INDEX}) {
    forget_cached(*x);
    x->FIRST_FREE = -1;
    x->FREE_COUNT = 0;
    x->ROOT = 0;
    x->HEADER_ROOT = 0;
    x->RECORD_COUNT = 1;
    x->DEPTH = 0;
  }
  std::vector<std::int16_t> left_out;
  indexed = index_records(left_out);
  return left_out;
}

int rebuild_indexes(int& left_out) {
  std::vector<std::int16_t> left;
  const int indexed = index_records(left);
  left_out = static_cast<int>(left.size());
  return indexed;
}

}  // namespace storage
