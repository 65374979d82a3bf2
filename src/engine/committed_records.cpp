// The committed records not yet written in place (see committed_records.h).
#include "engine/committed_records.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "engine/keyed_files.h"
#include "platform/backend.h"

namespace storage::committed {
namespace {

// Keeps whole-record images in memory, grouped per file in `held`, and answers reads and length
// questions from them. Writers go through make_held, which adds a file's entry on first use. Most
// lookups match an entry by the address of its DATA_FILE, while lay_over and bytes_as_committed
// receive a separately opened File and match by name through file_named. That name lookup is
// remembered, so the remembered answer has to be dropped whenever an entry is added or all are
// cleared.
struct Held {
  // Not owned, and compared by address, so the DATA_FILE must stay in place until clear() drops
  // the entry.
  const DATA_FILE* file = nullptr;
  std::map<int, std::vector<std::uint8_t>> records;
};

// One entry per file that holds committed records; at most the set's three.
std::vector<Held> held;
// The name a whole-file reader last asked lay_over about, and the file of
// the set it names (nullptr: none), so that a reader of many blocks resolves
// its name once.
std::string asked_name;
const DATA_FILE* asked_file = nullptr;

platform::StateReset reset_committed("storage.committed_records", [] {
  held.clear();
  asked_name.clear();
  asked_file = nullptr;
});

// The file of the set that `name` names, or nullptr.
const DATA_FILE* file_named(const std::string& name) {
  if (name == asked_name) return asked_file;
  asked_name = name;
  asked_file = nullptr;
  for (const Held& h : held)
    if (files::same_file_name(h.file->file.name, name)) asked_file = h.file;
  return asked_file;
}

Held* held_for(const DATA_FILE& f) {
  for (Held& h : held)
    if (h.file == &f) return &h;
  return nullptr;
}

Held& make_held(const DATA_FILE& f) {
  if (Held* h = held_for(f)) return *h;
  held.push_back(Held{&f, {}});
  // A name that matched nothing before this entry existed may match it now, so the remembered
  // answer must go.
  asked_name.clear();
  asked_file = nullptr;
  return held.back();
}

}  // namespace

// The pointer leads into the held bytes themselves; it must not be used after that record is put
// again, forgotten or cleared.
const std::uint8_t* find(const DATA_FILE& f, int R) {
  if (held.empty()) return nullptr;
  const Held* h = held_for(f);
  if (h == nullptr) return nullptr;
  auto it = h->records.find(R);
  return it == h->records.end() ? nullptr : it->second.data();
}

int next_at_or_after(const DATA_FILE& f, int R) {
  const Held* h = held.empty() ? nullptr : held_for(f);
  if (h == nullptr) return kMaxRecords + 1;
  auto it = h->records.lower_bound(R);
  return it == h->records.end() ? kMaxRecords + 1 : it->first;
}

bool empty() {
  // forget leaves a file's entry in place even without records, so the maps decide here, not
  // held.empty().
  for (const Held& h : held)
    if (!h.records.empty()) return false;
  return true;
}

void put(const DATA_FILE& f, int R, const std::uint8_t* bytes, std::size_t n) {
  make_held(f).records[R].assign(bytes, bytes + n);
}

void put_part(const DATA_FILE& f, int R, int offset, const std::uint8_t* bytes, std::size_t n,
              const std::uint8_t* base, std::size_t rec_len) {
  std::vector<std::uint8_t>& rec = make_held(f).records[R];
  // Only the first part starts from base; a later part is copied over the held bytes, so earlier
  // parts survive. offset + n must not exceed the record's length.
  if (rec.empty()) rec.assign(base, base + rec_len);
  std::memcpy(rec.data() + offset, bytes, n);
}

void forget(const DATA_FILE& f, int R) {
  if (Held* h = held.empty() ? nullptr : held_for(f)) h->records.erase(R);
}

void clear() {
  held.clear();
  asked_name.clear();
  asked_file = nullptr;
}

namespace {

// The highest record held for f + 1, 0 when none is.
std::int64_t held_end(const DATA_FILE& f) {
  const Held* h = held.empty() ? nullptr : held_for(f);
  return h == nullptr || h->records.empty() ? 0 : h->records.rbegin()->first + 1;
}

}  // namespace

std::int64_t records_as_committed(const DATA_FILE& f, std::int64_t file_bytes) {
  const std::int64_t len = std::max<std::int64_t>(f.REC_LEN, 1);
  // Rounds a part record up: 250 bytes at length 100 give (250 + 99) / 100 = 3 records. If record
  // 4 is held, held_end gives 5 and that wins.
  return std::max((std::max<std::int64_t>(file_bytes, 0) + len - 1) / len, held_end(f));
}

std::int64_t bytes_as_committed(const files::File& file, std::int64_t file_bytes) {
  if (held.empty()) return file_bytes;
  const DATA_FILE* named = file_named(file.name);
  if (named == nullptr) return file_bytes;
  return std::max(file_bytes, held_end(*named) * named->REC_LEN);
}

const std::map<int, std::vector<std::uint8_t>>* records_of(const DATA_FILE& f) {
  const Held* h = held_for(f);
  return h == nullptr ? nullptr : &h->records;
}

// visit may call forget, which keeps the entries, but must not add a file or call clear(), as
// either would change the vector being walked.
void for_each_file(const std::function<void(const DATA_FILE&)>& visit) {
  for (const Held& h : held)
    if (!h.records.empty()) visit(*h.file);
}

void lay_over(const files::File& file, std::int64_t offset, std::uint8_t* bytes, std::size_t n) {
  if (held.empty() || n == 0) return;
  const DATA_FILE* named = file_named(file.name);
  for (const Held& h : held) {
    if (h.records.empty() || h.file != named) continue;
    const std::int64_t len = h.file->REC_LEN;
    const std::int64_t end = offset + static_cast<std::int64_t>(n);
    for (auto it = h.records.lower_bound(static_cast<int>(offset / len));
         it != h.records.end() && it->first * len < end; ++it) {
      // Clips each record to the bytes read. With length 100, offset 150 and n 200, record 1 gives
      // its bytes 50 to 99 to the buffer's start, and record 3 gives its first 50 bytes to
      // position 150.
      const std::int64_t from = std::max<std::int64_t>(offset, it->first * len);
      const std::int64_t to = std::min<std::int64_t>(end, (it->first + 1) * len);
      if (from < to)
        std::memcpy(bytes + (from - offset), it->second.data() + (from - it->first * len),
                    static_cast<std::size_t>(to - from));
    }
  }
}

}  // namespace storage::committed
