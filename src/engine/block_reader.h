// Reading a record file front to back in large blocks: the whole-set tools
// (check, export) visit every record of REAL.DAT in record order, and one read
// call per block of records, instead of one per record, keeps them near the
// speed of reading the file. Nothing here writes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/files.h"

namespace storage {

class RecordBlocks {
 public:
  // Records of rec_len bytes, record_count of them (header record 0 included),
  // read from an open file in blocks of about block_bytes.
  RecordBlocks(files::File& file, int rec_len, int record_count, int block_bytes = 1 << 18);

  // The rec_len bytes of record R, bytes missing at the end of the file read
  // as zeros under the committed records laid over them; nullptr when R lies outside the file or
  // the read failed. Records are best asked for in rising order; any order works. The bytes stay
  // valid until the next call.
  const std::uint8_t* record(int R);

 private:
  files::File& file_;
  int rec_len_;
  int record_count_;
  int per_block_;   // records per block, at least 1
  int first_ = -1;  // first record in the block, -1 when none is held
  int held_ = 0;    // records in the block
  std::vector<std::uint8_t> block_;
};

}  // namespace storage
