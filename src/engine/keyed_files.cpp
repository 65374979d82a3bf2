// Keyed record files, index files and the shared page cache (layouts in
// keyed_files.h).
#include "engine/keyed_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "base/byte_coding.h"
#include "base/failure.h"
#include "engine/committed_records.h"
#include "platform/backend.h"

namespace storage {

bool OK = false;
std::int16_t IO_STATUS = 0;
bool io_aborted = false;
bool read_only_open = false;
std::uint8_t REC_BUFFER[kMaxRecLen];
CACHE PAGE_CACHE;

namespace {

// The read-ahead block (see keyed_files.h): records FIRST .. FIRST + COUNT - 1
// of OWNER as the file held them when the block was read, the last one
// zero-filled where the file ended. One block serves one file at a time.
struct ReadAhead {
  const DATA_FILE* OWNER = nullptr;  // nullptr: no block
  int first = 0;
  int count = 0;
  const DATA_FILE* last_file = nullptr;  // the file GET_REC read last
  int next = -1;                         // the record after the one read last from it
  std::vector<std::uint8_t> bytes;
};
ReadAhead read_ahead;

// The read-only maps (see keyed_files.h): one per open record file that has
// been read, of its first BYTES bytes as the file held them when mapped.
struct FileMap {
  const DATA_FILE* OWNER = nullptr;
  const std::uint8_t* view = nullptr;
  std::int64_t bytes = 0;
};
constexpr int kMappedFiles = 4;
FileMap maps[kMappedFiles];

void drop_map(const DATA_FILE& f) {
  for (FileMap& m : maps)
    if (m.OWNER == &f) {
      files::unmap(m.view, m.bytes);
      m = FileMap{};
    }
}

// Record R of f where it stands in f's map, mapping the file anew when it
// has grown past the map; nullptr when R is to be read otherwise: it lies
// outside the file as this desk knows it, not whole within the file (a
// record appended by a small change waits behind the file's end in the
// committed records, which serve it before the map is asked), or the file
// cannot be mapped. following receives how many records from R on the
// map holds, R included.
const std::uint8_t* mapped_record(DATA_FILE& f, int R, int* following = nullptr) {
  if (!file_open(f) || R < 0 || R >= f.RECORD_COUNT) return nullptr;
  const std::int64_t end = static_cast<std::int64_t>(R + 1) * f.REC_LEN;
  FileMap* m = nullptr;
  for (FileMap& e : maps)
    if (e.OWNER == &f) m = &e;
  auto at = [&]() {
    if (following != nullptr)
      *following =
          static_cast<int>(std::min<std::int64_t>(m->bytes / f.REC_LEN, f.RECORD_COUNT) - R);
    return m->view + (end - f.REC_LEN);
  };
  if (m != nullptr && end <= m->bytes) return at();
  // Mapped anew, to the file's whole records as they stand now.
  std::int64_t bytes = 0;
  if (files::size(f.file, bytes) != 0) return nullptr;
  bytes -= bytes % f.REC_LEN;
  if (bytes < end) return nullptr;
  if (m == nullptr) {
    for (FileMap& e : maps)
      if (e.OWNER == nullptr) m = &e;
    if (m == nullptr) return nullptr;
  } else {
    files::unmap(m->view, m->bytes);
    *m = FileMap{};
  }
  const std::uint8_t* view = nullptr;
  if (files::map_read(f.file, bytes, view) != 0) return nullptr;
  *m = FileMap{&f, view, bytes};
  return at();
}

// Where the writes go while a change is open (keyed_files.h); nullptr:
// straight to the files.
HeldWrites* held_writes = nullptr;

// The bytes the open change holds for record R of f, or those committed but
// not yet written in place (committed_records.h), or nullptr.
const std::uint8_t* held_record(const DATA_FILE& f, int R) {
  if (held_writes != nullptr)
    if (const std::uint8_t* held = held_writes->held(f, static_cast<std::int16_t>(R))) return held;
  return committed::find(f, R);
}

void drop_read_ahead(const DATA_FILE& f) {
  if (read_ahead.OWNER == &f) read_ahead.OWNER = nullptr;
  if (read_ahead.last_file == &f) read_ahead.last_file = nullptr;
}

// Record R of f in the block, reading a new block first when R follows the
// record read last from f; nullptr when R is to be read directly.
const std::uint8_t* read_ahead_record(DATA_FILE& f, int R) {
  if (!file_open(f)) return nullptr;
  ReadAhead& ra = read_ahead;
  bool sequential = ra.last_file == &f && ra.next == R;
  ra.last_file = &f;
  ra.next = R + 1;
  const auto len = static_cast<std::size_t>(f.REC_LEN);
  if (ra.OWNER != &f || R < ra.first || R >= ra.first + ra.count) {
    if (!sequential || R < 1) return nullptr;
    ra.OWNER = nullptr;
    std::size_t records = std::max<std::size_t>(1, kReadAheadBytes / len);
    ra.bytes.resize(records * len);
    std::size_t got = 0;
    if (files::read_at(f.file, static_cast<std::int64_t>(R) * f.REC_LEN, ra.bytes.data(),
                       ra.bytes.size(), got) != 0)
      return nullptr;  // the direct read reports it
    ra.OWNER = &f;
    ra.first = R;
    ra.count = static_cast<int>((got + len - 1) / len);
  }
  return ra.bytes.data() + static_cast<std::size_t>(R - ra.first) * len;
}

// The cache emptied and its memory given back, to hold `pages` pages from
// its next use.
void drop_cache(int pages) {
  std::free(PAGE_CACHE.slots);
  PAGE_CACHE = CACHE{};
  PAGE_CACHE.slot_count = pages;
}

// Where view_rec puts a record it reads directly.
std::uint8_t view_buffer[kMaxRecLen];

// The slots write_back_changed writes back, kept from call to call for its
// memory.
std::vector<int> written_back;

platform::StateReset reset_keyed_files("storage.keyed_files", [] {
  OK = false;
  IO_STATUS = 0;
  io_aborted = false;
  read_only_open = false;
  std::memset(REC_BUFFER, 0, sizeof REC_BUFFER);
  drop_cache(kCacheSlots);
  read_ahead = ReadAhead{};
  for (FileMap& m : maps) {
    files::unmap(m.view, m.bytes);
    m = FileMap{};
  }
  held_writes = nullptr;
  written_back.clear();
});

std::int64_t rec_offset(const DATA_FILE& f, int R) {
  return static_cast<std::int64_t>(R) * f.REC_LEN;
}

bool valid_link(const DATA_FILE& f, int link) {
  return link == -1 || (link >= 1 && link < f.RECORD_COUNT);
}
bool valid_page(const DATA_FILE& f, int page) { return page >= 0 && page < f.RECORD_COUNT; }

// The four header words, encoded at the start of rec.
void encode_header(const DATA_FILE& f, std::uint8_t* rec) {
  encode_file_header(FileHeader{f.FIRST_FREE, f.FREE_COUNT, f.HEADER_ROOT, f.HEADER_RECORDS}, rec);
}

// The whole header record: the four words, then zero.
void write_header_record(DATA_FILE& f) {
  std::memset(REC_BUFFER, 0, static_cast<std::size_t>(f.REC_LEN));
  encode_header(f, REC_BUFFER);
  PUT_REC(f, 0, REC_BUFFER);
}

// The header record, written whenever the free list changes, so the list in
// the file (or in the open change) always starts where the records say it
// does.
void write_header_words(DATA_FILE& f) {
  std::uint8_t rec[kMaxRecLen] = {};
  DATA_FILE copy = f;
  copy.HEADER_RECORDS = f.RECORD_COUNT;
  encode_header(copy, rec);
  PUT_REC(f, 0, rec);
}

std::int16_t read_link(DATA_FILE& f, int R) {
  std::uint8_t word[2];
  std::size_t got = 0;
  if (const std::uint8_t* held = held_record(f, R)) return base::coding::get_int16(held);
  IO_STATUS = static_cast<std::int16_t>(files::read_at(f.file, rec_offset(f, R), word, 2, got));
  IO_CHECK(f, R);
  return base::coding::get_int16(word);
}

// Walks the free list of a freshly opened file: every link inside the file,
// no record twice. FREE_COUNT is taken from the walk.
void verify_free_list(DATA_FILE& f) {
  if (!valid_link(f, f.FIRST_FREE))
    damaged(
        f, 0,
        "the free list starts at record " + std::to_string(f.FIRST_FREE) + ", outside the file");
  std::vector<bool> seen(static_cast<std::size_t>(f.RECORD_COUNT), false);
  int count = 0;
  for (int r = f.FIRST_FREE; r != -1;) {
    if (seen[static_cast<std::size_t>(r)]) damaged(f, r, "the free list comes back to this record");
    seen[static_cast<std::size_t>(r)] = true;
    ++count;
    int next = read_link(f, r);
    if (!valid_link(f, next))
      damaged(f, r,
              "the free list goes on to record " + std::to_string(next) + ", outside the file");
    r = next;
  }
  f.FREE_COUNT = static_cast<std::int16_t>(count);
}

void write_back(int s) {
  CacheSlot& slot = PAGE_CACHE.slots[s];
  if (slot.OWNER == nullptr || !slot.CHANGED) return;
  std::uint8_t rec[kWidePageBytes];
  PACK_PAGE(slot.data, slot.OWNER->KEY_LENGTH, rec);
  PUT_REC(*slot.OWNER, slot.PAGE_NO, rec);
  slot.CHANGED = false;
}

// Ends the program with the fatal error for an internal fault of the cache's
// use (see CACHE in keyed_files.h).
[[noreturn]] void cache_fault(const std::string& what,
                              const base::CodePlace& where = base::CodePlace::current()) {
  base::raise_fatal_failure(what, where);
}

// Slot s must hold no pin when its page leaves the cache.
void expect_unpinned(int s, const base::CodePlace& where = base::CodePlace::current()) {
  if (PAGE_CACHE.slots[s].pins > 0)
    cache_fault("a pinned page of the cache is dropped (page " +
                    std::to_string(PAGE_CACHE.slots[s].PAGE_NO) + ")",
                where);
}

// Slot s out of the list of use...
void unlink_slot(int s) {
  int* older = PAGE_CACHE.older.data();
  int* newer = PAGE_CACHE.newer.data();
  if (older[s] >= 0)
    newer[older[s]] = newer[s];
  else
    PAGE_CACHE.least_recent = newer[s];
  if (newer[s] >= 0)
    older[newer[s]] = older[s];
  else
    PAGE_CACHE.most_recent = older[s];
}

// ...and in again at one end of it: the most recent, or the least recent
// (to be reused first).
void link_at_end(int s, bool most_recent) {
  int* toward =
      most_recent ? PAGE_CACHE.newer.data() : PAGE_CACHE.older.data();  // links toward that end
  int* away = most_recent ? PAGE_CACHE.older.data() : PAGE_CACHE.newer.data();
  int& end = most_recent ? PAGE_CACHE.most_recent : PAGE_CACHE.least_recent;
  int& other_end = most_recent ? PAGE_CACHE.least_recent : PAGE_CACHE.most_recent;
  away[s] = end;
  toward[s] = -1;
  if (end >= 0)
    toward[end] = s;
  else
    other_end = s;
  end = s;
}

// Slot s holds no page from now on, and is the next to be reused.
void unbind_slot(int s) {
  CacheSlot& c = PAGE_CACHE.slots[s];
  if (c.OWNER == nullptr) return;
  PAGE_CACHE.where.erase({c.OWNER, c.PAGE_NO});
  c.OWNER = nullptr;
  c.CHANGED = false;
  unlink_slot(s);
  link_at_end(s, false);
}

// Slot s holds page R of x from now on.
void bind_slot(int s, INDEX_FILE& x, std::int16_t R) {
  CacheSlot& c = PAGE_CACHE.slots[s];
  c.OWNER = &x;
  c.PAGE_NO = R;
  c.CHANGED = false;
  PAGE_CACHE.where[{&x, R}] = s;
}

// An empty slot: one that was emptied (they wait at the least recent end),
// else one never handed out while there is one, else the least recently
// used of those not pinned, its page written back if changed and the slot
// then emptied. Pinned slots are passed over; they are few (one per level of
// a path) and among the most recently used, so the search is short.
int take_slot() {
  if (PAGE_CACHE.slots == nullptr) {
    // Zero pages from the system, each touched when its slot is first used.
    // The slots are plain aggregates, and all zero is their empty value.
    static_assert(std::is_aggregate_v<CacheSlot> && std::is_trivially_copyable_v<CacheSlot>);
    const auto count = static_cast<std::size_t>(PAGE_CACHE.slot_count);
    PAGE_CACHE.slots = static_cast<CacheSlot*>(std::calloc(count, sizeof(CacheSlot)));
    if (PAGE_CACHE.slots == nullptr) throw std::bad_alloc();
    PAGE_CACHE.older.assign(count, -1);
    PAGE_CACHE.newer.assign(count, -1);
  }
  const int oldest = PAGE_CACHE.least_recent;
  if (oldest >= 0 && PAGE_CACHE.slots[oldest].OWNER == nullptr) return oldest;
  if (PAGE_CACHE.handed < PAGE_CACHE.slot_count) {
    int s = PAGE_CACHE.handed++;
    PAGE_CACHE.slots[s].OWNER = nullptr;
    PAGE_CACHE.slots[s].CHANGED = false;
    PAGE_CACHE.slots[s].listed = false;
    PAGE_CACHE.slots[s].pins = 0;
    link_at_end(s, false);
    return s;
  }
  int s = PAGE_CACHE.least_recent;
  while (s >= 0 && PAGE_CACHE.slots[s].pins > 0) s = PAGE_CACHE.newer[static_cast<std::size_t>(s)];
  if (s < 0)
    cache_fault("the page cache's " + std::to_string(PAGE_CACHE.slot_count) +
                " pages are all pinned");
  write_back(s);
  unbind_slot(s);
  return s;
}

// Writes back x's changed pages in page order, and drops from the list of
// changed slots whatever is clean now.
void write_back_changed(const INDEX_FILE& x) {
  std::vector<int>& dirty = PAGE_CACHE.dirty;
  std::vector<int>& mine = written_back;
  mine.clear();
  std::size_t kept = 0;
  for (int s : dirty) {
    CacheSlot& c = PAGE_CACHE.slots[s];
    if (c.OWNER != nullptr && c.CHANGED && c.OWNER != &x) {
      dirty[kept++] = s;
      continue;
    }
    c.listed = false;
    if (c.OWNER != nullptr && c.CHANGED) mine.push_back(s);
  }
  dirty.resize(kept);
  std::sort(mine.begin(), mine.end(),
            [](int a, int b) { return PAGE_CACHE.slots[a].PAGE_NO < PAGE_CACHE.slots[b].PAGE_NO; });
  for (int s : mine) write_back(s);
}

// Record R of f into buffer, from the open change, the read-ahead block (when
// ahead) or the file. Index pages are read past the read-ahead: they are
// fetched in the order of the tree, not of the file, and the cache keeps them.
void read_record(DATA_FILE& f, std::int16_t R, void* buffer, bool ahead) {
  if (const std::uint8_t* held = held_record(f, R)) {
    std::memcpy(buffer, held, static_cast<std::size_t>(f.REC_LEN));
    IO_STATUS = 0;
    return;
  }
  const std::uint8_t* p = mapped_record(f, R);
  if (p == nullptr && ahead) p = read_ahead_record(f, R);
  if (p != nullptr) {
    std::memcpy(buffer, p, static_cast<std::size_t>(f.REC_LEN));
    IO_STATUS = 0;
    return;
  }
  std::size_t got = 0;
  IO_STATUS = static_cast<std::int16_t>(
      files::read_at(f.file, rec_offset(f, R), buffer, static_cast<std::size_t>(f.REC_LEN), got));
  IO_CHECK(f, R);
}

}  // namespace

void IO_CHECK(DATA_FILE& f, int R, const base::CodePlace& where) {
  if (IO_STATUS == 0) return;
  io_aborted = true;
  base::raise_keyed_file_failure(IO_STATUS, f.file.name, R, "", where);
}

void damaged(DATA_FILE& f, int R, const std::string& why, const base::CodePlace& where) {
  IO_STATUS = kDamagedFile;
  io_aborted = true;
  base::raise_keyed_file_failure(kDamagedFile, f.file.name, R, why, where);
}

bool file_open(const DATA_FILE& f) { return f.file.fd >= 0; }

namespace {

// A descriptor just opened or made: the open's status checked, its record
// length taken, and its header values as an empty file's until read.
void start_descriptor(DATA_FILE& f, int REC_LEN) {
  IO_CHECK(f, 0);
  f.REC_LEN = static_cast<std::int16_t>(REC_LEN);
  if (REC_LEN < kHeaderBytes || REC_LEN > kMaxRecLen) damaged(f, 0);
  f.FIRST_FREE = -1;
  f.FREE_COUNT = 0;
  f.HEADER_ROOT = 0;
  f.HEADER_RECORDS = 0;
  f.RECORD_COUNT = 1;
}

}  // namespace

void MAKE_FILE(DATA_FILE& f, const std::string& name, int REC_LEN) {
  drop_read_ahead(f);
  drop_map(f);
  IO_STATUS = static_cast<std::int16_t>(files::create(f.file, name));
  if (IO_STATUS == files::kCannotCreate) {
    OK = false;
    return;
  }
  start_descriptor(f, REC_LEN);
  write_header_record(f);
  OK = true;
}

void OPEN_FILE(DATA_FILE& f, const std::string& name, int REC_LEN) {
  attach_file(f, name, REC_LEN);
  if (!OK) return;
  reload_file(f);
  verify_free_list(f);
  OK = true;
}

void attach_file(DATA_FILE& f, const std::string& name, int REC_LEN) {
  drop_read_ahead(f);
  drop_map(f);
  IO_STATUS = static_cast<std::int16_t>(read_only_open ? files::open_read(f.file, name)
                                                       : files::open_rw(f.file, name));
  if (IO_STATUS == files::kCannotOpen) {
    OK = false;
    return;
  }
  start_descriptor(f, REC_LEN);
  OK = true;
}

void walk_free_list(DATA_FILE& f) { verify_free_list(f); }

void CLOSE_FILE(DATA_FILE& f) {
  f.HEADER_RECORDS = f.RECORD_COUNT;
  write_header_record(f);
  drop_read_ahead(f);
  drop_map(f);
  IO_STATUS = static_cast<std::int16_t>(files::close(f.file));
  IO_CHECK(f, 0);
}

void sync_file(DATA_FILE& f) {
  f.HEADER_RECORDS = f.RECORD_COUNT;
  write_header_record(f);
  IO_STATUS = static_cast<std::int16_t>(files::sync(f.file));
  IO_CHECK(f, 0);
}

void NEW_REC(DATA_FILE& f, std::int16_t& R) {
  if (f.FIRST_FREE == -1) {
    if (f.RECORD_COUNT >= kMaxRecords) {
      OK = false;
      IO_STATUS = kFileFull;
      return;
    }
    R = f.RECORD_COUNT;
    ++f.RECORD_COUNT;
  } else {
    std::int16_t r = f.FIRST_FREE;
    if (!valid_link(f, r) || r == -1) damaged(f, 0);
    GET_REC(f, r, REC_BUFFER);
    std::int16_t next = base::coding::get_int16(REC_BUFFER);
    if (!valid_link(f, next)) damaged(f, r);
    R = r;
    f.FIRST_FREE = next;
    if (f.FREE_COUNT > 0) --f.FREE_COUNT;
    write_header_words(f);
  }
  OK = true;
}

void ADD_REC(DATA_FILE& f, std::int16_t& R, const void* buffer) {
  NEW_REC(f, R);
  if (!OK) return;
  PUT_REC(f, R, buffer);
}

void DELETE_REC(DATA_FILE& f, std::int16_t R) {
  if (R < 1 || R >= f.RECORD_COUNT) damaged(f, R);
  std::memset(REC_BUFFER, 0, static_cast<std::size_t>(f.REC_LEN));
  base::coding::put_int16(REC_BUFFER, f.FIRST_FREE);
  PUT_REC(f, R, REC_BUFFER);
  f.FIRST_FREE = R;
  ++f.FREE_COUNT;
  write_header_words(f);
}

FileHeader decode_file_header(const std::uint8_t* rec) {
  return FileHeader{base::coding::get_int16(rec + 0), base::coding::get_int16(rec + 2),
                    base::coding::get_int16(rec + 4), base::coding::get_int16(rec + 6)};
}

void encode_file_header(const FileHeader& header, std::uint8_t* rec) {
  base::coding::put_int16(rec + 0, header.FIRST_FREE);
  base::coding::put_int16(rec + 2, header.FREE_COUNT);
  base::coding::put_int16(rec + 4, header.ROOT);
  base::coding::put_int16(rec + 6, header.records);
}

void GET_REC(DATA_FILE& f, std::int16_t R, void* buffer) { read_record(f, R, buffer, true); }

const std::uint8_t* view_rec(DATA_FILE& f, std::int16_t R) {
  if (const std::uint8_t* held = held_record(f, R)) {
    IO_STATUS = 0;
    return held;
  }
  const std::uint8_t* p = mapped_record(f, R);
  if (p == nullptr) p = read_ahead_record(f, R);
  if (p != nullptr) {
    IO_STATUS = 0;
    return p;
  }
  std::size_t got = 0;
  IO_STATUS = static_cast<std::int16_t>(files::read_at(f.file, rec_offset(f, R), view_buffer,
                                                       static_cast<std::size_t>(f.REC_LEN), got));
  IO_CHECK(f, R);
  return view_buffer;
}

namespace {

// The records from R on that view_recs hands out side by side: none past the
// next one whose committed bytes are not yet in the file.
int cut_at_committed(const DATA_FILE& f, int R, int count) {
  return std::max(1, std::min(count, committed::next_at_or_after(f, R + 1) - R));
}

}  // namespace

const std::uint8_t* view_recs(DATA_FILE& f, std::int16_t R, int& count) {
  count = 1;
  if (held_writes != nullptr && !held_writes->empty()) return view_rec(f, R);
  if (committed::find(f, R) != nullptr) return view_rec(f, R);
  if (const std::uint8_t* p = mapped_record(f, R, &count)) {
    count = cut_at_committed(f, R, count);
    IO_STATUS = 0;
    return p;
  }
  count = 1;
  ReadAhead& ra = read_ahead;
  if (ra.OWNER != &f || R < ra.first || R >= ra.first + ra.count) {
    // As a sequential read would: the block from R on.
    ra.last_file = &f;
    ra.next = R;
  }
  const std::uint8_t* p = read_ahead_record(f, R);
  if (p == nullptr) return view_rec(f, R);
  IO_STATUS = 0;
  count = std::min(ra.first + ra.count, static_cast<int>(f.RECORD_COUNT)) - R;
  count = cut_at_committed(f, R, std::max(count, 1));
  // The records handed out count as read, so a GET_REC after them goes on
  // with the block.
  ra.next = R + count;
  return p;
}

void PUT_REC(DATA_FILE& f, std::int16_t R, const void* buffer) {
  drop_read_ahead(f);
  if (held_writes != nullptr) {
    held_writes->hold(f, R, static_cast<const std::uint8_t*>(buffer));
    IO_STATUS = 0;
    return;
  }
  IO_STATUS = static_cast<std::int16_t>(
      files::write_at(f.file, rec_offset(f, R), buffer, static_cast<std::size_t>(f.REC_LEN)));
  IO_CHECK(f, R);
  committed::forget(f, R);
}

std::int16_t FILE_LEN(DATA_FILE& f) { return f.RECORD_COUNT; }

std::int16_t USED_RECS(DATA_FILE& f) {
  return static_cast<std::int16_t>(f.RECORD_COUNT - f.FREE_COUNT - 1);
}

// ---- index files and the page cache ----

void INIT_INDEX() {
  for (int s = 0; s < PAGE_CACHE.handed; ++s) {
    expect_unpinned(s);
    PAGE_CACHE.slots[s].OWNER = nullptr;
    PAGE_CACHE.slots[s].PAGE_NO = 0;
    PAGE_CACHE.slots[s].CHANGED = false;
    PAGE_CACHE.slots[s].listed = false;
  }
  PAGE_CACHE.handed = 0;
  PAGE_CACHE.least_recent = -1;
  PAGE_CACHE.most_recent = -1;
  PAGE_CACHE.dirty.clear();
  PAGE_CACHE.where.clear();
}

void set_cache_pages(int pages) {
  if (pages < 1) cache_fault("the page cache is given " + std::to_string(pages) + " pages");
  for (int s = 0; s < PAGE_CACHE.handed; ++s)
    if (PAGE_CACHE.slots[s].OWNER != nullptr)
      cache_fault("the page cache's size is set while it holds pages");
  INIT_INDEX();
  drop_cache(pages);
}

int cache_pages() { return PAGE_CACHE.slot_count; }

int pinned_pages() {
  int pins = 0;
  for (int s = 0; s < PAGE_CACHE.handed; ++s) pins += PAGE_CACHE.slots[s].pins;
  return pins;
}

const PAGE* cached_page(const INDEX_FILE& x, std::int16_t R) {
  auto it = PAGE_CACHE.where.find({&x, R});
  return it == PAGE_CACHE.where.end() ? nullptr : &PAGE_CACHE.slots[it->second].data;
}

namespace {

void set_index_fields(INDEX_FILE& x, int key_length, int duplicates) {
  x.ALLOW_DUPLICATES = duplicates != 0;
  x.KEY_LENGTH = static_cast<std::int16_t>(key_length);
  x.DEPTH = 0;
}

}  // namespace

void MAKE_INDEX(INDEX_FILE& x, const std::string& name, int key_length, int duplicates) {
  set_index_fields(x, key_length, duplicates);
  x.ROOT = 0;
  if (key_length < 1 || key_length > kMaxKeyLength) damaged(x, 0);
  MAKE_FILE(x, name, index_rec_len(key_length));
}

void OPEN_INDEX(INDEX_FILE& x, const std::string& name, int key_length, int duplicates) {
  set_index_fields(x, key_length, duplicates);
  x.ROOT = 0;
  if (key_length < 1 || key_length > kMaxKeyLength) damaged(x, 0);
  OPEN_FILE(x, name, index_rec_len(key_length));
  if (!OK) return;
  if (!valid_page(x, x.HEADER_ROOT)) damaged(x, 0);
  x.ROOT = x.HEADER_ROOT;
}

void CLOSE_INDEX(INDEX_FILE& x) {
  for (int s = 0; s < PAGE_CACHE.handed; ++s)
    if (PAGE_CACHE.slots[s].OWNER == &x) expect_unpinned(s);
  write_back_changed(x);
  for (int s = 0; s < PAGE_CACHE.handed; ++s)
    if (PAGE_CACHE.slots[s].OWNER == &x) unbind_slot(s);
  x.HEADER_ROOT = x.ROOT;
  x.DEPTH = 0;
  CLOSE_FILE(x);
}

void sync_index(INDEX_FILE& x) {
  write_back_changed(x);
  x.HEADER_ROOT = x.ROOT;
  sync_file(x);
}

namespace {

// Slot s is the most recently used from now on.
void LAST_USED(int s) {
  if (s == PAGE_CACHE.most_recent) return;
  unlink_slot(s);
  link_at_end(s, true);
}

int slot_number(const PageRef& page) { return static_cast<int>(&page.slot() - PAGE_CACHE.slots); }

}  // namespace

void GET_PAGE(INDEX_FILE& x, std::int16_t R, PageRef& page) {
  page.release();
  if (auto it = PAGE_CACHE.where.find({&x, R}); it != PAGE_CACHE.where.end()) {
    LAST_USED(it->second);
    page.hold(PAGE_CACHE.slots[it->second]);
    return;
  }
  if (R < 1 || R >= x.RECORD_COUNT) damaged(x, R);
  int s = take_slot();  // empty, in case the read below ends the program
  CacheSlot& c = PAGE_CACHE.slots[s];
  std::uint8_t rec[kWidePageBytes];
  read_record(x, R, rec, false);
  UNPACK_PAGE(rec, x.KEY_LENGTH, c.data);
  if (std::string why = page_fault(c.data, x.KEY_LENGTH, x.RECORD_COUNT); !why.empty())
    damaged(x, R, "the page " + why);
  bind_slot(s, x, R);
  LAST_USED(s);
  page.hold(c);
}

void NEW_PAGE(INDEX_FILE& x, std::int16_t& R, PageRef& page) {
  page.release();
  int s = take_slot();
  CacheSlot& c = PAGE_CACHE.slots[s];
  NEW_REC(x, R);
  if (!OK) IO_CHECK(x, x.RECORD_COUNT);  // IO_STATUS is kFileFull
  c.data = PAGE{};  // a fresh page starts zero, so its unused items are zero on disk
  bind_slot(s, x, R);
  LAST_USED(s);
  page.hold(c);
}

void UPDATE_PAGE(const PageRef& page) {
  const int s = slot_number(page);
  CacheSlot& c = PAGE_CACHE.slots[s];
  c.CHANGED = true;
  if (!c.listed) {
    c.listed = true;
    PAGE_CACHE.dirty.push_back(s);
  }
}

void RETURN_PAGE(PageRef& page) {
  const int s = slot_number(page);
  INDEX_FILE& owner = page.owner();
  const std::int16_t R = page.page_no();
  // Another handle on the page: the tree leads to it twice.
  if (page.slot().pins > 1) damaged(owner, R, "the tree leads to this page twice");
  page.release();
  unbind_slot(s);
  DELETE_REC(owner, R);
}

// ---- the seam to the transaction ----

void hand_writes_to(HeldWrites* change) { held_writes = change; }

void write_header(DATA_FILE& f) {
  f.HEADER_RECORDS = f.RECORD_COUNT;
  write_header_record(f);
}

void flush_pages(INDEX_FILE& x) {
  write_back_changed(x);
  x.HEADER_ROOT = x.ROOT;
}

void forget_cached(DATA_FILE& f) {
  drop_read_ahead(f);
  drop_map(f);
  for (int s = 0; s < PAGE_CACHE.handed; ++s)
    if (PAGE_CACHE.slots[s].OWNER == &f) {
      expect_unpinned(s);
      unbind_slot(s);
    }
}

void reload_file(DATA_FILE& f, bool counted_by_header) {
  forget_cached(f);
  std::uint8_t words[kHeaderBytes];
  std::size_t got = 0;
  if (const std::uint8_t* header = committed::find(f, 0)) {
    std::memcpy(words, header, sizeof words);
    IO_STATUS = 0;
  } else {
    IO_STATUS = static_cast<std::int16_t>(files::read_at(f.file, 0, words, sizeof words, got));
    IO_CHECK(f, 0);
  }
  // The file as committed: the records a small change appended may wait in
  // the committed records, behind the file's end.
  std::int64_t bytes = 0;
  IO_STATUS = static_cast<std::int16_t>(files::size(f.file, bytes));
  IO_CHECK(f, 0);
  const std::int64_t records = committed::records_as_committed(f, bytes);
  if (records > kMaxRecords)
    damaged(f, 0, "the file holds " + std::to_string(records) + " records, more than 32 767");
  f.RECORD_COUNT = static_cast<std::int16_t>(std::max<std::int64_t>(records, 1));
  f.FIRST_FREE = base::coding::get_int16(words + 0);
  f.FREE_COUNT = base::coding::get_int16(words + 2);
  f.HEADER_ROOT = base::coding::get_int16(words + 4);
  f.HEADER_RECORDS = base::coding::get_int16(words + 6);
  if (counted_by_header && f.HEADER_RECORDS >= 1 && f.HEADER_RECORDS <= f.RECORD_COUNT)
    f.RECORD_COUNT = f.HEADER_RECORDS;
  if (!valid_link(f, f.FIRST_FREE))
    damaged(
        f, 0,
        "the free list starts at record " + std::to_string(f.FIRST_FREE) + ", outside the file");
}

void reload_index(INDEX_FILE& x, bool counted_by_header) {
  reload_file(x, counted_by_header);
  if (!valid_page(x, x.HEADER_ROOT))
    damaged(x, 0, "the root page " + std::to_string(x.HEADER_ROOT) + " lies outside the file");
  x.ROOT = x.HEADER_ROOT;
  x.DEPTH = 0;
}

void PACK_PAGE(const PAGE& page, int key_length, std::uint8_t* rec) {
  const int item_bytes = key_length + kItemHeadBytes;
  rec[0] = page.ITEM_COUNT;
  base::coding::put_int16(rec + 1, page.LEFT_PAGE);
  for (int i = 1; i <= PAGE_SIZE; ++i) {
    std::uint8_t* p = rec + kPageHeadBytes + (i - 1) * item_bytes;
    const ITEM& it = page.items[i];
    base::coding::put_int16(p + 0, it.DATA_REF);
    base::coding::put_int16(p + 2, it.RIGHT_PAGE);
    p[4] = it.key_len;
    std::memcpy(p + kItemHeadBytes, it.KEY, static_cast<std::size_t>(key_length));
  }
}

void UNPACK_PAGE(const std::uint8_t* rec, int key_length, PAGE& page) {
  const int item_bytes = key_length + kItemHeadBytes;
  page.ITEM_COUNT = rec[0];
  page.LEFT_PAGE = base::coding::get_int16(rec + 1);
  page.items[0] = ITEM{};
  for (int i = 1; i <= PAGE_SIZE; ++i) {
    const std::uint8_t* p = rec + kPageHeadBytes + (i - 1) * item_bytes;
    ITEM& it = page.items[i];
    it.DATA_REF = base::coding::get_int16(p + 0);
    it.RIGHT_PAGE = base::coding::get_int16(p + 2);
    it.key_len = p[4];
    std::memset(it.KEY, 0, sizeof it.KEY);
    std::memcpy(it.KEY, p + kItemHeadBytes, static_cast<std::size_t>(key_length));
  }
}

std::string page_fault(const PAGE& page, int key_length, int record_count) {
  auto link_bad = [&](int p) { return p < 0 || p >= record_count; };
  if (page.ITEM_COUNT > PAGE_SIZE)
    return "holds " + std::to_string(page.ITEM_COUNT) + " items, more than 24";
  if (link_bad(page.LEFT_PAGE))
    return "links to page " + std::to_string(page.LEFT_PAGE) + ", outside the file";
  const bool leaf = page.LEFT_PAGE == 0;
  for (int i = 1; i <= page.ITEM_COUNT; ++i) {
    const ITEM& it = page.items[i];
    if (it.key_len > key_length)
      return "item " + std::to_string(i) + " has a key of " + std::to_string(it.key_len) +
             " characters, more than the index's " + std::to_string(key_length);
    if (link_bad(it.RIGHT_PAGE))
      return "item " + std::to_string(i) + " links to page " + std::to_string(it.RIGHT_PAGE) +
             ", outside the file";
    if ((it.RIGHT_PAGE == 0) != leaf)
      return "item " + std::to_string(i) + " mixes leaf and inner links";
  }
  return "";
}

}  // namespace storage
