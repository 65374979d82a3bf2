// Access to the open listing data file set when several desks share its
// folder: the operation lock around every read and change (set_lock.h), the
// change counter that tells this desk another one changed the set, the
// transaction of every change (change_log.h), and recovery on opening.
//
// Reads take the lock shared, changes exclusive, for one operation; a desk
// inside an operation may nest others (the lock is taken once). When the
// lock is taken and the change counter has moved, the three descriptors are
// reloaded from the files and the page cache and read-ahead are dropped
// (keyed_files.h), so nothing this desk held about the set is used again.
//
// Waiting for another desk: the waiter installed here is asked while the
// lock is held elsewhere, with the milliseconds waited so far; false gives
// up. The listing screens show a notice after about a second and give up on
// Esc; the tools give up after --wait seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "book/listing_book.h"
#include "platform/files.h"

namespace storage {

void SET_LOCK_WAITER(std::function<bool(int waited_ms)> waiter);
// The waiter installed (the default gives up after 30 s).
const std::function<bool(int waited_ms)>& LOCK_WAITER();

// ACCESS, SET_UNAVAILABLE and STOPPED_MESSAGE are the listing book's
// (listing_book.h).

// True once the set has stopped (see ACCESS::STOPPED).
bool SET_STOPPED();
// Why (the fault of the write or sync that stopped it); NONE while running.
files::Fault SET_STOP_REASON();

// With the three files open: opens the lock file and the change log, joins
// the desks that have the set open, and recovers first when the log holds an
// interrupted change. replayed: the committed changes written again (0 when
// there was nothing to recover). FAILED: files::last_fault says why (the
// recovery could not write).
ACCESS JOIN_SET(const std::string& prefix, bool writable, int& replayed);
// Leaves: the last desk checkpoints, removes the log and empties the lock
// file; a desk that can write and leaves others open checkpoints and starts
// the log over. Closing the three files is the caller's.
void LEAVE_SET();
bool SET_WRITABLE();
// After JOIN_SET: the name of a change log that did not belong to the files
// (change_log.h) and was not applied, as it is kept now (moved aside, or in
// place at a desk that cannot write); empty when there was none.
const std::string& STALE_LOG();

// One operation: shared (change false) or exclusive. Nested calls count.
ACCESS ENTER_SET(bool change);
void EXIT_SET();

// A change: exclusive access and a transaction. Each BEGIN_CHANGE that
// returned HELD ends with COMMIT_CHANGE, ROLLBACK_CHANGE or
// LEAVE_UNCHANGED. Inside a change a nested BEGIN_CHANGE joins it (its
// commit is the outer one's).
ACCESS BEGIN_CHANGE();
// NONE when committed; otherwise why not (nothing of the change is kept).
// An outer change that a nested one rolled back is rolled back here and
// fails (IO_ERROR). NONE with SET_STOPPED(): committed, and kept by the log,
// but the set has stopped.
files::Fault COMMIT_CHANGE();
// Drops what the change staged. A nested rollback cannot drop only its own
// part: it spoils the outer change, whose commit then fails.
void ROLLBACK_CHANGE();
// Ends a change that wrote nothing (refused before its first write): a
// nested one leaves the outer change as it was; an outer one rolls back.
void LEAVE_UNCHANGED();
bool IN_SET_CHANGE();

// A mark of the set as this desk knows it now, for a reader that keeps what
// it read past the end of its operation: SET_CHANGED_SINCE is true once this
// desk committed a change since the mark, or another desk did (or died
// committing one). It costs one read of the lock file's state and takes no
// lock; when true, what was kept is read again under a lock.
struct SET_MARK {
  std::uint64_t VIEW = 0;
};
SET_MARK MARK_SET();
bool SET_CHANGED_SINCE(const SET_MARK& mark);
// What this desk knows without looking: true once it committed a change
// since the mark, or found another desk's under a lock. No call is made.
bool set_known_changed_since(const SET_MARK& mark);

// RAII for reads: ENTER_SET(false), throwing SET_UNAVAILABLE when refused.
struct SET_READ {
  SET_READ();
  ~SET_READ();
  SET_READ(const SET_READ&) = delete;
  SET_READ& operator=(const SET_READ&) = delete;
};

}  // namespace storage
