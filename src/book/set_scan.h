// Reading the office folder's REAL.DAT record by record, for the folder
// engine's own walk, check and rebuild (folder_book.cpp, folder_check.h,
// folder_rebuild.h) and for the tests: the file names of the set, the records
// of REAL.DAT in use with their values and keys, and the sentences about
// them. Nothing here writes a file.
//
// A set is named by the drive prefix of its file names, as the program forms
// them (the drive prefix followed by "REAL.DAT"): "" for the current folder,
// or a drive letter that the caller has mapped to the set's folder.
//
// Keys are formed as the listing screens form them: values 1 and 2 padded to
// their mask lengths (PAD_FIELDS), upper-cased, cut to 10 and 15 characters.
// The mask is the caller's to install first (base::install_mask,
// install_set_mask).
//
// Errors of the keyed-file layer end a tool as they end the program: through
// the keyed-file failure (base/failure.h), which the tool writes as a line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "book/listing_book.h"
#include "book/listing_record.h"
#include "engine/file_check.h"
#include "platform/files.h"

namespace storage::scan {

inline constexpr const char* kDataName = "REAL.DAT";
inline constexpr const char* kCodeName = "REAL.IN1";
inline constexpr const char* kSecondName = "REAL.IN2";

// One record of REAL.DAT in use as the tools see it: the book's stored
// listing (readable: the packed values unpack; values unpacked), with its
// record number and keys.
struct Listing : StoredListing {
  std::int16_t R = 0;
  std::string key1, key2;  // when readable
};

// Visits every record of REAL.DAT in use (not on the free list, first word 0),
// in record order, from an open file read in large blocks, one Listing at a
// time (the same object each time, filled anew): memory does not grow with
// the set. data: the file checker's findings on REAL.DAT (its record count
// and free list). keys_from_mask as below.
void for_each_listing(files::File& file, const CheckResult& data, bool keys_from_mask,
                      const std::function<void(const Listing&)>& visit);

// The keys of every record in use, by record number, for the consistency
// check: only values 1 and 2 are taken from each packed area (the rest is
// walked to see that it unpacks), nothing else is decoded.
struct RecordKeys {
  enum State : std::uint8_t { kNotInUse = 0, kReadable = 1, kUnreadable = 2 };
  std::vector<std::uint8_t> state;      // per record number, 0..RECORD_COUNT-1
  std::vector<std::string> key1, key2;  // per record number, where READABLE
  int in_use = 0;
};
void read_keys(files::File& file, const CheckResult& data, bool keys_from_mask, RecordKeys& out);

// Reads every record of REAL.DAT in use (not on the free list, first word 0),
// in record order, from an open file. data: the file checker's findings on
// REAL.DAT (its record count and free list). With keys_from_mask false the
// stored values give the keys as they stand (no mask at hand); they are
// padded already when the mask has not changed since they were stored.
void read_listings(files::File& file, const CheckResult& data, bool keys_from_mask,
                   std::vector<Listing>& out);
// As above, for REAL.DAT by name, opened read-only; nothing when it cannot be
// opened.
void read_listings(const std::string& name, const CheckResult& data, bool keys_from_mask,
                   std::vector<Listing>& out);

std::string num(int n);
// A text in double quotes, as UTF-8.
std::string quoted(const std::string& s);
// The listing code of a readable listing, blanks trimmed, quoted.
std::string code_of(const Listing& l);
// The sentence for a record in use whose packed values cannot be read.
std::string unpack_sentence(const Listing& l);
std::string unpack_sentence(int R);

}  // namespace storage::scan
