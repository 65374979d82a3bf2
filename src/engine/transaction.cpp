// The transaction of the listing data file set (see transaction.h).
#include "engine/transaction.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/change_log.h"
#include "engine/keyed_files.h"
#include "engine/set_lock.h"
#include "platform/backend.h"

namespace storage {
namespace {

using change_log::StagedRecord;

constexpr int kDefaultWaitMs = 30000;

// The writes of the open change (keyed_files.h, HeldWrites): in order of
// their first write, each record once with its latest bytes, and where each
// record's entry is. The bytes, the entries and the table of where they are
// keep their memory from change to change, so that a change of a few records
// allocates nothing once the first has run.
class ChangeWrites final : public HeldWrites {
 public:
  void hold(DATA_FILE& f, std::int16_t R, const std::uint8_t* bytes) override {
    const auto len = static_cast<std::size_t>(f.REC_LEN);
    std::vector<std::int32_t>& entries = entries_of(&f);
    if (static_cast<std::size_t>(R) >= entries.size())
      entries.resize(std::max<std::size_t>(static_cast<std::size_t>(R) + 1, 2 * entries.size()));
    std::int32_t& entry = entries[static_cast<std::size_t>(R)];
    if (entry == 0) {
      std::uint8_t* place = room_for(len);
      records_.push_back(StagedRecord{&f, R, {place, len}});
      places_.push_back(place);
      entry = static_cast<std::int32_t>(records_.size());
    }
    std::memcpy(places_[static_cast<std::size_t>(entry - 1)], bytes, len);
  }
  const std::uint8_t* held(const DATA_FILE& f, std::int16_t R) const override {
    for (const Table& t : tables_)
      if (t.file == &f) {
        const auto r = static_cast<std::size_t>(R);
        return r < t.entries.size() && t.entries[r] != 0
                   ? places_[static_cast<std::size_t>(t.entries[r] - 1)]
                   : nullptr;
      }
    return nullptr;
  }
  bool empty() const override { return records_.empty(); }

  // What is held, in order of the first writes; valid until clear.
  const std::vector<StagedRecord>& records() const { return records_; }
  void clear() {
    for (const StagedRecord& s : records_) entries_of(s.file)[static_cast<std::size_t>(s.R)] = 0;
    records_.clear();
    places_.clear();
    // A large change (an import's batch) gives back what it took beyond a
    // few blocks.
    if (blocks_.size() > kKeptBlocks) blocks_.resize(kKeptBlocks);
    block_ = 0;
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  static constexpr std::size_t kKeptBlocks = 4;

  // Where record R of a file has its entry: 1 + its place in records_, 0
  // when none; by record number.
  struct Table {
    const DATA_FILE* file = nullptr;
    std::vector<std::int32_t> entries;
  };

  std::vector<std::int32_t>& entries_of(const DATA_FILE* f) {
    for (Table& t : tables_)
      if (t.file == f) return t.entries;
    tables_.push_back(Table{f, {}});
    return tables_.back().entries;
  }

  // len bytes (a record: at most kMaxRecLen) behind those of the records
  // held before it.
  std::uint8_t* room_for(std::size_t len) {
    if (used_ + len > kBlockBytes) {
      ++block_;
      used_ = 0;
    }
    if (block_ == blocks_.size()) blocks_.push_back(std::make_unique<std::uint8_t[]>(kBlockBytes));
    std::uint8_t* place = blocks_[block_].get() + used_;
    used_ += len;
    return place;
  }

  std::vector<StagedRecord> records_;
  std::vector<std::uint8_t*> places_;  // records_[i]'s bytes, to be written
  std::vector<Table> tables_;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::size_t block_ = 0;  // the block being filled
  std::size_t used_ = 0;   // its bytes in use
};

struct Sharing {
  bool joined = false;
  bool writable = false;
  std::uint64_t counter = 0;  // the change counter as this desk last saw it
  // REAL.LCK's state as this desk last read or wrote it: found the same
  // under a lock, nothing else is read (seen_valid false: read everything).
  set_lock::STATE seen;
  bool seen_valid = false;
  // Raised each time this desk learns of a change to the set (its own
  // commit, or another desk's found under a lock): what SetMark holds.
  std::uint64_t view = 0;
  int DEPTH = 0;  // nested operations
  bool exclusive = false;
  int change_depth = 0;        // nested changes
  bool change_failed = false;  // a nested change rolled back: the outer one cannot commit
  std::function<bool(int)> waiter;
  std::string stale_log;  // a log of other files found on joining: where it is kept
};

// The three files of the set, as join_set was given them (in the log's
// frame order), and the open change.
struct Room {
  DATA_FILE* data = nullptr;
  INDEX_FILE* code = nullptr;
  INDEX_FILE* second = nullptr;
  // The descriptors as they were at begin_change, for a rollback.
  DATA_FILE saved_data;
  INDEX_FILE saved_code, saved_second;
  ChangeWrites writes;
  // The files could not be written to the disk even a second time: no more
  // changes, no checkpoint, and the log stays for the next opener. Kept
  // across closing and opening again until the program starts afresh.
  bool stopped = false;
  files::Fault stop_reason = files::Fault::kNone;
};

Sharing sharing;
Room room;

bool default_waiter(int waited_ms) { return waited_ms < kDefaultWaitMs; }

platform::StateReset reset_transaction("storage.transaction", [] {
  hand_writes_to(nullptr);
  room.writes.clear();
  room = Room{};
  sharing = Sharing{};
  sharing.waiter = default_waiter;
});

// The set stops taking changes, for this reason (the first one given).
void stop(files::Fault why) {
  if (room.stopped) return;
  room.stopped = true;
  room.stop_reason = why == files::Fault::kNone ? files::Fault::kIoError : why;
}

// by_header: the record counts from the headers (every commit writes them),
// not the file sizes, which a desk that died inside a change may have grown.
void reload_all(bool by_header) {
  reload_file(*room.data, by_header);
  reload_index(*room.code, by_header);
  reload_index(*room.second, by_header);
}

// Syncs the three files and ends the log's round (change_log.h, CHECKPOINT).
// One that fails stops the set: the files lag the log for good.
bool checkpoint() {
  if (room.stopped) return false;
  if (change_log::checkpoint() == change_log::RESULT::kDone) return true;
  stop(change_log::failure());
  return false;
}

// Writes the lock file's state and remembers it as seen.
void write_state(const set_lock::STATE& state) {
  set_lock::write(state);
  sharing.seen = state;
  sharing.seen_valid = true;
  ++sharing.view;
}

// A committed change that a dead desk may not have written in place.
bool dead_tail(const set_lock::STATE& state) {
  return change_log::frame_at(state.log_end, state.counter + 1);
}

// Replays what a desk that died inside a commit left behind the applied
// frames; the exclusive lock is held.
ACCESS replay_tail(set_lock::STATE& state) {
  int frames = 0;
  std::uint64_t last = 0;
  if (change_log::replay(false, state.log_end, frames, last) != change_log::RESULT::kDone)
    return ACCESS::kFailed;
  state.counter = std::max(state.counter, last);
  state.log_end = change_log::log_end();
  state.committing = false;
  write_state(state);
  sharing.counter = state.counter;
  return ACCESS::kHeld;
}

// A set stopped at another desk (set_lock.h): the files may lack pages that
// desk lost, and only the log holds them, so this desk stops too.
ACCESS stopped_elsewhere() {
  stop(files::Fault::kIoError);
  return ACCESS::kStopped;
}

// With the operation lock held exclusively, after this desk stopped the set:
// the mark every desk sees in the lock file, the rest of its state kept (a
// change this desk committed but could not write in place stays behind the
// applied frames, for the next opener).
void mark_stopped() {
  set_lock::STATE state;
  if (set_lock::read(state) != 0) return;
  state.stopped = true;
  set_lock::write(state);
}

// With the operation lock just taken: the state of the set as the other
// desks left it. When REAL.LCK holds what this desk last saw, no desk has
// committed since, nor died inside a commit (every commit marks its start
// there first), so the cached pages, sizes and the log's end all stand.
ACCESS catch_up(bool change) {
  set_lock::STATE state;
  if (set_lock::read(state) != 0) return ACCESS::kFailed;
  if (state.stopped) return stopped_elsewhere();
  if (sharing.seen_valid && state == sharing.seen) return ACCESS::kHeld;
  // Another desk changed the log: its round, salt and length are read anew.
  change_log::forget_round();
  if (dead_tail(state)) {
    if (!sharing.writable) return ACCESS::kNeedsRecovery;
    if (!change) {
      set_lock::release();
      if (set_lock::take(true, sharing.waiter) != 0) return ACCESS::kGaveUp;
      if (set_lock::read(state) != 0) return ACCESS::kFailed;
    }
    if (dead_tail(state)) {
      ACCESS a = replay_tail(state);
      if (a != ACCESS::kHeld) return a;
    }
    if (!change) set_lock::share();
  }
  // The committed records the files lag, from the frames of the log (they
  // serve the reads below, the headers among them).
  if (change_log::catch_up(state.log_end) != 0) return ACCESS::kFailed;
  if (state.counter != sharing.counter) {
    reload_all(true);
    sharing.counter = state.counter;
  }
  change_log::set_log_end(state.log_end);
  sharing.seen = state;
  sharing.seen_valid = true;
  ++sharing.view;
  return ACCESS::kHeld;
}

// The change from begin_change on: the descriptors saved, and every write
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
    forget_cached(*f);
  room.code->DEPTH = 0;
  room.second->DEPTH = 0;
}

// Everything the change wrote, the indexes' changed pages and the headers
// whose words changed included, as the held writes hold it; the files'
// writes go straight to them again. Valid until the next change opens or
// this one is dropped.
const std::vector<StagedRecord>& gather_change() {
  flush_pages(*room.code);
  flush_pages(*room.second);
  // A header goes into the change only when its words changed: the file
  // holds the words as they were at begin_change.
  DATA_FILE* now[change_log::kSetFiles] = {room.data, room.code, room.second};
  const DATA_FILE* was[change_log::kSetFiles] = {&room.saved_data, &room.saved_code,
                                                 &room.saved_second};
  for (int n = 0; n < change_log::kSetFiles; ++n) {
    DATA_FILE& f = *now[n];
    if (f.FIRST_FREE != was[n]->FIRST_FREE || f.FREE_COUNT != was[n]->FREE_COUNT ||
        f.HEADER_ROOT != was[n]->HEADER_ROOT || f.RECORD_COUNT != was[n]->HEADER_RECORDS)
      write_header(f);
  }
  hand_writes_to(nullptr);
  return room.writes.records();
}

// Commits the open change as frame `sequence` (change_log.h, COMMIT); on
// failure it is dropped. NONE when committed; otherwise why not. A log that
// passes checkpoint_bytes checkpoints.
files::Fault commit_change(std::uint64_t sequence) {
  if (room.stopped) {
    drop_change();
    return files::Fault::kIoError;
  }
  const std::vector<StagedRecord>& change = gather_change();
  // The records each file held at begin_change: those behind them are new.
  const std::int16_t before[change_log::kSetFiles] = {
      room.saved_data.RECORD_COUNT, room.saved_code.RECORD_COUNT, room.saved_second.RECORD_COUNT};
  files::Fault lagging = files::Fault::kNone;
  const change_log::RESULT result = change_log::commit(sequence, before, change, lagging);
  if (result != change_log::RESULT::kDone) {
    drop_change();
    if (lagging != files::Fault::kNone) stop(lagging);
    const files::Fault why = change_log::failure();
    return why == files::Fault::kNone ? files::Fault::kIoError : why;
  }
  // Committed: when its images could not be written in place the change is
  // still kept by the log, but the files lag it where this desk reads them,
  // so nothing more is changed and the next opener replays the log.
  if (lagging != files::Fault::kNone) {
    stop(lagging);
    return files::Fault::kNone;
  }
  // A checkpoint that fails stops the set; the change stands.
  if (change_log::log_end() >= change_log::checkpoint_bytes) checkpoint();
  return files::Fault::kNone;
}

}  // namespace

void set_lock_waiter(std::function<bool(int waited_ms)> waiter) {
  sharing.waiter = waiter ? std::move(waiter) : default_waiter;
}

const std::function<bool(int)>& lock_waiter() { return sharing.waiter; }

bool set_writable() { return sharing.writable; }

const std::string& stale_log() { return sharing.stale_log; }

bool set_stopped() { return room.stopped; }
files::Fault set_stop_reason() { return room.stop_reason; }

ACCESS join_set(const std::string& prefix, bool writable, DATA_FILE& data, INDEX_FILE& code,
                INDEX_FILE& second, int& replayed) {
  replayed = 0;
  room.data = &data;
  room.code = &code;
  room.second = &second;
  sharing.stale_log.clear();
  sharing.writable = writable;
  sharing.DEPTH = 0;
  sharing.change_depth = 0;
  sharing.seen_valid = false;
  if (set_lock::open(prefix + "REAL.LCK", writable) != 0) return ACCESS::kFailed;
  int st = set_lock::take(writable, sharing.waiter);
  if (st == 1) return ACCESS::kGaveUp;
  if (st != 0) return ACCESS::kFailed;
  bool alone = false;
  auto leave = [&](ACCESS a) {
    set_lock::leave();
    set_lock::release();
    return a;
  };
  // The log is opened under the lock: the last desk to leave removes it
  // under the lock too, so every desk open at once has the same log.
  if (change_log::open_log(prefix + "REAL.LOG", writable, data, code, second) != 0)
    return leave(ACCESS::kFailed);
  if (set_lock::join(alone) != 0) return leave(ACCESS::kFailed);
  set_lock::STATE state;
  if (set_lock::read(state) != 0) return leave(ACCESS::kFailed);
  // Stopped at a desk that is still open; a desk alone finds a mark left by
  // a crash and recovers from the log below.
  if (state.stopped && !alone) return leave(stopped_elsewhere());
  state.stopped = false;
  const std::int64_t log_size = change_log::log_size();
  if (!writable) {
    // A reader cannot replay. With no other desk open, committed frames in
    // the log mean the files may lack them (a crash, perhaps of the machine:
    // the lock file, never synced, proves nothing then); with desks open, a
    // dead desk's committed change does. Either needs a desk that can write
    // — unless the log was left by other files, which are then read as
    // they are.
    if (log_size > 0 && ((alone && change_log::has_frames()) || dead_tail(state))) {
      if (change_log::belongs()) return leave(ACCESS::kNeedsRecovery);
      sharing.stale_log = change_log::log_name();
      change_log::close_log(false);
    }
  } else if (alone) {
    // No desk is open: whatever the log holds was left by a crash, perhaps of
    // the machine, so the whole log is replayed and the files synced (a
    // checkpoint); a log of other files (a backup restored over the folder)
    // is moved aside.
    if (log_size > 0 && !change_log::belongs()) {
      if (change_log::set_aside(sharing.stale_log) != 0) return leave(ACCESS::kFailed);
    } else if (log_size > 0) {
      std::uint64_t last = 0;
      if (change_log::replay(true, 0, replayed, last) != change_log::RESULT::kDone || !checkpoint())
        return leave(ACCESS::kFailed);
      state.counter = std::max(state.counter, last) + 1;
    }
    state.log_end = 0;
    state.committing = false;
    if (set_lock::write(state) != 0) return leave(ACCESS::kFailed);
    set_lock::share_presence();
  } else if (dead_tail(state) && !change_log::belongs()) {
    // Only desks that read are open, and they left a log of other files
    // alone: it goes aside here as it would have for a desk alone.
    if (change_log::set_aside(sharing.stale_log) != 0) return leave(ACCESS::kFailed);
  } else if (dead_tail(state)) {
    int before = static_cast<int>(state.counter);
    if (replay_tail(state) != ACCESS::kHeld) return leave(ACCESS::kFailed);
    replayed = static_cast<int>(state.counter) - before;
  }
  // Desks open beside this one may have committed changes that the files
  // lag: this desk reads them from the log too.
  if (change_log::catch_up(state.log_end) != 0) return leave(ACCESS::kFailed);
  reload_all(writable && !alone);
  walk_free_list(data);
  walk_free_list(code);
  walk_free_list(second);
  sharing.counter = state.counter;
  change_log::set_log_end(state.log_end);
  sharing.seen = state;
  sharing.seen_valid = true;
  sharing.joined = true;
  set_lock::release();
  return ACCESS::kHeld;
}

void leave_set() {
  if (!sharing.joined) {
    change_log::close_log(false);
    set_lock::close();
    return;
  }
  while (sharing.change_depth > 0) rollback_change();
  while (sharing.DEPTH > 0) exit_set();
  bool last = false;
  if (sharing.writable && set_lock::take(true, [](int waited) { return waited < 60000; }) == 0) {
    // The last desk leaves the files as a clean close does: first up to date
    // with the other desks' changes (and a dead desk's committed one), then
    // cut to their record counts (a desk that died inside a change may have
    // grown them), synced, and the log goes.
    if (!room.stopped) {
      const bool alone = set_lock::last_desk();
      const bool current = catch_up(true) == ACCESS::kHeld;
      last = alone && current && change_log::cut_to_counts() == 0 && checkpoint();
      if (last) {
        change_log::close_log(true);
        set_lock::empty();
      } else if (!alone && current && !room.stopped && change_log::has_frames() && checkpoint() &&
                 change_log::new_round() == change_log::RESULT::kDone) {
        // Desks stay that may only read: what this desk wrote is synced and
        // the log starts over, so a reader opening after them all finds no
        // frame that only a departed desk could vouch for.
        write_state(set_lock::STATE{sharing.counter, change_log::log_end()});
      }
    }
    // A set that stopped, here or at another desk, before or in that
    // checkpoint, may lag its log: the log stays and nothing is cut or
    // synced. The last desk empties the lock file, so that the next opener
    // recovers as after a crash; one that leaves others open leaves them
    // the mark.
    if (room.stopped) {
      if (set_lock::last_desk())
        set_lock::empty();
      else
        mark_stopped();
    }
  }
  if (!last) change_log::close_log(false);
  set_lock::close();
  sharing.joined = false;
}

ACCESS enter_set(bool change) {
  if (!sharing.joined) return ACCESS::kHeld;  // a set outside the sharing (tests of one file)
  if (sharing.DEPTH > 0) {
    ++sharing.DEPTH;
    return ACCESS::kHeld;
  }
  // What this desk would read of a stopped set may lag what it committed.
  if (room.stopped) return ACCESS::kStopped;
  if (change && !sharing.writable) return ACCESS::kFailed;
  int st = set_lock::take(change, sharing.waiter);
  if (st == 1) return ACCESS::kGaveUp;
  if (st != 0) return ACCESS::kFailed;
  ACCESS a = catch_up(change);
  if (a != ACCESS::kHeld) {
    set_lock::release();
    return a;
  }
  sharing.DEPTH = 1;
  sharing.exclusive = change;
  return ACCESS::kHeld;
}

void exit_set() {
  if (sharing.DEPTH == 0) return;
  if (--sharing.DEPTH == 0) set_lock::release();
}

ACCESS begin_change() {
  if (sharing.change_depth > 0) {
    ++sharing.change_depth;
    return ACCESS::kHeld;
  }
  ACCESS a = enter_set(true);
  if (a != ACCESS::kHeld) return a;
  sharing.change_depth = 1;
  sharing.change_failed = false;
  open_change();
  return ACCESS::kHeld;
}

bool in_set_change() { return sharing.change_depth > 0; }

files::Fault commit_change() {
  if (sharing.change_depth == 0) return files::Fault::kNone;
  if (--sharing.change_depth > 0) return files::Fault::kNone;
  if (sharing.change_failed) {
    drop_change();
    exit_set();
    return files::Fault::kIoError;
  }
  const std::uint64_t sequence = sharing.counter + 1;
  // The commit's start is marked first: a desk that dies from here on
  // leaves the mark, and the next desk to take a lock looks for its frame.
  const set_lock::STATE before{sharing.counter, change_log::log_end()};
  set_lock::STATE committing = before;
  committing.committing = true;
  if (!room.stopped) set_lock::write(committing);
  const files::Fault why = commit_change(sequence);
  if (why == files::Fault::kNone) {
    sharing.counter = sequence;
    ++sharing.view;
    // A desk that stopped with this change leaves it to the other desks as
    // a dead desk's: the mark stays, and they find its frame behind the
    // applied ones and write it in place again from the log, rather than
    // read files that lag it.
    if (!room.stopped) write_state(set_lock::STATE{sequence, change_log::log_end()});
  } else {
    // Nothing of the change counts; a desk that stopped leaves the mark.
    if (!room.stopped) write_state(before);
  }
  // Stopped by this change (its commit, writing it in place, or the
  // checkpoint it made): every desk is told before the lock goes.
  if (room.stopped) mark_stopped();
  exit_set();
  return why;
}

void rollback_change() {
  if (sharing.change_depth == 0) return;
  if (--sharing.change_depth > 0) {
    sharing.change_failed = true;
    return;
  }
  drop_change();
  exit_set();
}

void leave_unchanged() {
  if (sharing.change_depth > 1)
    --sharing.change_depth;
  else
    rollback_change();
}

SetMark mark_set() { return SetMark{sharing.view}; }

bool set_known_changed_since(const SetMark& mark) { return mark.view != sharing.view; }

bool set_changed_since(const SetMark& mark) {
  if (set_known_changed_since(mark)) return true;
  // Outside the sharing, or in a folder shared without locks (where no desk
  // can change the set), only this desk's own commits change it.
  if (!sharing.joined || !set_lock::locking()) return false;
  if (!sharing.seen_valid) return true;
  // The lock file's state read without the lock: a commit marks its start
  // there before it writes anything, so a state found as this desk last saw
  // it means no desk has changed the set since. A read that meets a commit
  // halfway finds a state unlike the one seen, which only costs a read again.
  set_lock::STATE state;
  if (set_lock::read(state) != 0) return true;
  return !(state == sharing.seen);
}

SetRead::SetRead() {
  ACCESS a = enter_set(false);
  if (a != ACCESS::kHeld) throw SetUnavailable{a};
}

SetRead::~SetRead() { exit_set(); }

ACCESS FolderHold::take(const std::string& prefix) {
  release();
  if (set_lock::open(prefix + "REAL.LCK", true) != 0) return ACCESS::kFailed;
  held_ = true;
  return set_lock::take(true, sharing.waiter) == 0 ? ACCESS::kHeld : ACCESS::kGaveUp;
}

bool FolderHold::last_desk() { return set_lock::last_desk(); }

void FolderHold::empty_lock_file() { set_lock::empty(); }

int FolderHold::complete_into_data(const std::string& log_name, DATA_FILE& data,
                                   const int rec_len[3], int& frames, std::string& kept_as) {
  return change_log::complete_into_data(log_name, data, rec_len, frames, kept_as);
}

void FolderHold::release() {
  if (!held_) return;
  held_ = false;
  set_lock::close();
}

}  // namespace storage
