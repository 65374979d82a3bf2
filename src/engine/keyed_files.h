// Keyed record files: fixed-length record files with a header record and a
// free list of deleted records, index files whose records are the pages of
// balanced search trees (the tree operations live in index_tree.h), and the
// write-back page cache that all open indexes share. Outcomes are kept in
// the globals OK and IO_STATUS; file errors the layer does not expect end the
// program with the keyed-file abort (IO_CHECK), a thrown base::Failure that the
// program's top shows as the abort report.
//
// Record file (data files and index files alike), all integers int16
// little-endian:
//
//   record n occupies bytes n*REC_LEN .. n*REC_LEN + REC_LEN - 1; no framing.
//
//   Header, record 0:
//     offset size field           meaning
//          0    2 FIRST_FREE      first record of the free list, -1 when empty
//          2    2 FREE_COUNT      records on the free list
//          4    2 HEADER_ROOT     index files: root page (0 = empty tree);
//                                 data files: 0
//          6    2 HEADER_RECORDS  records in the file, header included, as at
//                                 the last close or sync; written, never read
//          8  ...                 zero, never read
//
//   Free record: bytes 0-1 the next free record (-1 for the last), the rest
//   zero. A data record in use keeps 0 in its first word, which no link can
//   be. The free list is a stack: the record freed last is handed out first.
//
//   Index page (REC_LEN = (KEY_LENGTH + 5) * 24 + 3: 363 for key length 10,
//   483 for 15):
//     offset                    size             field
//          0                       1             ITEM_COUNT, 0..24
//          1                       2             LEFT_PAGE (subtree below
//                                                item 1; 0 = none)
//          3 + (i-1)*(KEY_LENGTH+5) KEY_LENGTH+5 item i, i = 1..24
//   Item:
//          0                       2             DATA_REF, the data record
//          2                       2             RIGHT_PAGE (subtree between
//                                                this item and the next)
//          4                       1             key length, 0..KEY_LENGTH
//          5              KEY_LENGTH             key bytes (beyond the length:
//                                                no information)
//   Items beyond ITEM_COUNT carry no information. In memory a page is held
//   decoded and widened to the largest key length (PAGE below); PACK_PAGE and
//   UNPACK_PAGE convert, keeping every byte of the record, so a page written
//   back unchanged is byte-identical.
//
// Reading in place: where the system maps files (files::map_read; not under
// a test's twin), a record file is read through a read-only map of its whole
// records, shared with the system's cache, so a read is a copy from memory
// (GET_REC) or none (view_rec, view_recs) instead of a read call, and every
// write to the file, here or at another desk, shows in it. The map is made
// when a record beyond it is first read (the file has grown), and dropped by
// MAKE_FILE, OPEN_FILE, CLOSE_FILE and forget_cached (another desk changed
// the set, and may have cut the file), so no byte past the file's end as
// this desk last learned it is ever touched. A last record only partly
// present lies outside the map and is read as below.
//
// Read-ahead, where a file is not mapped: a file read record by record (GET_REC
// of the record after the one read last from that file) is read in blocks of
// up to kReadAheadBytes, and the following records are served from memory.
// The block is dropped by every write to the file (PUT_REC, ADD_REC,
// DELETE_REC, NEW_REC, the header) and by MAKE_FILE, OPEN_FILE and
// CLOSE_FILE, so a read always gives what the file holds, a last record only
// partly present with its missing bytes as zero.
//
// Status codes: those of platform/files.h, plus two of this layer:
//   154 kDamagedFile  a header, free list or page breaks the layout above (an
//                     item count above 24, a key longer than the index's key
//                     length, a link outside the file, a cycle, a tree deeper
//                     than four levels): the abort report, never followed.
//   156 kFileFull     NEW_REC would pass the 32 767-record limit: OK false,
//                     nothing is handed out, the caller refuses the addition.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/failure.h"
#include "platform/files.h"

namespace storage {

constexpr int kMaxKeyLength = 15;
constexpr int PAGE_SIZE = 24;  // items per page
constexpr int ORDER = 12;      // least items on any page but the root
constexpr int kMaxLevels = 4;  // tree levels the path can hold
// Pages the shared cache holds unless set_cache_pages says otherwise. A
// tuning choice (nothing on disk depends on it): at 30 000 listings each index
// has about 2 000 pages, and even at the record limit with every page half
// full the two trees have fewer than 5 500, so both trees stay in memory
// whole. Slots are handed out as pages are first needed, so a small set
// touches only the memory its pages take.
constexpr int kCacheSlots = 8192;
// The most pages the tree code holds pinned at once: one per level of the
// path and one more (the new page of a split, or the sibling of a merge
// beside the child). A smaller cache serves trees of fewer levels only.
constexpr int kMostPinnedPages = kMaxLevels + 1;
constexpr int kHeaderBytes = 2 + 2 + 2 + 2;
constexpr int kItemHeadBytes = 2 + 2 + 1;    // DATA_REF, RIGHT_PAGE, key length
constexpr int kPageHeadBytes = 1 + 2;        // ITEM_COUNT, LEFT_PAGE
constexpr int kMaxRecLen = 1770;             // the listing record, the largest in use
constexpr std::int16_t kMaxRecords = 32767;  // header included
constexpr int kReadAheadBytes = 128 * 1024;  // largest block a sequential read takes

constexpr int index_rec_len(int key_length) {
  return (key_length + kItemHeadBytes) * PAGE_SIZE + kPageHeadBytes;
}
constexpr int kWidePageBytes = index_rec_len(kMaxKeyLength);
static_assert(index_rec_len(10) == 363);
static_assert(index_rec_len(15) == 483);
static_assert(kWidePageBytes <= kMaxRecLen);

constexpr int kDamagedFile = 154;
constexpr int kFileFull = 156;

// An open record file. FIRST_FREE, FREE_COUNT and HEADER_ROOT are current in
// memory; the header on disk is rewritten at close and by sync_file.
struct DATA_FILE {
  files::File file;  // the system file, its name as opened
  std::int16_t REC_LEN = 0;
  std::int16_t FIRST_FREE = -1;
  std::int16_t FREE_COUNT = 0;
  std::int16_t HEADER_ROOT = 0;
  std::int16_t HEADER_RECORDS = 0;
  std::int16_t RECORD_COUNT = 0;  // header included; the next number at the end
};

// The four words of a header record as they stand in the file.
struct FileHeader {
  std::int16_t FIRST_FREE = -1;
  std::int16_t FREE_COUNT = 0;
  std::int16_t ROOT = 0;
  std::int16_t records = 0;
};
// The header words from and to the first kHeaderBytes bytes of record 0.
FileHeader decode_file_header(const std::uint8_t* rec);
void encode_file_header(const FileHeader& header, std::uint8_t* rec);

struct PathStep {
  std::int16_t PAGE_NO = 0;
  std::int16_t item_index = 0;  // lowest level: the current item; above: the subtree
};

// An open index file: a record file whose records are tree pages.
struct INDEX_FILE : DATA_FILE {
  bool ALLOW_DUPLICATES = false;
  std::int16_t KEY_LENGTH = 0;    // 1..15
  std::int16_t ROOT = 0;          // 0 = empty tree; reaches HEADER_ROOT at close
  std::int16_t DEPTH = 0;         // valid PATH entries; 0 = no current position
  PathStep PATH[kMaxLevels + 1];  // [1..DEPTH] from the root down
};

// One item of a page in memory. KEY holds kMaxKeyLength bytes whatever the
// index's key length; key_len is the stored length byte.
struct ITEM {
  std::int16_t DATA_REF = 0;
  std::int16_t RIGHT_PAGE = 0;
  std::uint8_t key_len = 0;
  std::uint8_t KEY[kMaxKeyLength] = {};
};

// A page in memory. ITEMS[1..24]; ITEMS[0] is unused so item numbers read as
// they are counted.
struct PAGE {
  std::uint8_t ITEM_COUNT = 0;
  std::int16_t LEFT_PAGE = 0;
  ITEM items[PAGE_SIZE + 1];
};

// The page cache. Pages of the index files are reached only through it, and
// only through a pinned handle (PageRef below): GET_PAGE and NEW_PAGE hand
// one out, and the page stays in its slot, at the same address, for as long
// as the handle lives, whatever other pages are fetched, made or pushed out
// meanwhile. So a page held is never fetched again to be sure of it, and a
// handle never shows another page than its own. The cache reuses only
// unpinned slots, the least recently used first; when every slot is pinned a
// fetch ends the program with the fatal error "the page cache's <n> pages
// are all pinned" (an internal fault: a handle kept too long, or a cache
// smaller than kMostPinnedPages under a deep tree), never by reusing a
// pinned slot. Freeing a page (RETURN_PAGE) that another handle still holds
// is a page the tree reaches twice: damage, reported as such. Emptying the
// cache (INIT_INDEX, CLOSE_INDEX, forget_cached, set_cache_pages) while a
// page of it is pinned is the same internal fault.
struct CacheSlot {
  PAGE data;
  INDEX_FILE* OWNER = nullptr;  // nullptr: a free slot
  std::int16_t PAGE_NO = 0;
  bool CHANGED = false;
  bool listed = false;  // in CACHE::dirty
  int pins = 0;         // handles on the page now; a pinned slot is never reused
};

struct CACHE {
  // cache_pages() slots, allocated zero-filled when the first page is cached
  // (all zero is a free slot), so that memory the cache never uses is never
  // touched: a tool that reads no index pays nothing for it.
  CacheSlot* slots = nullptr;
  int slot_count = kCacheSlots;  // the slots SLOTS holds, or will when made
  // Slots 0 .. HANDED - 1 have been handed out since INIT_INDEX; the rest
  // have never held a page, and are taken before any page is pushed out.
  int handed = 0;
  // The handed-out slots in order of use, a list threaded through OLDER and
  // NEWER (-1 ends it): from least_recent on, the first unpinned slot is the
  // next to reuse. A slot that stops holding a page goes to the least recent
  // end.
  std::vector<int> older;
  std::vector<int> newer;
  int least_recent = -1, most_recent = -1;
  // Every slot whose page was changed since it was last written (and maybe
  // some since written or emptied: those leave the list at the next flush).
  std::vector<int> dirty;
  // Where each cached page is: (owner, page number) to its slot.
  struct PageKey {
    const INDEX_FILE* OWNER;
    std::int16_t PAGE_NO;
    bool operator==(const PageKey&) const = default;
  };
  struct PageKeyHash {
    std::size_t operator()(const PageKey& k) const {
      return std::hash<const void*>()(k.OWNER) * 31u + static_cast<std::uint16_t>(k.PAGE_NO);
    }
  };
  std::unordered_map<PageKey, int, PageKeyHash> where;
};

// The cached copy of page R of x, or nullptr when it is not in the cache. A
// look, not a fetch: it pins nothing and leaves the order of use as it is,
// so the copy is to be taken before the next page operation.
const PAGE* cached_page(const INDEX_FILE& x, std::int16_t R);

extern bool OK;
extern std::int16_t IO_STATUS;
// Set once the abort report has been given; the shutdown hooks then leave the
// files as they are.
extern bool io_aborted;
extern std::uint8_t REC_BUFFER[kMaxRecLen];
extern CACHE PAGE_CACHE;

// A pinned page: a handle on one cached page of an index, which keeps the
// page in its slot while the handle lives (see CACHE above). Empty when
// default-made, moved from, released, or after RETURN_PAGE. Move-only, so
// that a pin has one owner and ends exactly once: when the handle is
// destroyed, released, moved over, or handed to GET_PAGE or NEW_PAGE for
// another page.
class PageRef {
 public:
  PageRef() = default;
  PageRef(PageRef&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
  PageRef& operator=(PageRef&& other) noexcept {
    if (this != &other) {
      release();
      slot_ = other.slot_;
      other.slot_ = nullptr;
    }
    return *this;
  }
  PageRef(const PageRef&) = delete;
  PageRef& operator=(const PageRef&) = delete;
  ~PageRef() { release(); }

  explicit operator bool() const { return slot_ != nullptr; }
  PAGE& operator*() const { return slot_->data; }
  PAGE* operator->() const { return &slot_->data; }
  // The slot the page is held in: its owner, page number and CHANGED flag.
  const CacheSlot& slot() const { return *slot_; }
  INDEX_FILE& owner() const { return *slot_->OWNER; }
  std::int16_t page_no() const { return slot_->PAGE_NO; }
  // Ends the pin now; the handle is empty afterwards.
  void release() {
    if (slot_ != nullptr) {
      --slot_->pins;
      slot_ = nullptr;
    }
  }

 private:
  friend void GET_PAGE(INDEX_FILE& x, std::int16_t R, PageRef& page);
  friend void NEW_PAGE(INDEX_FILE& x, std::int16_t& R, PageRef& page);
  void hold(CacheSlot& slot) {
    slot_ = &slot;
    ++slot.pins;
  }
  CacheSlot* slot_ = nullptr;
};

// The number of pages the cache holds from the next time it is first used:
// at least 1, by default kCacheSlots. Called while no page is cached (before
// the index files are opened, or after INIT_INDEX): it empties the cache and
// gives back its memory. Tests run the trees with a few pages so that every
// operation pushes pages out.
void set_cache_pages(int pages);
int cache_pages();
// Handles alive on cached pages: 0 whenever no tree operation is running.
int pinned_pages();

// The abort report: when IO_STATUS is not 0, sets io_aborted and throws the
// keyed-file failure (base/failure.h) for record R of f, with the status; the
// program's top shows it as "KEYED-access I/O error <status>", "File <name>
// Record <R>" and "Program aborted" and ends with status 1. No file is closed.
void IO_CHECK(DATA_FILE& f, int R, const base::CodePlace& where = base::CodePlace::current());
// Reports damage found in record R of f through the abort report; `why`, when
// given, is the reason ("the page holds 30 items, more than 24"), which the
// screen report shows under the file line after "Record <R>: "; without it
// the reason is the place of the call.
[[noreturn]] void damaged(DATA_FILE& f, int R, const std::string& why = "",
                          const base::CodePlace& where = base::CodePlace::current());
// When set, OPEN_FILE and OPEN_INDEX open for reading only (a read-only set);
// every write then fails.
extern bool read_only_open;

// Record files.
void MAKE_FILE(DATA_FILE& f, const std::string& name, int REC_LEN);
void OPEN_FILE(DATA_FILE& f, const std::string& name, int REC_LEN);
void CLOSE_FILE(DATA_FILE& f);
// Opens f's file as OPEN_FILE does (OK alike) without reading it, so that a
// recovery can write it first; reload_file then reads its header and
// walk_free_list walks its free list (FREE_COUNT from the walk), as
// OPEN_FILE would.
void attach_file(DATA_FILE& f, const std::string& name, int REC_LEN);
void walk_free_list(DATA_FILE& f);
// Hands out a record number, free list first. At the record limit: OK false,
// IO_STATUS kFileFull, R unchanged and nothing altered. Otherwise OK true.
void NEW_REC(DATA_FILE& f, std::int16_t& R);
// NEW_REC, then writes buffer (REC_LEN bytes) as record R; OK as NEW_REC.
void ADD_REC(DATA_FILE& f, std::int16_t& R, const void* buffer);
void DELETE_REC(DATA_FILE& f, std::int16_t R);
void GET_REC(DATA_FILE& f, std::int16_t R, void* buffer);
// Record R of f as GET_REC reads it, in place where memory already holds it
// (the read-ahead block, the open change's writes), so that a scan reads each record
// without copying it. The bytes stay valid until the next read or write of
// any record file.
const std::uint8_t* view_rec(DATA_FILE& f, std::int16_t R);
// Records R, R + 1, ... of f as GET_REC reads them, side by side in memory:
// in f's map, or in the read-ahead block that holds R, read anew from R when
// none does. count receives how many follow one another there, R included:
// those mapped, or about kReadAheadBytes / REC_LEN, cut at the end of the
// file; 1 while an open change holds writes (HeldWrites), whose bytes are
// then those held. R must lie inside the file. The bytes stay valid until the next
// read or write of any record file.
const std::uint8_t* view_recs(DATA_FILE& f, std::int16_t R, int& count);
void PUT_REC(DATA_FILE& f, std::int16_t R, const void* buffer);
std::int16_t FILE_LEN(DATA_FILE& f);
std::int16_t USED_RECS(DATA_FILE& f);
// Writes the header and flushes the file to stable storage.
void sync_file(DATA_FILE& f);
// True while f is open.
bool file_open(const DATA_FILE& f);

// Index files.
void INIT_INDEX();
void MAKE_INDEX(INDEX_FILE& x, const std::string& name, int key_length, int duplicates);
void OPEN_INDEX(INDEX_FILE& x, const std::string& name, int key_length, int duplicates);
void CLOSE_INDEX(INDEX_FILE& x);
// Writes every changed cached page of x (the pages stay cached, now clean),
// records the root in the header, writes the header and flushes the file.
void sync_index(INDEX_FILE& x);

// Records committed but not yet written in place (committed_records.h) are
// read from there before the file, by every read here: GET_REC, view_rec,
// view_recs (whose run of records side by side stops before one of them),
// the page reads and the header of reload_file. A write straight to a file
// drops its record from there.
//
// The seam to the transaction (transaction.h). While a change is open, the
// transaction hands this layer the place that holds its writes: every record
// write to any file (PUT_REC and the header and free-list writes of the other
// operations) goes there instead of reaching the file, and a read of a record
// held there gets the held bytes. What is kept of the writes, and how they
// reach the disk, is the transaction's; nothing here knows of it.
class HeldWrites {
 public:
  // Record R of f is written with these REC_LEN bytes.
  virtual void hold(DATA_FILE& f, std::int16_t R, const std::uint8_t* bytes) = 0;
  // The bytes held for record R of f (REC_LEN of them), or nullptr.
  virtual const std::uint8_t* held(const DATA_FILE& f, std::int16_t R) const = 0;
  virtual bool empty() const = 0;

 protected:
  ~HeldWrites() = default;
};
// Writes go to `change` from here on; nullptr: straight to the files again.
void hand_writes_to(HeldWrites* change);
// Writes f's header record: the four words (HEADER_RECORDS := RECORD_COUNT),
// then zeros.
void write_header(DATA_FILE& f);
// Writes x's changed cached pages (they stay cached, clean); HEADER_ROOT :=
// ROOT.
void flush_pages(INDEX_FILE& x);
// Forgets what memory holds of f: its cached pages (changed ones are lost)
// and its read-ahead block.
void forget_cached(DATA_FILE& f);
// forget_cached, then the header values and RECORD_COUNT afresh from the file
// (another process changed it): RECORD_COUNT from the file's size, or with
// counted_by_header from HEADER_RECORDS when that lies within the file (the
// header a commit wrote, where the file may have grown past it). reload_index
// also takes ROOT from the header and clears the position.
void reload_file(DATA_FILE& f, bool counted_by_header = false);
void reload_index(INDEX_FILE& x, bool counted_by_header = false);

// Page operations for the tree code, on pinned handles (see CACHE above).
// GET_PAGE and NEW_PAGE first release what the handle held, then pin page R
// in it (NEW_PAGE: a fresh page, all zero, R its new number). UPDATE_PAGE
// marks the held page changed. RETURN_PAGE frees the held page (its record
// goes to the free list, its change is dropped) and empties the handle.
void GET_PAGE(INDEX_FILE& x, std::int16_t R, PageRef& page);
void NEW_PAGE(INDEX_FILE& x, std::int16_t& R, PageRef& page);
void UPDATE_PAGE(const PageRef& page);
void RETURN_PAGE(PageRef& page);
// Encodes page at the file's key length into rec (index_rec_len bytes).
void PACK_PAGE(const PAGE& page, int key_length, std::uint8_t* rec);
// Decodes rec (index_rec_len bytes) as it stands, without judging it.
void UNPACK_PAGE(const std::uint8_t* rec, int key_length, PAGE& page);
// Empty when the page keeps the layout within a file of record_count records;
// otherwise a sentence saying what is broken.
std::string page_fault(const PAGE& page, int key_length, int record_count);

}  // namespace storage
