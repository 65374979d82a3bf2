// The transaction of the listing data file set (see transaction.h).
#include "engine/transaction.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "engine/change_log.h"
#include "engine/keyed_files.h"
#include "engine/set_lock.h"
#include "platform/backend.h"

namespace storage {
namespace {

using change_log::STAGED_RECORD;

constexpr int DEFAULT_WAIT_MS = 30000;

// The writes of the open change (keyed_files.h, HeldWrites): in order of
// their first write, each record once with its latest bytes, and where each
// record's entry is.
class ChangeWrites final : public HeldWrites {
 public:
  void hold(DATA_FILE& f, std::int16_t R, const std::uint8_t* bytes) override {
    const auto len = static_cast<std::size_t>(f.REC_LEN);
    auto [it, fresh] = where_.emplace(std::pair<const DATA_FILE*, int>{&f, R}, records_.size());
    if (fresh)
      records_.push_back(STAGED_RECORD{&f, R, std::vector<std::uint8_t>(bytes, bytes + len)});
    else
      records_[it->second].BYTES.assign(bytes, bytes + len);
  }
  const std::uint8_t* held(const DATA_FILE& f, std::int16_t R) const override {
    auto it = where_.find({&f, R});
    return it == where_.end() ? nullptr : records_[it->second].BYTES.data();
  }
  bool empty() const override { return records_.empty(); }

  // What is held, handed over whole (not copied); nothing is held after.
  std::vector<STAGED_RECORD> take() {
    std::vector<STAGED_RECORD> out = std::move(records_);
    clear();
    return out;
  }
  void clear() {
    records_.clear();
    where_.clear();
  }

 private:
  std::vector<STAGED_RECORD> records_;
  std::map<std::pair<const DATA_FILE*, int>, std::size_t> where_;
};

struct Sharing {
  bool JOINED = false;
  bool WRITABLE = false;
  std::uint64_t COUNTER = 0;  // the change counter as this desk last saw it
  // REAL.LCK's state as this desk last read or wrote it: found the same
  // under a lock, nothing else is read (SEEN_VALID false: read everything).
  set_lock::STATE SEEN;
  bool SEEN_VALID = false;
  // Raised each time this desk learns of a change to the set (its own
  // commit, or another desk's found under a lock): what SET_MARK holds.
  std::uint64_t VIEW = 0;
  int DEPTH = 0;  // nested operations
  bool EXCLUSIVE = false;
  int CHANGE_DEPTH = 0;        // nested changes
  bool CHANGE_FAILED = false;  // a nested change rolled back: the outer one cannot commit
  std::function<bool(int)> WAITER;
  std::string STALE_LOG;  // a log of other files found on joining: where it is kept
};

// The three files of the set, as JOIN_SET was given them (in the log's
// frame order), and the open change.
struct Room {
  DATA_FILE* data = nullptr;
  INDEX_FILE* code = nullptr;
  INDEX_FILE* second = nullptr;
  // The descriptors as they were at BEGIN_CHANGE, for a rollback.
  DATA_FILE saved_data;
  INDEX_FILE saved_code, saved_second;
  ChangeWrites writes;
  // The files could not be written to the disk even a second time: no more
  // changes, no checkpoint, and the log stays for the next opener. Kept
  // across closing and opening again until the program starts afresh.
  bool stopped = false;
  files::Fault stop_reason = files::Fault::NONE;
};

Sharing sharing;
Room room;

bool default_waiter(int waited_ms) { return waited_ms < DEFAULT_WAIT_MS; }

platform::StateReset reset_transaction("storage.transaction", [] {
  hand_writes_to(nullptr);
  room.writes.clear();
  room = Room{};
  sharing = Sharing{};
  sharing.WAITER = default_waiter;
});

// The set stops taking changes, for this reason (the first one given).
void stop(files::Fault why) {
  if (room.stopped) return;
  room.stopped = true;
  room.stop_reason = why == files::Fault::NONE ? files::Fault::IO_ERROR : why;
}

// by_header: the record counts from the headers (every commit writes them),
// not the file sizes, which a desk that died inside a change may have grown.
void reload_all(bool by_header) {
  RELOAD_FILE(*room.data, by_header);
  RELOAD_INDEX(*room.code, by_header);
  RELOAD_INDEX(*room.second, by_header);
}

// Syncs the three files and ends the log's round (change_log.h, CHECKPOINT).
// One that fails stops the set: the files lag the log for good.
bool checkpoint() {
  if (room.stopped) return false;
  if (change_log::CHECKPOINT() == change_log::RESULT::DONE) return true;
  stop(change_log::FAILURE());
  return false;
}

// Writes the lock file's state and remembers it as seen.
void write_state(const set_lock::STATE& state) {
  set_lock::WRITE(state);
  sharing.SEEN = state;
  sharing.SEEN_VALID = true;
  ++sharing.VIEW;
}

// A committed change that a dead desk may not have written in place.
bool dead_tail(const set_lock::STATE& state) {
  return change_log::FRAME_AT(state.LOG_END, state.COUNTER + 1);
}

// Replays what a desk that died inside a commit left behind the applied
// frames; the exclusive lock is held.
ACCESS replay_tail(set_lock::STATE& state) {
  int frames = 0;
  std::uint64_t last = 0;
  if (change_log::REPLAY(false, state.LOG_END, frames, last) != change_log::RESULT::DONE)
    return ACCESS::FAILED;
  state.COUNTER = std::max(state.COUNTER, last);
  state.LOG_END = change_log::LOG_END();
  state.COMMITTING = false;
  write_state(state);
  sharing.COUNTER = state.COUNTER;
  return ACCESS::HELD;
}

// A set stopped at another desk (set_lock.h): the files may lack pages that
// desk lost, and only the log holds them, so this desk stops too.
ACCESS stopped_elsewhere() {
  stop(files::Fault::IO_ERROR);
  return ACCESS::STOPPED;
}

// With the operation lock held exclusively, after this desk stopped the set:
// the mark every desk sees in the lock file, the rest of its state kept (a
// change this desk committed but could not write in place stays behind the
// applied frames, for the next opener).
void mark_stopped() {
  set_lock::STATE state;
  if (set_lock::READ(state) != 0) return;
  state.STOPPED = true;
  set_lock::WRITE(state);
}

// With the operation lock just taken: the state of the set as the other
// desks left it. When REAL.LCK holds what this desk last saw, no desk has
// committed since, nor died inside a commit (every commit marks its start
// there first), so the cached pages, sizes and the log's end all stand.
ACCESS catch_up(bool change) {
  set_lock::STATE state;
  if (set_lock::READ(state) != 0) return ACCESS::FAILED;
  if (state.STOPPED) return stopped_elsewhere();
  if (sharing.SEEN_VALID && state == sharing.SEEN) return ACCESS::HELD;
  // Another desk changed the log: its round, salt and length are read anew.
  change_log::FORGET_ROUND();
  if (dead_tail(state)) {
    if (!sharing.WRITABLE) return ACCESS::NEEDS_RECOVERY;
    if (!change) {
      set_lock::RELEASE();
      if (set_lock::TAKE(true, sharing.WAITER) != 0) return ACCESS::GAVE_UP;
      if (set_lock::READ(state) != 0) return ACCESS::FAILED;
    }
    if (dead_tail(state)) {
      ACCESS a = replay_tail(state);
      if (a != ACCESS::HELD) return a;
    }
    if (!change) set_lock::SHARE();
  }
  if (state.COUNTER != sharing.COUNTER) {
    reload_all(true);
    sharing.COUNTER = state.COUNTER;
  }
  change_log::SET_LOG_END(state.LOG_END);
  sharing.SEEN = state;
  sharing.SEEN_VALID = true;
  ++sharing.VIEW;
  return ACCESS::HELD;
}

// The change from BEGIN_CHANGE on: the descriptors saved, and every write
// held here.
void open_change() {
  room.saved_data = *room.data;
  room.saved_code = *room.code;
  room.saved_second = *room.second;
  room.writes.clear();
  hand_writes_to(&room.writes);
}

// Drops what the change wrote: the descriptors as they were at its start,
// their cached pages and read-ahead forgotten.
void drop_change() {
  hand_writes_to(nullptr);
  room.writes.clear();
  *room.data = room.saved_data;
  *room.code = room.saved_code;
  *room.second = room.saved_second;
  for (DATA_FILE* f :
       {room.data, static_cast<DATA_FILE*>(room.code), static_cast<DATA_FILE*>(room.second)})
    FORGET_CACHED(*f);
  room.code->DEPTH = 0;
  room.second->DEPTH = 0;
}

// Everything the change wrote, the indexes' changed pages and the headers
// whose words changed included, handed over from the held writes; nothing
// is held after.
std::vector<STAGED_RECORD> gather_change() {
  FLUSH_PAGES(*room.code);
  FLUSH_PAGES(*room.second);
  // A header goes into the change only when its words changed: the file
  // holds the words as they were at BEGIN_CHANGE.
  DATA_FILE* now[change_log::SET_FILES] = {room.data, room.code, room.second};
  const DATA_FILE* was[change_log::SET_FILES] = {&room.saved_data, &room.saved_code,
                                                 &room.saved_second};
  for (int n = 0; n < change_log::SET_FILES; ++n) {
    DATA_FILE& f = *now[n];
    if (f.FIRST_FREE != was[n]->FIRST_FREE || f.FREE_COUNT != was[n]->FREE_COUNT ||
        f.HEADER_ROOT != was[n]->HEADER_ROOT || f.RECORD_COUNT != was[n]->HEADER_RECORDS)
      WRITE_HEADER(f);
  }
  hand_writes_to(nullptr);
  return room.writes.take();
}

// Commits the open change as frame `sequence` (change_log.h, COMMIT); on
// failure it is dropped. NONE when committed; otherwise why not. A log that
// passes CHECKPOINT_BYTES checkpoints.
files::Fault commit_change(std::uint64_t sequence) {
  if (room.stopped) {
    drop_change();
    return files::Fault::IO_ERROR;
  }
  const std::vector<STAGED_RECORD> change = gather_change();
  // The records each file held at BEGIN_CHANGE: those behind them are new.
  const std::int16_t before[change_log::SET_FILES] = {
      room.saved_data.RECORD_COUNT, room.saved_code.RECORD_COUNT, room.saved_second.RECORD_COUNT};
  files::Fault lagging = files::Fault::NONE;
  const change_log::RESULT result = change_log::COMMIT(sequence, before, change, lagging);
  if (result != change_log::RESULT::DONE) {
    drop_change();
    if (lagging != files::Fault::NONE) stop(lagging);
    const files::Fault why = change_log::FAILURE();
    return why == files::Fault::NONE ? files::Fault::IO_ERROR : why;
  }
  // Committed: when its images could not be written in place the change is
  // still kept by the log, but the files lag it where this desk reads them,
  // so nothing more is changed and the next opener replays the log.
  if (lagging != files::Fault::NONE) {
    stop(lagging);
    return files::Fault::NONE;
  }
  // A checkpoint that fails stops the set; the change stands.
  if (change_log::LOG_END() >= change_log::CHECKPOINT_BYTES) checkpoint();
  return files::Fault::NONE;
}

}  // namespace

void SET_LOCK_WAITER(std::function<bool(int waited_ms)> waiter) {
  sharing.WAITER = waiter ? std::move(waiter) : default_waiter;
}

const std::function<bool(int)>& LOCK_WAITER() { return sharing.WAITER; }

bool SET_WRITABLE() { return sharing.WRITABLE; }

const std::string& STALE_LOG() { return sharing.STALE_LOG; }

bool SET_STOPPED() { return room.stopped; }
files::Fault SET_STOP_REASON() { return room.stop_reason; }

ACCESS JOIN_SET(const std::string& prefix, bool writable, DATA_FILE& data, INDEX_FILE& code,
                INDEX_FILE& second, int& replayed) {
  replayed = 0;
  room.data = &data;
  room.code = &code;
  room.second = &second;
  sharing.STALE_LOG.clear();
  sharing.WRITABLE = writable;
  sharing.DEPTH = 0;
  sharing.CHANGE_DEPTH = 0;
  sharing.SEEN_VALID = false;
  if (set_lock::OPEN(prefix + "REAL.LCK", writable) != 0) return ACCESS::FAILED;
  int st = set_lock::TAKE(writable, sharing.WAITER);
  if (st == 1) return ACCESS::GAVE_UP;
  if (st != 0) return ACCESS::FAILED;
  bool alone = false;
  auto leave = [&](ACCESS a) {
    set_lock::LEAVE();
    set_lock::RELEASE();
    return a;
  };
  // The log is opened under the lock: the last desk to leave removes it
  // under the lock too, so every desk open at once has the same log.
  if (change_log::OPEN_LOG(prefix + "REAL.LOG", writable, data, code, second) != 0)
    return leave(ACCESS::FAILED);
  if (set_lock::JOIN(alone) != 0) return leave(ACCESS::FAILED);
  set_lock::STATE state;
  if (set_lock::READ(state) != 0) return leave(ACCESS::FAILED);
  // Stopped at a desk that is still open; a desk alone finds a mark left by
  // a crash and recovers from the log below.
  if (state.STOPPED && !alone) return leave(stopped_elsewhere());
  state.STOPPED = false;
  const std::int64_t log_size = change_log::LOG_SIZE();
  if (!writable) {
    // A reader cannot replay. With no other desk open, committed frames in
    // the log mean the files may lack them (a crash, perhaps of the machine:
    // the lock file, never synced, proves nothing then); with desks open, a
    // dead desk's committed change does. Either needs a desk that can write
    // — unless the log was left by other files, which are then read as
    // they are.
    if (log_size > 0 && ((alone && change_log::HAS_FRAMES()) || dead_tail(state))) {
      if (change_log::BELONGS()) return leave(ACCESS::NEEDS_RECOVERY);
      sharing.STALE_LOG = change_log::LOG_NAME();
      change_log::CLOSE_LOG(false);
    }
  } else if (alone) {
    // No desk is open: whatever the log holds was left by a crash, perhaps of
    // the machine, so the whole log is replayed and the files synced (a
    // checkpoint); a log of other files (a backup restored over the folder)
    // is moved aside.
    if (log_size > 0 && !change_log::BELONGS()) {
      if (change_log::SET_ASIDE(sharing.STALE_LOG) != 0) return leave(ACCESS::FAILED);
    } else if (log_size > 0) {
      std::uint64_t last = 0;
      if (change_log::REPLAY(true, 0, replayed, last) != change_log::RESULT::DONE || !checkpoint())
        return leave(ACCESS::FAILED);
      state.COUNTER = std::max(state.COUNTER, last) + 1;
    }
    state.LOG_END = 0;
    state.COMMITTING = false;
    if (set_lock::WRITE(state) != 0) return leave(ACCESS::FAILED);
    set_lock::SHARE_PRESENCE();
  } else if (dead_tail(state) && !change_log::BELONGS()) {
    // Only desks that read are open, and they left a log of other files
    // alone: it goes aside here as it would have for a desk alone.
    if (change_log::SET_ASIDE(sharing.STALE_LOG) != 0) return leave(ACCESS::FAILED);
  } else if (dead_tail(state)) {
    int before = static_cast<int>(state.COUNTER);
    if (replay_tail(state) != ACCESS::HELD) return leave(ACCESS::FAILED);
    replayed = static_cast<int>(state.COUNTER) - before;
  }
  reload_all(writable && !alone);
  VERIFY_FREE_LIST(data);
  VERIFY_FREE_LIST(code);
  VERIFY_FREE_LIST(second);
  sharing.COUNTER = state.COUNTER;
  change_log::SET_LOG_END(state.LOG_END);
  sharing.SEEN = state;
  sharing.SEEN_VALID = true;
  sharing.JOINED = true;
  set_lock::RELEASE();
  return ACCESS::HELD;
}

void LEAVE_SET() {
  if (!sharing.JOINED) {
    change_log::CLOSE_LOG(false);
    set_lock::CLOSE();
    return;
  }
  while (sharing.CHANGE_DEPTH > 0) ROLLBACK_CHANGE();
  while (sharing.DEPTH > 0) EXIT_SET();
  bool last = false;
  if (sharing.WRITABLE && set_lock::TAKE(true, [](int waited) { return waited < 60000; }) == 0) {
    // The last desk leaves the files as a clean close does: first up to date
    // with the other desks' changes (and a dead desk's committed one), then
    // cut to their record counts (a desk that died inside a change may have
    // grown them), synced, and the log goes.
    if (!room.stopped) {
      const bool alone = set_lock::LAST_DESK();
      const bool current = catch_up(true) == ACCESS::HELD;
      last = alone && current && change_log::CUT_TO_COUNTS() == 0 && checkpoint();
      if (last) {
        change_log::CLOSE_LOG(true);
        set_lock::EMPTY();
      } else if (!alone && current && !room.stopped && change_log::HAS_FRAMES() && checkpoint() &&
                 change_log::NEW_ROUND() == change_log::RESULT::DONE) {
        // Desks stay that may only read: what this desk wrote is synced and
        // the log starts over, so a reader opening after them all finds no
        // frame that only a departed desk could vouch for.
        write_state(set_lock::STATE{sharing.COUNTER, change_log::LOG_END()});
      }
    }
    // A set that stopped, here or at another desk, before or in that
    // checkpoint, may lag its log: the log stays and nothing is cut or
    // synced. The last desk empties the lock file, so that the next opener
    // recovers as after a crash; one that leaves others open leaves them
    // the mark.
    if (room.stopped) {
      if (set_lock::LAST_DESK())
        set_lock::EMPTY();
      else
        mark_stopped();
    }
  }
  if (!last) change_log::CLOSE_LOG(false);
  set_lock::CLOSE();
  sharing.JOINED = false;
}

ACCESS ENTER_SET(bool change) {
  if (!sharing.JOINED) return ACCESS::HELD;  // a set outside the sharing (tests of one file)
  if (sharing.DEPTH > 0) {
    ++sharing.DEPTH;
    return ACCESS::HELD;
  }
  // What this desk would read of a stopped set may lag what it committed.
  if (room.stopped) return ACCESS::STOPPED;
  if (change && !sharing.WRITABLE) return ACCESS::FAILED;
  int st = set_lock::TAKE(change, sharing.WAITER);
  if (st == 1) return ACCESS::GAVE_UP;
  if (st != 0) return ACCESS::FAILED;
  ACCESS a = catch_up(change);
  if (a != ACCESS::HELD) {
    set_lock::RELEASE();
    return a;
  }
  sharing.DEPTH = 1;
  sharing.EXCLUSIVE = change;
  return ACCESS::HELD;
}

void EXIT_SET() {
  if (sharing.DEPTH == 0) return;
  if (--sharing.DEPTH == 0) set_lock::RELEASE();
}

ACCESS BEGIN_CHANGE() {
  if (sharing.CHANGE_DEPTH > 0) {
    ++sharing.CHANGE_DEPTH;
    return ACCESS::HELD;
  }
  ACCESS a = ENTER_SET(true);
  if (a != ACCESS::HELD) return a;
  sharing.CHANGE_DEPTH = 1;
  sharing.CHANGE_FAILED = false;
  open_change();
  return ACCESS::HELD;
}

bool IN_SET_CHANGE() { return sharing.CHANGE_DEPTH > 0; }

files::Fault COMMIT_CHANGE() {
  if (sharing.CHANGE_DEPTH == 0) return files::Fault::NONE;
  if (--sharing.CHANGE_DEPTH > 0) return files::Fault::NONE;
  if (sharing.CHANGE_FAILED) {
    drop_change();
    EXIT_SET();
    return files::Fault::IO_ERROR;
  }
  const std::uint64_t sequence = sharing.COUNTER + 1;
  // The commit's start is marked first: a desk that dies from here on
  // leaves the mark, and the next desk to take a lock looks for its frame.
  const set_lock::STATE before{sharing.COUNTER, change_log::LOG_END()};
  set_lock::STATE committing = before;
  committing.COMMITTING = true;
  if (!room.stopped) set_lock::WRITE(committing);
  const files::Fault why = commit_change(sequence);
  if (why == files::Fault::NONE) {
    sharing.COUNTER = sequence;
    ++sharing.VIEW;
    // A desk that stopped with this change leaves it to the other desks as
    // a dead desk's: the mark stays, and they find its frame behind the
    // applied ones and write it in place again from the log, rather than
    // read files that lag it.
    if (!room.stopped) write_state(set_lock::STATE{sequence, change_log::LOG_END()});
  } else {
    // Nothing of the change counts; a desk that stopped leaves the mark.
    if (!room.stopped) write_state(before);
  }
  // Stopped by this change (its commit, writing it in place, or the
  // checkpoint it made): every desk is told before the lock goes.
  if (room.stopped) mark_stopped();
  EXIT_SET();
  return why;
}

void ROLLBACK_CHANGE() {
  if (sharing.CHANGE_DEPTH == 0) return;
  if (--sharing.CHANGE_DEPTH > 0) {
    sharing.CHANGE_FAILED = true;
    return;
  }
  drop_change();
  EXIT_SET();
}

void LEAVE_UNCHANGED() {
  if (sharing.CHANGE_DEPTH > 1)
    --sharing.CHANGE_DEPTH;
  else
    ROLLBACK_CHANGE();
}

SET_MARK MARK_SET() { return SET_MARK{sharing.VIEW}; }

bool set_known_changed_since(const SET_MARK& mark) { return mark.VIEW != sharing.VIEW; }

bool SET_CHANGED_SINCE(const SET_MARK& mark) {
  if (set_known_changed_since(mark)) return true;
  // Outside the sharing, or in a folder shared without locks (where no desk
  // can change the set), only this desk's own commits change it.
  if (!sharing.JOINED || !set_lock::LOCKING()) return false;
  if (!sharing.SEEN_VALID) return true;
  // The lock file's state read without the lock: a commit marks its start
  // there before it writes anything, so a state found as this desk last saw
  // it means no desk has changed the set since. A read that meets a commit
  // halfway finds a state unlike the one seen, which only costs a read again.
  set_lock::STATE state;
  if (set_lock::READ(state) != 0) return true;
  return !(state == sharing.SEEN);
}

SET_READ::SET_READ() {
  ACCESS a = ENTER_SET(false);
  if (a != ACCESS::HELD) throw SET_UNAVAILABLE{a};
}

SET_READ::~SET_READ() { EXIT_SET(); }

ACCESS FolderHold::take(const std::string& prefix) {
  release();
  if (set_lock::OPEN(prefix + "REAL.LCK", true) != 0) return ACCESS::FAILED;
  held_ = true;
  return set_lock::TAKE(true, sharing.WAITER) == 0 ? ACCESS::HELD : ACCESS::GAVE_UP;
}

bool FolderHold::last_desk() { return set_lock::LAST_DESK(); }

void FolderHold::empty_lock_file() { set_lock::EMPTY(); }

int FolderHold::complete_into_data(const std::string& log_name, DATA_FILE& data,
                                   const int rec_len[3], int& frames, std::string& kept_as) {
  return change_log::COMPLETE_INTO_DATA(log_name, data, rec_len, frames, kept_as);
}

void FolderHold::release() {
  if (!held_) return;
  held_ = false;
  set_lock::CLOSE();
}

}  // namespace storage
