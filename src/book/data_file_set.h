// The listing data file set: REAL.DAT (one INPUT_REC per listing), REAL.IN1
// (listing codes, unique) and REAL.IN2 (second search field, duplicates), on
// the configured data drive. Opening and creating the set, closing it, the
// free-space query, the fatal error, and the storage side of adding,
// editing and deleting a listing, which keeps the three consistency rules:
//   1. every record of REAL.DAT in use has exactly one entry (key 1, its
//      number) in REAL.IN1 and one (key 2, its number) in REAL.IN2;
//   2. no two listings share key 1;
//   3. index entries point only at records in use.
//
//   file      name as opened        record  key                    duplicates
//   REAL.DAT  drive+"REAL.DAT"        1770  -                      -
//   REAL.IN1  drive+"REAL.IN1"         363  value 1 upper-cased, 10  no
//   REAL.IN2  drive+"REAL.IN2"         483  value 2 upper-cased, 15  yes
//
// Every addition, edit and deletion is one transaction over the three files
// (transaction.h, change_log.h), so a program or machine stopped at any
// moment leaves the set as before the change or as after it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "book/listing_book.h"
#include "book/listing_record.h"
#include "engine/keyed_files.h"
#include "platform/files.h"

namespace storage {

constexpr int kDataRecLen = kInputRecSize;  // 1770
static_assert(index_rec_len(kCodeKeyLength) == 363 && index_rec_len(kSecondKeyLength) == 483);

// The most listings REAL.DAT holds: its record numbers are 16-bit, and
// record 0 is the header.
constexpr int kMostListings = kMaxRecords - 1;
static_assert(kMostListings == 32766);

extern DATA_FILE LISTING_FILE;
extern INDEX_FILE CODE_INDEX;
extern INDEX_FILE SECOND_INDEX;

// This set is the office folder's engine under the listing book
// (listing_book.h, folder_book.cpp), which owns the outcomes below, the key
// folding and the fatal error.

// Opens the set (OpenReport, listing_book.h). Recovers first when the
// change log holds an interrupted change.
void OPEN_DATA_FILES(const std::string& drive, OpenReport& report);

// Creates the set anew: three empty files, except that with keep_listings
// a REAL.DAT holding listings is kept and both indexes are made from it (a
// set found MISSING with LISTINGS). The files are left open. A change log
// beside a kept REAL.DAT is completed into it first (change_log.h,
// complete_into_data); beside files that are not kept it is removed.
//
// Making the set is one change under the exclusive lock. The desk that
// takes the lock and finds all three files there (another desk made them
// while this one waited) opens them as they are (FOUND). Otherwise the new
// files are written under temporary names (NAME.new), synced, and put in
// place by renames, REAL.DAT last (REAL.IN2 when REAL.DAT is kept), then the
// folder is synced: a set whose three files are present is always whole,
// and a creation cut short leaves no REAL.DAT of its own, so the next one
// starts again.
void CREATE_DATA_FILES(const std::string& drive, bool keep_listings, CreateReport& report);
// Three empty files in any case (a set there already is replaced), the
// report unread.
void CREATE_DATA_FILES(const std::string& drive);
// Removes the three files of a closed set that holds no listing, when no
// desk has it open and no change log lies beside it, all under the
// exclusive lock (an import that made the set and stored nothing leaves the
// folder as it found it, without taking away what another desk has stored
// meanwhile). True when they were removed.
bool remove_empty_set(const std::string& drive);
// Closes whichever of the three files are open (a clean exit and the
// termination signals come here too); the last desk to close removes the
// change log and empties the lock file.
void CLOSE_DATA_FILES();
bool data_files_open();
bool data_files_read_only();

// Free bytes on a drive (0 the current drive, 1 A:, 2 B:, ...). An invalid
// drive is fatal: "ERROR 7-- BAD DRIVE".
void DISK_FREE(double& bytes, int drive);

// True when a listing with this key 1 is stored.
bool code_on_file(const std::string& key1);

// Each change below is one transaction (transaction.h): it reaches the three
// files whole or not at all. Inside an outer begin_change (an import batch)
// it joins that transaction instead.
// DONE with set_stopped() (transaction.h): the change is kept, but it is the
// last this program makes to the set.

// Adds a listing (values padded): key 1 must be new; the values are packed
// into rec, the record stored (R receives its number) and both keys added.
ListingOutcome store_new_listing(const FIELD_VALUES& values, INPUT_REC& rec, std::int16_t& R);
// Rewrites listing R with new values (padded) and rec's market data; as_read
// is the record as it was read for the edit, old_key1 and old_key2 the keys
// it was stored under. When record R no longer holds as_read (another desk
// changed or deleted it): kChangedElsewhere, nothing written. A key that
// changed is re-indexed; a new key 1 must not belong to another listing.
// When the indexes do not lead to R under the old keys: MISMATCH.
ListingOutcome replace_listing(const std::string& old_key1, const std::string& old_key2,
                               const INPUT_REC& as_read, const FIELD_VALUES& values, INPUT_REC& rec,
                               std::int16_t R);
// Deletes listing R (values padded, as_read the record as read) when record
// R still holds as_read (otherwise kChangedElsewhere) and both indexes lead
// to it under its keys (otherwise MISMATCH): both entries and the record go.
ListingOutcome remove_listing(const FIELD_VALUES& values, const INPUT_REC& as_read, std::int16_t R);

// The outcome of a change whose commit failed for this reason.
ListingOutcome fault_outcome(files::Fault why);

// Reading, each under the shared lock (SetUnavailable when refused).
// The listing filed under key 1 (padded, upper-cased): false when none.
bool find_record_by_code(const std::string& key1, std::int16_t& R, INPUT_REC& rec);
// The REAL.IN2 entry after (key, R) in entry order (R 0: the first entry of
// key), with its listing: key and R receive it. False at the end. The walk
// finds its place again by key and record number each time, so changes made
// at other desks between two steps neither skip nor repeat an entry.
bool next_record_by_second(std::string& key, std::int16_t& R, INPUT_REC& rec);
// The next record of REAL.DAT in use from R on (R receives its number) for
// which wanted() holds, copied whole into bytes; false at the end of the
// file. wanted() looks at each record where it stands, without a copy.
bool next_record_in_use(std::int16_t& R, RecordBytes& bytes,
                        const std::function<bool(RecordView)>& wanted);
// Record R when it is in use and its key 1 is key1 (the listing filed from
// it): false otherwise.
bool read_record_if_filed(std::int16_t R, const std::string& key1, INPUT_REC& rec);
// Record R when it is in use: false when it is freed or outside the file.
bool read_stored(std::int16_t R, INPUT_REC& rec);
// Listings stored (records of REAL.DAT in use).
int stored_listing_count();

// Reads the listing that an index entry names. A number outside REAL.DAT or a
// freed record there is damage (keyed-file abort report).
void read_listing(std::int16_t R, INPUT_REC& rec);

// Indexes the records of REAL.DAT in use into the two open (empty) indexes,
// writing straight to them. Returns the number of listings indexed; a
// listing whose key 1 is already taken stays unindexed and is counted in
// `left_out`.
int rebuild_indexes(int& left_out);

// Inside a change: empties both indexes and indexes the records of REAL.DAT
// in use again, as rebuild_indexes does, all staged (a rebuild as one
// change). indexed: the listings indexed; the result: the records left out
// because an earlier record holds their key 1.
std::vector<std::int16_t> reindex_in_change(int& indexed);

// The consistency rules are checked by check_data_files (folder_check.h).

}  // namespace storage
