// The full-scan search's reading of the open listing set: the records of
// REAL.DAT in use, in record order, tested where they stand in the
// read-ahead block. The shared lock (set_access.h) is held over one run of
// records at a time (SCAN_RUN_RECORDS, a few read-ahead blocks, or up to the
// first record taken), never across a wait for a key: a scan that finds
// nothing makes one lock and one unlock per run, not one of each per
// record, and between two runs another desk may change the set. The scan
// then goes on by record number in the files as they are now (the change
// counter has dropped whatever this desk held of them), so a record is
// never shown twice and every record in use past the scan's place is seen.
#pragma once

#include <cstdint>
#include <functional>

#include "storage/listing_record.h"

namespace storage {

// Records looked at under one lock: 1 MiB of REAL.DAT. A tuning choice:
// taking the lock costs a few calls (the lock, the set's state, the log's
// end), which a run this long makes small beside its reads, while another
// desk's change waits for well under a millisecond.
constexpr int SCAN_RUN_RECORDS = (1 << 20) / INPUT_REC_SIZE;

enum class SCAN_STEP {
  FOUND,       // R is a record in use that wanted() took, copied into bytes
  BLOCK_DONE,  // no record up to the end of a run: go on from R
  END,         // no record from R to the end of REAL.DAT
};

// One run of the scan under one shared lock: the records from R on (R 1 or
// more), SCAN_RUN_RECORDS of them or to the end of the file. Each record in
// use (first word 0) is handed to wanted() where it stands; the first that
// wanted() takes stops the run. R receives the record found, or where the
// scan goes on. Throws SET_UNAVAILABLE as the other reads do.
SCAN_STEP SCAN_BLOCK(std::int16_t& R, RecordBytes& bytes,
                     const std::function<bool(RecordView)>& wanted);

// Run after run from R on until a record is found (true, R and bytes
// receive it) or the file ends (false). The lock is released between runs.
bool NEXT_WANTED_RECORD(std::int16_t& R, RecordBytes& bytes,
                        const std::function<bool(RecordView)>& wanted);

}  // namespace storage
