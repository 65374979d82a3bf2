// The lock file REAL.LCK (see set_lock.h).
#include "engine/set_lock.h"

#include <cstring>

#include "base/byte_coding.h"
#include "platform/backend.h"
#include "platform/files.h"

namespace storage::set_lock {
namespace {

files::File lock_file;
bool writable_open = false;
files::LockKind held = files::LockKind::kNone;
// The state's bytes seen in place, while this desk has presence and the
// system maps files: reads and writes of the state are then loads and
// stores, no call. nullptr: read_at and write_at.
std::uint8_t* state_view = nullptr;
bool view_writable = false;

void drop_view() {
  if (state_view != nullptr) files::unmap(state_view, kStateSize);
  state_view = nullptr;
  view_writable = false;
}

// With presence just taken: no desk empties the lock file while this one
// has presence (only the last desk does), so its first kStateSize bytes stay
// in the file until this desk leaves. A file shorter than that is given its
// missing bytes as zeros first, which read as they did absent.
void make_view() {
  drop_view();
  std::int64_t bytes = 0;
  if (files::size(lock_file, bytes) != 0) return;
  if (bytes < kStateSize && writable_open) {
    const std::uint8_t zeros[kStateSize] = {};
    if (files::write_at(lock_file, bytes, zeros, static_cast<std::size_t>(kStateSize - bytes)) != 0)
      return;
    bytes = kStateSize;
  }
  if (bytes < kStateSize) return;
  if (writable_open) {
    std::uint8_t* view = nullptr;
    if (files::map_shared(lock_file, kStateSize, view) == 0) {
      state_view = view;
      view_writable = true;
    }
  } else {
    const std::uint8_t* view = nullptr;
    if (files::map_read(lock_file, kStateSize, view) == 0)
      state_view = const_cast<std::uint8_t*>(view);
  }
}

platform::StateReset reset_set_lock("storage.set_lock", [] { close(); });

}  // namespace

int open(const std::string& name, bool writable) {
  close();
  writable_open = writable;
  if (writable) return files::open_or_create(lock_file, name);
  if (!files::exists(name)) return 0;
  return files::open_read(lock_file, name);
}

void close() {
  drop_view();
  if (lock_file.fd >= 0) files::close(lock_file);  // the system lets go of every lock
  lock_file = files::File{};
  held = files::LockKind::kNone;
}

bool locking() { return lock_file.fd >= 0; }

int take(bool exclusive, const std::function<bool(int)>& keep_waiting) {
  if (!locking()) return 0;
  const auto kind = exclusive ? files::LockKind::kExclusive : files::LockKind::kShared;
  int st = files::wait_lock(lock_file, kOperationByte, 1, kind, keep_waiting);
  if (st == 0) held = kind;
  return st;
}

void release() {
  if (!locking() || held == files::LockKind::kNone) return;
  files::try_lock(lock_file, kOperationByte, 1, files::LockKind::kNone);
  held = files::LockKind::kNone;
}

void share() {
  if (!locking() || held != files::LockKind::kExclusive) return;
  files::try_lock(lock_file, kOperationByte, 1, files::LockKind::kShared);
  held = files::LockKind::kShared;
}

int join(bool& alone) {
  alone = true;
  if (!locking()) return 0;
  if (!writable_open) {
    // A desk that can only read cannot hold presence exclusively: it asks
    // whether another desk holds it at all, then shares it.
    bool others = false;
    if (int st =
            files::probe_lock(lock_file, kPresenceByte, 1, files::LockKind::kExclusive, others);
        st != 0)
      return st;
    alone = !others;
    const int st = files::wait_lock(lock_file, kPresenceByte, 1, files::LockKind::kShared,
                                    [](int waited) { return waited < 5000; });
    if (st == 0) make_view();
    return st;
  }
  if (files::try_lock(lock_file, kPresenceByte, 1, files::LockKind::kExclusive) == 0) {
    make_view();
    return 0;
  }
  alone = false;
  // Only a desk inside its own opening or closing holds presence
  // exclusively, and that needs the operation lock this desk holds.
  const int st = files::wait_lock(lock_file, kPresenceByte, 1, files::LockKind::kShared,
                                  [](int waited) { return waited < 5000; });
  if (st == 0) make_view();
  return st;
}

void share_presence() {
  if (locking()) files::try_lock(lock_file, kPresenceByte, 1, files::LockKind::kShared);
}

bool last_desk() {
  if (!locking()) return true;
  return files::try_lock(lock_file, kPresenceByte, 1, files::LockKind::kExclusive) == 0;
}

void leave() {
  drop_view();
  if (locking()) files::try_lock(lock_file, kPresenceByte, 1, files::LockKind::kNone);
}

bool operator==(const STATE& a, const STATE& b) {
  return a.counter == b.counter && a.log_end == b.log_end && a.committing == b.committing &&
         a.stopped == b.stopped;
}

int read(STATE& out) {
  out = STATE{};
  if (!locking()) return 0;
  std::uint8_t bytes[kStateSize] = {};
  std::size_t got = kStateSize;
  if (state_view != nullptr) {
    std::memcpy(bytes, state_view, kStateSize);
  } else if (int st = files::read_at(lock_file, 0, bytes, sizeof bytes, got);
             st != 0 && st != files::kReadPastEnd) {
    return st;
  }
  if (got < 16) return 0;  // an empty lock file
  out.counter = base::coding::get_uint64(bytes);
  const std::uint64_t end = base::coding::get_uint64(bytes + 8);
  out.committing = (end & kCommittingBit) != 0;
  out.log_end = static_cast<std::int64_t>(end & ~kCommittingBit);
  out.stopped = got >= kStateSize && base::coding::get_uint64(bytes + 16) == 1;
  return 0;
}

int write(const STATE& state) {
  if (!locking() || !writable_open) return 0;
  std::uint8_t bytes[kStateSize];
  base::coding::put_uint64(bytes, state.counter);
  base::coding::put_uint64(bytes + 8, static_cast<std::uint64_t>(state.log_end) |
                                          (state.committing ? kCommittingBit : 0));
  base::coding::put_uint64(bytes + 16, state.stopped ? 1 : 0);
  if (view_writable) {
    std::memcpy(state_view, bytes, sizeof bytes);
    return 0;
  }
  return files::write_at(lock_file, 0, bytes, sizeof bytes);
}

int empty() {
  if (!locking() || !writable_open) return 0;
  drop_view();
  return files::truncate(lock_file, 0);
}

}  // namespace storage::set_lock
