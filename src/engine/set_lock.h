// The lock file REAL.LCK, beside the listing files: how several desks (the
// program at several terminals, the tools) share one data folder.
//
// Why these locks. POSIX advisory record locks owned by the open file
// (open-file-description locks, F_OFD_SETLK) are released by the system
// when their owner's file is closed or its process dies, so a desk that
// crashes never leaves the folder locked; they conflict between two opens
// in one process as between two processes; and they work on network file
// systems that support locking. Two bytes of the file are locked, far
// behind its content:
//   kOperationByte  shared while an operation reads the set, exclusive while
//                   one changes it; held for one operation, never while a
//                   desk waits for a key.
//   kPresenceByte   shared by every desk that has the set open. A desk that
//                   can take it exclusively (with the operation lock held
//                   exclusively) knows it is alone: on opening, that whatever
//                   the change log holds was left by a crash; on closing,
//                   that it may checkpoint and remove the log.
//
// Byte layout of REAL.LCK, integers little-endian (never synced: it only
// speaks to desks that are running; after a crash the first opener replays
// the whole log and empties this file):
//     offset size  field
//          0    8  change counter: raised by every commit and every replay.
//                  A desk that takes a lock and finds it moved drops every
//                  cached page, header, record count and read-ahead block.
//          8    8  the end of the change log's applied frames; a log longer
//                  than this was left by a desk that died inside a commit,
//                  and the next desk to change the set replays the rest.
//                  Bit 63 set (kCommittingBit): a desk began a commit here
//                  and has not yet said it ended. Every commit sets it
//                  before its frame is written and clears it with the new
//                  counter once its images are in place, so a desk that
//                  finds both words as it last left them knows no desk
//                  committed or died committing since, and reads nothing
//                  more; one that finds the bit looks behind the applied
//                  frames for a committed frame the dead desk left.
//         16    8  1 once a desk stopped the set (its files could not be
//                  written to the disk even a second time), else 0. The
//                  pages that desk lost read back as written, and another
//                  desk's sync succeeds without writing them: only the log
//                  holds them. So a desk that takes a lock and finds this
//                  stops too (no change, no checkpoint, no new round, the
//                  log kept), and the last desk to leave empties the file,
//                  so that the next opener, alone, replays the whole log.
// A desk that has the set open (it holds presence) reads and writes these
// bytes through a shared map of the file where the system maps files, so
// that taking a lock reads no more than memory and a commit's two writes of
// the state are stores; the bytes are the file's own, seen alike by every
// desk whether it maps them or calls read and write. A file shorter than
// kStateSize bytes is given its missing bytes as zeros by the first desk
// that can write and maps it, which reads as before.
// A file shorter than 16 bytes reads as zeros, and one of 16 (written before
// the stop mark was kept here) as not stopped: the last desk to close
// empties it, so a set closed cleanly keeps an empty lock file.
//
// A folder where the lock file cannot be made (a read-only folder) is
// shared without locks: no desk can change it there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace storage::set_lock {

constexpr std::int64_t kOperationByte = 1024;
constexpr std::int64_t kPresenceByte = 1025;
constexpr int kStateSize = 24;

constexpr std::uint64_t kCommittingBit = std::uint64_t{1} << 63;

struct STATE {
  std::uint64_t counter = 0;
  std::int64_t log_end = 0;
  bool stopped = false;
  bool committing = false;  // kCommittingBit was set
};
bool operator==(const STATE& a, const STATE& b);

// Opens (for writing: creates) the lock file; 0, or the files status. A
// read-only open of a missing lock file succeeds without one.
int open(const std::string& name, bool writable);
void close();
// True when locks are taken (a lock file is open).
bool locking();

// The operation lock. keep_waiting is asked while another desk holds it
// (with the milliseconds waited); false gives up. 0 held, 1 given up, 240
// failed.
int take(bool exclusive, const std::function<bool(int)>& keep_waiting);
void release();
// Turns a held exclusive operation lock into a shared one (atomically).
void share();

// Presence, with the operation lock held: alone is true when no other desk
// has the set open. A desk that can write holds the operation lock
// exclusively, and when alone holds presence exclusively until
// share_presence or LEAVE; one that only reads shares presence at once.
int join(bool& alone);
void share_presence();
// True when this desk is the last one (presence becomes exclusive).
bool last_desk();
void leave();

int read(STATE& out);
// Writes the state (with kCommittingBit when state.COMMITTING).
int write(const STATE& state);
// Empties the lock file (the last desk leaving).
int empty();

}  // namespace storage::set_lock
