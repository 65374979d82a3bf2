// The transaction of the listing data file set: the one room that owns how
// a desk reads and changes REAL.DAT, REAL.IN1 and REAL.IN2 while other desks
// share the folder. It owns the operation lock around every read and change
// (set_lock.h), the change counter and the catch-up with what other desks
// committed, each change from its start to its commit or rollback (nesting
// included), the recovery a desk makes on joining the set, the checkpoints,
// and the stop of a set whose files could not be written to the disk.
//
// What it drives and what they own. keyed_files.h is the record files and
// the page cache: while a change is open it hands every write here (the one
// seam, HeldWrites) and knows nothing else of the change. change_log.h is the
// log's format, its writer and its reader: what a frame holds, how a change
// is written as one and how a log is replayed. set_lock.h is the lock file.
// None of them calls up into this room, and this room knows nothing of
// listings: the book (book/data_file_set.h) calls it.
//
// Where a rule belongs. A rule about when a desk may read or change the set,
// what a change is (where it begins and ends, what a nested one does to the
// outer one), what a desk learns of other desks' changes, when the log is
// replayed or checkpointed, or when the set stops, goes here. A rule about
// the bytes of REAL.LOG, what a frame carries or the order of writes and
// syncs that commits one goes into change_log; one about the lock file's
// bytes into set_lock.
//
// Reads take the lock shared, changes exclusive, for one operation; a desk
// inside an operation may nest others (the lock is taken once). When the
// lock is taken and the change counter has moved, the three descriptors are
// reloaded from the files and the page cache and read-ahead are dropped
// (keyed_files.h), so nothing this desk held about the set is used again;
// first the committed records that the files lag (committed_records.h) are
// brought up to the log's frames, so that the reload reads the set as
// committed.
//
// Waiting for another desk: the waiter installed here is asked while the
// lock is held elsewhere, with the milliseconds waited so far; false gives
// up. The listing screens show a notice after about a second and give up on
// Esc; the tools give up after --wait seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"

namespace storage {

struct DATA_FILE;   // keyed_files.h
struct INDEX_FILE;  // keyed_files.h

// Whether the set can be used now. STOPPED: its files could not be written
// to the disk; this desk changes and reads nothing more of it until the
// program starts again (what it committed is kept by the change log, which
// the next opener replays).
// kUnreachable: a book kept on a server (not the office folder) cannot reach
// it now (the connection was lost or refused, or a statement timed out); the
// next operation connects again.
enum class ACCESS { kHeld, kGaveUp, kNeedsRecovery, kFailed, kStopped, kUnreachable };

// Thrown by reads when the set cannot be read now (the waiter gave up, an
// interrupted change needs a recovery this desk cannot make, or the set
// stopped).
struct SetUnavailable {
  ACCESS why;
};

void set_lock_waiter(std::function<bool(int waited_ms)> waiter);
// The waiter installed (the default gives up after 30 s).
const std::function<bool(int waited_ms)>& lock_waiter();

// True once the set has stopped (see ACCESS::STOPPED). Kept across closing
// and opening again until the program starts afresh.
bool set_stopped();
// Why (the fault of the write or sync that stopped it); NONE while running.
files::Fault set_stop_reason();

// With the three files open (data, code and second, in the log's frame
// order): opens the lock file and the change log, joins the desks that have
// the set open, and recovers first when the log holds an interrupted change.
// replayed: the committed changes written again (0 when there was nothing
// to recover). FAILED: files::last_fault says why (the recovery could not
// write).
ACCESS join_set(const std::string& prefix, bool writable, DATA_FILE& data, INDEX_FILE& code,
                INDEX_FILE& second, int& replayed);
// Leaves: the last desk checkpoints, removes the log and empties the lock
// file; a desk that can write and leaves others open checkpoints and starts
// the log over. Closing the three files is the caller's.
void leave_set();
bool set_writable();
// After join_set: the name of a change log that did not belong to the files
// (change_log.h) and was not applied, as it is kept now (moved aside, or in
// place at a desk that cannot write); empty when there was none.
const std::string& stale_log();

// One operation: shared (change false) or exclusive. Nested calls count.
ACCESS enter_set(bool change);
void exit_set();

// A change: exclusive access and a transaction. Each begin_change that
// returned HELD ends with commit_change, rollback_change or
// leave_unchanged. Inside a change a nested begin_change joins it (its
// commit is the outer one's). From begin_change on, every write to the three
// files is held (keyed_files.h, HeldWrites) and reads see it; the commit
// hands it to the change log as one frame.
ACCESS begin_change();
// NONE when committed; otherwise why not (nothing of the change is kept).
// An outer change that a nested one rolled back is rolled back here and
// fails (kIoError). NONE with set_stopped(): committed, and kept by the log,
// but the set has stopped.
files::Fault commit_change();
// Drops what the change wrote: the descriptors as they were at begin_change,
// their cached pages and read-ahead forgotten. A nested rollback cannot drop
// only its own part: it spoils the outer change, whose commit then fails.
void rollback_change();
// Ends a change that wrote nothing (refused before its first write): a
// nested one leaves the outer change as it was; an outer one rolls back.
void leave_unchanged();
bool in_set_change();

// A mark of the set as this desk knows it now, for a reader that keeps what
// it read past the end of its operation: set_changed_since is true once this
// desk committed a change since the mark, or another desk did (or died
// committing one). It costs one read of the lock file's state and takes no
// lock; when true, what was kept is read again under a lock.
struct SetMark {
  std::uint64_t view = 0;
};
SetMark mark_set();
bool set_changed_since(const SetMark& mark);
// What this desk knows without looking: true once it committed a change
// since the mark, or found another desk's under a lock. No call is made.
bool set_known_changed_since(const SetMark& mark);

// RAII for reads: enter_set(false), throwing SetUnavailable when refused.
struct SetRead {
  SetRead();
  ~SetRead();
  SetRead(const SetRead&) = delete;
  SetRead& operator=(const SetRead&) = delete;
};

// The folder held by this desk alone, for making or removing the set's
// files while it is not joined: the lock file opened (made when missing)
// and the operation lock taken exclusively, with the waiter installed.
// Released, and the lock file closed, when the hold ends.
class FolderHold {
 public:
  FolderHold() = default;
  ~FolderHold() { release(); }
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

  // HELD; FAILED when the lock file cannot be opened or made
  // (files::last_fault says why); kGaveUp when the lock was not had.
  ACCESS take(const std::string& prefix);
  // True when no other desk has the set open.
  bool last_desk();
  // Empties the lock file, as the last desk to leave does.
  void empty_lock_file();
  // The recovery of a REAL.DAT whose indexes are to be made anew: completes
  // into it what the change log `log_name` committed (change_log.h,
  // complete_into_data, with the record length of each of the three files).
  // 0 or the files status.
  int complete_into_data(const std::string& log_name, DATA_FILE& data, const int rec_len[3],
                         int& frames, std::string& kept_as);
  void release();

 private:
  bool held_ = false;
};

}  // namespace storage
