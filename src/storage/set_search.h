// The full-scan search's reading of the open listing set: the records of
// REAL.DAT in use, in record order, tested where they stand in the
// read-ahead block. The shared lock (set_access.h) is held over one block of
// records at a time, never across a wait for a key: a scan that finds
// nothing makes one lock and one unlock per block, not one of each per
// record, and between two blocks another desk may change the set. The scan
// then goes on by record number in the files as they are now (the change
// counter has dropped whatever this desk held of them), so a record is
// never shown twice and every record in use past the scan's place is seen.
#pragma once

#include <cstdint>
#include <functional>

#include "storage/listing_record.h"

namespace storage {

enum class SCAN_STEP {
  FOUND,       // R is a record in use that wanted() took, copied into bytes
  BLOCK_DONE,  // no record up to the end of a block: go on from R
  END,         // no record from R to the end of REAL.DAT
};

// One block of the scan under one shared lock: the records from R on (R 1 or
// more) to the end of the read-ahead block that holds R. Each record in use
// (first word 0) is handed to wanted() where it stands; the first that
// wanted() takes stops the block. R receives the record found, or where the
// scan goes on. Throws SET_UNAVAILABLE as the other reads do.
SCAN_STEP SCAN_BLOCK(std::int16_t& R, RecordBytes& bytes,
                     const std::function<bool(RecordView)>& wanted);

// Block after block from R on until a record is found (true, R and bytes
// receive it) or the file ends (false). The lock is released between blocks.
bool NEXT_WANTED_RECORD(std::int16_t& R, RecordBytes& bytes,
                        const std::function<bool(RecordView)>& wanted);

}  // namespace storage
