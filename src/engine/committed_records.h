// The committed records not yet written in place: the records that small
// changes of the change log's current round wrote (this desk's commits and
// those it caught up with from other desks), kept here from their commit
// until the checkpoint writes them into REAL.DAT, REAL.IN1 and REAL.IN2
// (change_log.h says which changes wait and why). Every read of a record of
// the three files that keyed_files.h makes, and every read of their bytes by
// the whole-file readers (the checker, the block reader of export and
// rebuild), is served from here first, so that a desk reads the set as
// committed although the files lag it. That holds for the records a small
// change appended too: a file may be shorter than its header's record count
// while they wait, and every reader of a file's length takes it as committed
// (records_as_committed, bytes_as_committed) and reads the records behind
// the file's end from here alone. Only the log fills and empties it;
// a write straight to a file (outside a change) makes the file's record the
// newest and drops it from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/files.h"

namespace storage {

struct DATA_FILE;  // keyed_files.h

namespace committed {

// The bytes of record R of f as last committed, or nullptr when the file
// holds its latest bytes.
const std::uint8_t* find(const DATA_FILE& f, int R);
// The lowest record number at or after R that f has here, or a number above
// every record (kMaxRecords + 1) when there is none.
int next_at_or_after(const DATA_FILE& f, int R);
bool empty();
// Record R of f is committed with these bytes (the whole record, n bytes).
void put(const DATA_FILE& f, int R, const std::uint8_t* bytes, std::size_t n);
// Part of record R from `offset` on (n bytes) is committed; `base` is the
// whole record as it stood before (used when nothing is held for it yet).
void put_part(const DATA_FILE& f, int R, int offset, const std::uint8_t* bytes, std::size_t n,
              const std::uint8_t* base, std::size_t rec_len);
// The file now holds record R's latest bytes.
void forget(const DATA_FILE& f, int R);
void clear();
// The length of f as committed, in records: the larger of the records the
// file holds (file_bytes, a part record at its end counted as one) and the
// highest record held here + 1. The one rule for every reader of a length.
std::int64_t records_as_committed(const DATA_FILE& f, std::int64_t file_bytes);
// The same for `file`, opened apart from the set under the name of one of
// its files (or any other file: then file_bytes), in bytes.
std::int64_t bytes_as_committed(const files::File& file, std::int64_t file_bytes);
// Every record held for f, in record order.
const std::map<int, std::vector<std::uint8_t>>* records_of(const DATA_FILE& f);
// The records of the open set's files as the list of files they belong to.
void for_each_file(const std::function<void(const DATA_FILE&)>& visit);
// After a read of n bytes at `offset` from `file`, opened apart from the set
// under the same name as one of its files: the committed records that the
// bytes cover are laid over them.
void lay_over(const files::File& file, std::int64_t offset, std::uint8_t* bytes, std::size_t n);

}  // namespace committed
}  // namespace storage
