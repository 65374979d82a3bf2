// The listing data file set: REAL.DAT (one INPUT_REC per listing), REAL.IN1
// (listing codes, unique) and REAL.IN2 (second search field, duplicates), on
// the configured data drive. Opening and creating the set, closing it, the
// free-space query, the fatal error screen, and the storage side of adding,
// editing and deleting a listing, which keeps the three consistency rules:
//   1. every record of REAL.DAT in use has exactly one entry (key 1, its
//      number) in REAL.IN1 and one (key 2, its number) in REAL.IN2;
//   2. no two listings share key 1;
//   3. index entries point only at records in use.
//
//   file      name as opened        record  key                    duplicates
//   REAL.DAT  DATA_DRIVE+"REAL.DAT"   1770  -                      -
//   REAL.IN1  DATA_DRIVE+"REAL.IN1"    363  value 1 upper-cased, 10  no
//   REAL.IN2  DATA_DRIVE+"REAL.IN2"    483  value 2 upper-cased, 15  yes
//
// Every completed addition, edit and deletion ends with COMMIT_DATA_FILES:
// the changed index pages and all three headers are written and the files
// flushed, so a program stopped at any moment after a change keeps it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/keyed_files.h"
#include "storage/listing_record.h"

namespace storage {

constexpr int DATA_REC_LEN = INPUT_REC_SIZE;  // 1770
constexpr int CODE_KEY_LENGTH = 10;
constexpr int SECOND_KEY_LENGTH = 15;
static_assert(INDEX_REC_LEN(CODE_KEY_LENGTH) == 363 && INDEX_REC_LEN(SECOND_KEY_LENGTH) == 483);

extern DATA_FILE LISTING_FILE;
extern INDEX_FILE CODE_INDEX;
extern INDEX_FILE SECOND_INDEX;

// The message box shown when REAL.DAT holds as many records as it can.
inline constexpr const char* FILE_FULL_MESSAGE =
    "The listing file is full; delete a listing before adding another";
// The message box shown after a partial set was mended from REAL.DAT.
inline constexpr const char* REBUILT_MESSAGE =
    "Listings kept: the indexes were rebuilt from REAL.DAT";

// Opens the set. When a file is missing: the message "Data files do not exist "
// and the question "Create new data files? (Y/N) "; N ends the program with
// status 0. Y creates the set, except that a REAL.DAT that holds listings is
// kept and the two indexes are rebuilt from it (REBUILT_MESSAGE).
void OPEN_DATA_FILES();
// Creates the three files empty and leaves them open.
void CREATE_DATA_FILES();
// Closes whichever of the three files are open (a clean exit and the
// termination signals come here too).
void CLOSE_DATA_FILES();
bool DATA_FILES_OPEN();
// Writes the changed index pages and the three headers and flushes the files.
void COMMIT_DATA_FILES();

// Free bytes on a drive (0 the current drive, 1 A:, 2 B:, ...). An invalid
// drive is fatal: "ERROR 7-- BAD DRIVE".
void DISK_FREE(double& bytes, int drive);

// The fatal error screen: "FATAL ERROR---- " and the message at column 10, row
// 20 of a cleared screen; the data files are closed; the program ends with
// status 1.
[[noreturn]] void FATAL_ERROR(std::string_view message);

// Key 1 and key 2 of a listing whose values have been padded (PAD_FIELDS):
// values 1 and 2 upper-cased, cut to 10 and 15 characters.
void LISTING_KEYS(const FIELD_VALUES& values, std::string& key1, std::string& key2);
// The same from the two values alone (padded already).
void LISTING_KEYS(std::string_view value1, std::string_view value2, std::string& key1,
                  std::string& key2);
// True when a listing with this key 1 is stored.
bool CODE_ON_FILE(const std::string& key1);

enum class LISTING_OUTCOME {
  DONE,          // stored, replaced or removed, and committed
  CODE_ON_FILE,  // key 1 belongs to another listing: nothing written
  FILE_FULL,     // REAL.DAT cannot take another record: FILE_FULL_MESSAGE shown, nothing written
  TOO_LONG,      // the values do not fit the packed area: nothing written
  MISMATCH,      // the indexes do not lead to this record: nothing changed
};

// Adds a listing (values padded): key 1 must be new; the values are packed
// into rec, the record stored (R receives its number) and both keys added.
LISTING_OUTCOME STORE_NEW_LISTING(const FIELD_VALUES& values, INPUT_REC& rec, std::int16_t& R);
// Rewrites listing R with new values (padded) and rec's market data; old_key1
// and old_key2 are the keys it was stored under. A key that changed is
// re-indexed; a new key 1 must not belong to another listing. When the
// indexes do not lead to R under the old keys: MISMATCH, nothing written.
LISTING_OUTCOME REPLACE_LISTING(const std::string& old_key1, const std::string& old_key2,
                                const FIELD_VALUES& values, INPUT_REC& rec, std::int16_t R);
// Deletes listing R (values padded) when both indexes lead to it under its
// keys: both entries and the record go. Otherwise MISMATCH and nothing changes.
LISTING_OUTCOME REMOVE_LISTING(const FIELD_VALUES& values, std::int16_t R);

// Reads the listing that an index entry names. A number outside REAL.DAT or a
// freed record there is damage (keyed-file abort report).
void READ_LISTING(std::int16_t R, INPUT_REC& rec);

// Rebuilds both indexes from the records of REAL.DAT in use (the set open).
// Returns the number of listings indexed; a listing whose key 1 is already
// taken stays in REAL.DAT unindexed and is counted in `left_out`.
int REBUILD_INDEXES(int& left_out);

// The consistency rules are checked by CHECK_DATA_FILES (set_check.h).

}  // namespace storage
