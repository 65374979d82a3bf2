// The full-scan search's reading of the open listing set: the records of
// REAL.DAT in use, in record order, tested where they stand in the
// read-ahead block. The shared lock (transaction.h) is held over one run of
// records at a time (kScanRunRecords, a few read-ahead blocks, or up to the
// first record taken), never across a wait for a key: a scan that finds
// nothing makes one lock and one unlock per run, not one of each per
// record, and between two runs another desk may change the set. The scan
// then goes on by record number in the files as they are now (the change
// counter has dropped whatever this desk held of them), so a record is
// never shown twice and every record in use past the scan's place is seen.
//
// The search screen takes its matches from a queue (MatchQueue): every
// match of a run is kept under the run's one lock, a copy of the set as it
// stood then, and handed out one at a time with no lock at all, where it is
// kept (nothing is copied or decoded to hand it out). Before a kept match is
// handed out after the first of its run, the queue is dropped when this desk
// has changed the set since, or learned under a lock that another desk did
// (no call is made for that); and once the millisecond clock has moved since
// the run was read or the state last looked at, the set's state is looked at
// as well (set_changed_since, one read of the lock file). A dropped queue
// goes on from the record after the last one handed out, in the files as
// they are now. So a listing shown after a key press is never older than the
// last change any desk made before it, and matches taken in one burst are
// one consistent copy of the set as it stood less than a millisecond before:
// the look costs the burst one read per millisecond, not one per match.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "book/listing_record.h"
#include "engine/transaction.h"

namespace storage {

// Records looked at under one lock: 1 MiB of REAL.DAT. A tuning choice:
// taking the lock costs a few calls (the lock, the set's state, the log's
// end), which a run this long makes small beside its reads, while another
// desk's change waits for well under a millisecond.
constexpr int kScanRunRecords = (1 << 20) / kInputRecSize;

enum class ScanStep {
  kFound,      // R is a record in use that wanted() took, copied into bytes
  kBlockDone,  // no record up to the end of a run: go on from R
  kEnd,        // no record from R to the end of REAL.DAT
};

// One run of the scan under one shared lock: the records from R on (R 1 or
// more), kScanRunRecords of them or to the end of the file. Each record in
// use (first word 0) is handed to wanted() where it stands; the first that
// wanted() takes stops the run. R receives the record found, or where the
// scan goes on. Throws SetUnavailable as the other reads do.
ScanStep scan_block(std::int16_t& R, RecordBytes& bytes,
                    const std::function<bool(RecordView)>& wanted);

// Run after run from R on until a record is found (true, R and bytes
// receive it) or the file ends (false). The lock is released between runs.
bool next_wanted_record(std::int16_t& R, RecordBytes& bytes,
                        const std::function<bool(RecordView)>& wanted);

// The matches of one run, kept for the search screen: at most one run's
// records (kScanRunRecords of them, about 1 MiB), their bytes as stored.
struct QueuedMatch {
  std::int16_t R = 0;
  RecordBytes bytes{};
};
struct MatchQueue {
  std::vector<QueuedMatch> matches;  // the first KEPT are the run's; the rest are room
  std::size_t kept = 0;
  std::size_t next = 0;        // the next one to hand out
  std::int16_t after = 1;      // where the next run starts
  bool ended = false;          // the last run reached the end of REAL.DAT
  SetMark mark;                // the set as the last run read it
  std::int64_t looked_ms = 0;  // the clock when the run was read or the state last looked at
};

// A queue for a scan from record 1 on.
void start_queue(MatchQueue& queue);

// The next match of the scan (true, R and bytes receive it), or false at the
// end of REAL.DAT. A run is read, under one shared lock, only when the queue
// is empty or the set changed since its run was read. Throws SetUnavailable
// as the other reads do (the queue is then empty and may be used again).
bool next_queued_match(MatchQueue& queue, std::int16_t& R, RecordBytes& bytes,
                       const std::function<bool(RecordView)>& wanted);
// The same without a copy: the next match where the queue keeps it (valid
// until the queue is used again), or nullptr at the end of REAL.DAT.
const QueuedMatch* next_kept_match(MatchQueue& queue,
                                   const std::function<bool(RecordView)>& wanted);

}  // namespace storage
