// The lock file REAL.LCK (see set_lock.h).
#include "engine/set_lock.h"

#include "base/byte_coding.h"
#include "platform/backend.h"
#include "platform/files.h"

namespace storage::set_lock {
namespace {

files::File lock_file;
bool writable_open = false;
files::LockKind held = files::LockKind::NONE;

platform::StateReset reset_set_lock("storage.set_lock", [] { CLOSE(); });

}  // namespace

int OPEN(const std::string& name, bool writable) {
  CLOSE();
  writable_open = writable;
  if (writable) return files::open_or_create(lock_file, name);
  if (!files::exists(name)) return 0;
  return files::open_read(lock_file, name);
}

void CLOSE() {
  if (lock_file.fd >= 0) files::close(lock_file);  // the system lets go of every lock
  lock_file = files::File{};
  held = files::LockKind::NONE;
}

bool LOCKING() { return lock_file.fd >= 0; }

int TAKE(bool exclusive, const std::function<bool(int)>& keep_waiting) {
  if (!LOCKING()) return 0;
  const auto kind = exclusive ? files::LockKind::EXCLUSIVE : files::LockKind::SHARED;
  int st = files::wait_lock(lock_file, OPERATION_BYTE, 1, kind, keep_waiting);
  if (st == 0) held = kind;
  return st;
}

void RELEASE() {
  if (!LOCKING() || held == files::LockKind::NONE) return;
  files::try_lock(lock_file, OPERATION_BYTE, 1, files::LockKind::NONE);
  held = files::LockKind::NONE;
}

void SHARE() {
  if (!LOCKING() || held != files::LockKind::EXCLUSIVE) return;
  files::try_lock(lock_file, OPERATION_BYTE, 1, files::LockKind::SHARED);
  held = files::LockKind::SHARED;
}

int JOIN(bool& alone) {
  alone = true;
  if (!LOCKING()) return 0;
  if (!writable_open) {
    // A desk that can only read cannot hold presence exclusively: it asks
    // whether another desk holds it at all, then shares it.
    bool others = false;
    if (int st = files::probe_lock(lock_file, PRESENCE_BYTE, 1, files::LockKind::EXCLUSIVE, others);
        st != 0)
      return st;
    alone = !others;
    return files::wait_lock(lock_file, PRESENCE_BYTE, 1, files::LockKind::SHARED,
                            [](int waited) { return waited < 5000; });
  }
  if (files::try_lock(lock_file, PRESENCE_BYTE, 1, files::LockKind::EXCLUSIVE) == 0) return 0;
  alone = false;
  // Only a desk inside its own opening or closing holds presence
  // exclusively, and that needs the operation lock this desk holds.
  return files::wait_lock(lock_file, PRESENCE_BYTE, 1, files::LockKind::SHARED,
                          [](int waited) { return waited < 5000; });
}

void SHARE_PRESENCE() {
  if (LOCKING()) files::try_lock(lock_file, PRESENCE_BYTE, 1, files::LockKind::SHARED);
}

bool LAST_DESK() {
  if (!LOCKING()) return true;
  return files::try_lock(lock_file, PRESENCE_BYTE, 1, files::LockKind::EXCLUSIVE) == 0;
}

void LEAVE() {
  if (LOCKING()) files::try_lock(lock_file, PRESENCE_BYTE, 1, files::LockKind::NONE);
}

bool operator==(const STATE& a, const STATE& b) {
  return a.COUNTER == b.COUNTER && a.LOG_END == b.LOG_END && a.COMMITTING == b.COMMITTING &&
         a.STOPPED == b.STOPPED;
}

int READ(STATE& out) {
  out = STATE{};
  if (!LOCKING()) return 0;
  std::uint8_t bytes[STATE_SIZE] = {};
  std::size_t got = 0;
  int st = files::read_at(lock_file, 0, bytes, sizeof bytes, got);
  if (st != 0 && st != files::READ_PAST_END) return st;
  if (got < 16) return 0;  // an empty lock file
  out.COUNTER = base::coding::get_uint64(bytes);
  const std::uint64_t end = base::coding::get_uint64(bytes + 8);
  out.COMMITTING = (end & COMMITTING_BIT) != 0;
  out.LOG_END = static_cast<std::int64_t>(end & ~COMMITTING_BIT);
  out.STOPPED = got >= STATE_SIZE && base::coding::get_uint64(bytes + 16) == 1;
  return 0;
}

int WRITE(const STATE& state) {
  if (!LOCKING() || !writable_open) return 0;
  std::uint8_t bytes[STATE_SIZE];
  base::coding::put_uint64(bytes, state.COUNTER);
  base::coding::put_uint64(bytes + 8, static_cast<std::uint64_t>(state.LOG_END) |
                                          (state.COMMITTING ? COMMITTING_BIT : 0));
  base::coding::put_uint64(bytes + 16, state.STOPPED ? 1 : 0);
  return files::write_at(lock_file, 0, bytes, sizeof bytes);
}

int EMPTY() {
  if (!LOCKING() || !writable_open) return 0;
  return files::truncate(lock_file, 0);
}

}  // namespace storage::set_lock
