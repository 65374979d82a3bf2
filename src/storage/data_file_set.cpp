// The listing data file set (see data_file_set.h).
#include "storage/data_file_set.h"

#include "base/byte_coding.h"
#include "base/configuration.h"
#include "base/text_windows.h"
#include "platform/backend.h"
#include "platform/drives.h"
#include "platform/screen.h"
#include "storage/index_tree.h"

namespace storage {

DATA_FILE LISTING_FILE;
INDEX_FILE CODE_INDEX;
INDEX_FILE SECOND_INDEX;

namespace {

// Closes a descriptor's file without writing anything (after a failed open).
void drop(DATA_FILE& f) {
  if (FILE_OPEN(f)) files::close(f.FILE);
}

platform::StateReset reset_data_files("storage.data_file_set", [] {
  drop(LISTING_FILE);
  drop(CODE_INDEX);
  drop(SECOND_INDEX);
  LISTING_FILE = DATA_FILE{};
  CODE_INDEX = INDEX_FILE{};
  SECOND_INDEX = INDEX_FILE{};
});

// However the program ends while the set is open (the main menu never reached,
// SIGTERM or SIGHUP during a visit), the files are closed as a clean exit
// would close them. Not after the keyed-file abort report: that end leaves the
// files as the last completed change committed them.
platform::ShutdownHook close_on_shutdown("storage.data_file_set", [] {
  if (!IO_ABORTED) CLOSE_DATA_FILES();
});

std::string name_of(const char* file) { return base::DATA_DRIVE + file; }

void encode(const INPUT_REC& rec, RecordBytes& bytes) {
  bytes.fill(0);
  encode_input_rec(rec, bytes);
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
  if (!INPUNPACK(rec, values, status)) FATAL_ERROR(UNPACK_ERROR);
  PAD_FIELDS(values);
  LISTING_KEYS(values, key1, key2);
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

bool DATA_FILES_OPEN() {
  return FILE_OPEN(LISTING_FILE) && FILE_OPEN(CODE_INDEX) && FILE_OPEN(SECOND_INDEX);
}

void CREATE_DATA_FILES() {
  MAKE_FILE(LISTING_FILE, name_of("REAL.DAT"), DATA_REC_LEN);
  MAKE_INDEX(CODE_INDEX, name_of("REAL.IN1"), CODE_KEY_LENGTH, 0);
  MAKE_INDEX(SECOND_INDEX, name_of("REAL.IN2"), SECOND_KEY_LENGTH, 1);
  if (DATA_FILES_OPEN()) COMMIT_DATA_FILES();
}

void OPEN_DATA_FILES() {
  screen::clr_scr();
  INIT_INDEX();
  OPEN_FILE(LISTING_FILE, name_of("REAL.DAT"), DATA_REC_LEN);
  if (OK) OPEN_INDEX(CODE_INDEX, name_of("REAL.IN1"), CODE_KEY_LENGTH, 0);
  if (OK) OPEN_INDEX(SECOND_INDEX, name_of("REAL.IN2"), SECOND_KEY_LENGTH, 1);
  if (OK) return;

  screen::goto_xy(1, 25);
  base::MESSAGE_BOX("Data files do not exist ");
  screen::goto_xy(1, 25);
  screen::clr_eol();
  int answer = 0;
  base::KEY_PROMPT("Create new data files? (Y/N) ", "YN", {0}, answer);
  bool keep_listings = FILE_OPEN(LISTING_FILE) && USED_RECS(LISTING_FILE) > 0;
  drop(CODE_INDEX);
  drop(SECOND_INDEX);
  if (answer != 'Y') {
    drop(LISTING_FILE);
    platform::END_PROGRAM(0);
  }
  if (!keep_listings) {
    drop(LISTING_FILE);
    CREATE_DATA_FILES();
    return;
  }
  // REAL.DAT holds listings: keep it and index them afresh. Every listing
  // must unpack first: a rebuild stopped half-way by an unreadable one would
  // leave indexes that miss the listings behind it, and the set would open
  // without a word next time. As it is, nothing has been written yet.
  if (!listings_readable()) {
    drop(LISTING_FILE);
    FATAL_ERROR(UNPACK_ERROR);
  }
  INIT_INDEX();
  MAKE_INDEX(CODE_INDEX, name_of("REAL.IN1"), CODE_KEY_LENGTH, 0);
  MAKE_INDEX(SECOND_INDEX, name_of("REAL.IN2"), SECOND_KEY_LENGTH, 1);
  if (!DATA_FILES_OPEN()) return;  // an index cannot be created: the next use aborts
  int left_out = 0;
  REBUILD_INDEXES(left_out);
  base::MESSAGE_BOX(REBUILT_MESSAGE);
}

void CLOSE_DATA_FILES() {
  if (FILE_OPEN(LISTING_FILE)) CLOSE_FILE(LISTING_FILE);
  if (FILE_OPEN(CODE_INDEX)) CLOSE_INDEX(CODE_INDEX);
  if (FILE_OPEN(SECOND_INDEX)) CLOSE_INDEX(SECOND_INDEX);
}

void COMMIT_DATA_FILES() {
  SYNC_INDEX(CODE_INDEX);
  SYNC_INDEX(SECOND_INDEX);
  SYNC_FILE(LISTING_FILE);
}

void DISK_FREE(double& bytes, int drive) {
  std::string prefix;
  if (drive > 0) prefix = std::string(1, static_cast<char>('A' + drive - 1)) + ":";
  std::int64_t free_bytes = 0;
  if (drive < 0 || drive > 26 || !drives::free_space(prefix, free_bytes))
    FATAL_ERROR("ERROR 7-- BAD DRIVE");
  bytes = static_cast<double>(free_bytes);
}

void FATAL_ERROR(std::string_view message) {
  screen::window(1, 1, screen::COLS, screen::ROWS);
  screen::clr_scr();
  screen::goto_xy(10, 20);
  screen::write("FATAL ERROR---- ");
  screen::write(message.substr(0, 80));
  screen::writeln("");
  CLOSE_DATA_FILES();
  platform::END_PROGRAM(1);
}

void LISTING_KEYS(const FIELD_VALUES& values, std::string& key1, std::string& key2) {
  LISTING_KEYS(values[1], values[2], key1, key2);
}

void LISTING_KEYS(std::string_view value1, std::string_view value2, std::string& key1,
                  std::string& key2) {
  key1 = base::UPPER_CASE(value1.substr(0, CODE_KEY_LENGTH));
  key2 = base::UPPER_CASE(value2.substr(0, SECOND_KEY_LENGTH));
}

bool CODE_ON_FILE(const std::string& key1) {
  std::string k = key1;
  std::int16_t R = 0;
  FIND_KEY(CODE_INDEX, R, k);
  return OK;
}

LISTING_OUTCOME STORE_NEW_LISTING(const FIELD_VALUES& values, INPUT_REC& rec, std::int16_t& R) {
  std::string key1, key2;
  LISTING_KEYS(values, key1, key2);
  if (CODE_ON_FILE(key1)) return LISTING_OUTCOME::CODE_ON_FILE;
  INPUT_REC packed = rec;
  if (!CHPACK(values, packed)) return LISTING_OUTCOME::TOO_LONG;
  RecordBytes bytes;
  encode(packed, bytes);
  std::int16_t r = 0;
  ADD_REC(LISTING_FILE, r, bytes.data());
  if (!OK) {
    base::MESSAGE_BOX(FILE_FULL_MESSAGE);
    return LISTING_OUTCOME::FILE_FULL;
  }
  add_key(CODE_INDEX, key1, r);
  add_key(SECOND_INDEX, key2, r);
  COMMIT_DATA_FILES();
  rec = packed;
  R = r;
  return LISTING_OUTCOME::DONE;
}

LISTING_OUTCOME REPLACE_LISTING(const std::string& old_key1, const std::string& old_key2,
                                const FIELD_VALUES& values, INPUT_REC& rec, std::int16_t R) {
  std::string key1, key2;
  LISTING_KEYS(values, key1, key2);
  if (key1 != old_key1 && CODE_ON_FILE(key1)) return LISTING_OUTCOME::CODE_ON_FILE;
  if (!filed_under(R, old_key1, old_key2)) return LISTING_OUTCOME::MISMATCH;
  INPUT_REC packed = rec;
  if (!CHPACK(values, packed)) return LISTING_OUTCOME::TOO_LONG;
  if (key1 != old_key1) {
    delete_key(CODE_INDEX, old_key1, R);
    add_key(CODE_INDEX, key1, R);
  }
  if (key2 != old_key2) {
    delete_key(SECOND_INDEX, old_key2, R);
    add_key(SECOND_INDEX, key2, R);
  }
  RecordBytes bytes;
  encode(packed, bytes);
  PUT_REC(LISTING_FILE, R, bytes.data());
  COMMIT_DATA_FILES();
  rec = packed;
  return LISTING_OUTCOME::DONE;
}

LISTING_OUTCOME REMOVE_LISTING(const FIELD_VALUES& values, std::int16_t R) {
  std::string key1, key2;
  LISTING_KEYS(values, key1, key2);
  if (!filed_under(R, key1, key2)) return LISTING_OUTCOME::MISMATCH;
  delete_key(CODE_INDEX, key1, R);
  delete_key(SECOND_INDEX, key2, R);
  DELETE_REC(LISTING_FILE, R);
  COMMIT_DATA_FILES();
  return LISTING_OUTCOME::DONE;
}

void READ_LISTING(std::int16_t R, INPUT_REC& rec) {
  if (R < 1 || R >= FILE_LEN(LISTING_FILE)) DAMAGED(LISTING_FILE, R);
  if (!read_in_use(R, rec)) DAMAGED(LISTING_FILE, R);
}

int REBUILD_INDEXES(int& left_out) {
  int indexed = 0;
  left_out = 0;
  for (std::int16_t R = 1; R < FILE_LEN(LISTING_FILE); ++R) {
    INPUT_REC rec;
    if (!read_in_use(R, rec)) continue;
    std::string key1, key2;
    keys_of_record(rec, key1, key2);
    if (CODE_ON_FILE(key1)) {
      ++left_out;
      continue;
    }
    add_key(CODE_INDEX, key1, R);
    add_key(SECOND_INDEX, key2, R);
    ++indexed;
  }
  COMMIT_DATA_FILES();
  return indexed;
}

}  // namespace storage
