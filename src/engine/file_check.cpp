// The file checker (see file_check.h). It reads records itself, through the
// platform file calls, so that damage becomes a sentence instead of the
// keyed-file abort report.
#include "engine/file_check.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "base/byte_coding.h"
#include "engine/block_reader.h"
#include "engine/committed_records.h"
#include "engine/index_tree.h"

namespace storage {
namespace {

// Checks a record file or index file and collects each fault as a sentence in a CheckResult. The
// entry points describe the file in a Source, filled from an open file's fields or from a closed
// file's header by open_closed, and hand it to check. That tests the header numbers, follows the
// free list, and then either tests the first word of the data records or walks the index tree with
// Walk. The free list comes first because both later steps need its marks. Reads have the
// committed records laid over them, so the file is judged as committed.
struct Source {
  files::File* file = nullptr;
  std::string name;
  int rec_len = 0;
  int record_count = 0;
  int first_free = -1;
  int free_count = 0;
  int root = 0;  // index files
  bool is_index = false;
  bool is_data = false;
  int key_length = 0;
  bool duplicates = false;
  const INDEX_FILE* open_index = nullptr;  // its cached pages are newer than the disk
  // An index file is read whole, once (at most 32 767 pages of at most a few
  // hundred bytes): the tree walk then visits its pages in memory.
  std::vector<std::uint8_t> image;
};

std::string num(int n) { return std::to_string(n); }

// Record R starts at R * rec_len, with record 0 being the header. The result is served from
// src.image once load_image has filled it, and from the file otherwise.
bool read_record(Source& src, int R, std::vector<std::uint8_t>& buf) {
  buf.assign(static_cast<std::size_t>(src.rec_len), 0);
  const std::size_t at = static_cast<std::size_t>(R) * static_cast<std::size_t>(src.rec_len);
  if (!src.image.empty()) {
    if (R < 0 || at >= src.image.size()) return false;
    // A last page cut short by the end of the image is copied as far as it goes; the rest of buf
    // keeps the zeros set above.
    std::copy_n(src.image.begin() + static_cast<std::ptrdiff_t>(at),
                std::min(buf.size(), src.image.size() - at), buf.begin());
    return true;
  }
  // Behind the file's end the committed records may hold the record.
  std::size_t got = 0;
  if (const int st =
          files::read_at(*src.file, static_cast<std::int64_t>(at), buf.data(), buf.size(), got);
      st != 0 && st != files::kReadPastEnd)
    return false;
  // Must follow the read, since the held bytes are newer than those just read from the file.
  committed::lay_over(*src.file, static_cast<std::int64_t>(at), buf.data(), buf.size());
  return true;
}

// Reads an index file whole into src.image (left empty when it cannot be).
void load_image(Source& src) {
  std::int64_t bytes = 0;
  if (files::size(*src.file, bytes) != 0 || bytes <= 0) return;
  // Sized by the committed length, so that pages held behind the file's end have room in the image
  // when lay_over copies them in.
  bytes = committed::bytes_as_committed(*src.file, bytes);
  src.image.resize(static_cast<std::size_t>(bytes));
  std::size_t got = 0;
  // Any nonzero status empties the image, and read_record then falls back to reading each page
  // from the file by itself.
  if (files::read_at(*src.file, 0, src.image.data(), src.image.size(), got) != 0)
    src.image.clear();
  else
    committed::lay_over(*src.file, 0, src.image.data(), src.image.size());
}

bool read_page(Source& src, int R, PAGE& page) {
  if (src.open_index != nullptr) {
    if (const PAGE* cached = cached_page(*src.open_index, static_cast<std::int16_t>(R))) {
      // Copied rather than referred to, because visit passes pointers into its page down to the
      // child pages as bounds.
      page = *cached;
      return true;
    }
  }
  std::vector<std::uint8_t> buf;
  if (!read_record(src, R, buf)) return false;
  UNPACK_PAGE(buf.data(), src.key_length, page);
  return true;
}

struct Walk {
  Source& src;
  CheckResult& out;
  std::vector<char> on_free;  // per record: on the free list
  std::vector<char> reached;  // per record: reached in the tree
  int leaf_depth = -1;
  int leaf_page = 0;

  // A damaged page may carry any key length, so the length is capped before the bytes are turned
  // into text.
  std::string key_text(const ITEM& it) {
    return std::string(reinterpret_cast<const char*>(it.KEY),
                       it.key_len > kMaxKeyLength ? kMaxKeyLength : it.key_len);
  }

  // Visits page p at depth d; every entry must lie strictly between lo and hi
  // (when given).
  void visit(int p, int d, const ITEM* lo, const ITEM* hi) {
    // Comes before the lookups below, which use p as an index into reached and on_free.
    if (p < 1 || p >= src.record_count) {
      out.problems.push_back("A link to page " + num(p) + " lies outside the file (" +
                             num(src.record_count) + " records).");
      return;
    }
    if (d > kMaxLevels) {
      out.problems.push_back("Page " + num(p) + " lies deeper than four levels.");
      return;
    }
    // Also ends the walk when links form a loop, since no page is entered a second time.
    if (reached[static_cast<std::size_t>(p)]) {
      out.problems.push_back("Page " + num(p) + " is reached twice in the tree.");
      return;
    }
    // Marked before the page is read, so that an unreadable or faulty page is not reported again
    // by check as neither in the tree nor on the free list.
    reached[static_cast<std::size_t>(p)] = 1;
    if (on_free[static_cast<std::size_t>(p)])
      out.problems.push_back("Page " + num(p) + " is in the tree and on the free list.");
    PAGE page;
    if (!read_page(src, p, page)) {
      out.problems.push_back("Page " + num(p) + " cannot be read.");
      return;
    }
    ++out.pages;
    std::string fault = page_fault(page, src.key_length, src.record_count);
    // Nothing below a faulty page is visited, so its child pages may be reported later as
    // belonging nowhere, although the fault lies here.
    if (!fault.empty()) {
      out.problems.push_back("Page " + num(p) + " " + fault + ".");
      return;
    }
    int n = page.ITEM_COUNT;
    if (p == src.root) {
      if (n == 0) out.problems.push_back("The root page " + num(p) + " holds no items.");
    } else if (n < ORDER) {
      out.problems.push_back("Page " + num(p) + " holds " + num(n) +
                             " items; pages below the root need 12 to 24.");
    }
    out.entries += n;
    for (int i = 1; i <= n; ++i) {
      const ITEM& it = page.items[i];
      // Items count from 1. The first is compared with the bound from the page above, the others
      // with their left neighbour; a result of 0 also counts as out of order.
      const ITEM* prev = i == 1 ? lo : &page.items[i - 1];
      if (prev &&
          COMP_KEY(key_text(*prev), key_text(it), prev->DATA_REF, it.DATA_REF, src.duplicates) >= 0)
        out.problems.push_back("Page " + num(p) + " item " + num(i) + " (" + key_text(it) +
                               ", record " + num(it.DATA_REF) + ") is out of order.");
      // Only the last item is compared with hi: when the items rise within the page, the last one
      // being below hi puts the others below it too.
      if (i == n && hi &&
          COMP_KEY(key_text(it), key_text(*hi), it.DATA_REF, hi->DATA_REF, src.duplicates) >= 0)
        out.problems.push_back("Page " + num(p) + " item " + num(i) + " (" + key_text(it) +
                               ", record " + num(it.DATA_REF) +
                               ") is not below the entry above its page.");
    }
    auto entry = [&](int i) {
      const ITEM& it = page.items[i];
      out.entry_list.push_back(IndexEntry{key_text(it), it.DATA_REF, static_cast<std::int16_t>(p)});
    };
    // A left link of 0 marks a leaf. The first leaf reached sets the depth that later leaves are
    // compared with, and the level count reported.
    if (page.LEFT_PAGE == 0) {
      for (int i = 1; i <= n; ++i) entry(i);
      if (leaf_depth < 0) {
        leaf_depth = d;
        leaf_page = p;
        out.levels = d;
      } else if (d != leaf_depth) {
        out.problems.push_back("Leaf page " + num(p) + " lies at depth " + num(d) + ", leaf page " +
                               num(leaf_page) + " at depth " + num(leaf_depth) + ".");
      }
      return;
    }
    // Visits children and items alternately, which puts entry_list in key order. With n = 2 the
    // order is LEFT_PAGE, item 1, item 1's right page, item 2, item 2's right page.
    for (int i = 0; i <= n; ++i) {
      int child = i == 0 ? page.LEFT_PAGE : page.items[i].RIGHT_PAGE;
      // Child i must lie between item i and item i + 1; the outermost children inherit this page's
      // own bounds. The pointers stay valid because page lives in this call until the children
      // return.
      const ITEM* clo = i == 0 ? lo : &page.items[i];
      const ITEM* chi = i == n ? hi : &page.items[i + 1];
      visit(child, d + 1, clo, chi);
      if (i < n) entry(i + 1);
    }
  }
};

CheckResult check(Source& src) {
  CheckResult out;
  const int rc = src.record_count;
  out.RECORD_COUNT = rc;
  // Record 0 is the header and no link may name it: with rc = 5 the valid numbers are 1 to 4.
  auto in_file = [&](int r) { return r >= 1 && r < rc; };

  // Header.
  if (src.first_free != -1 && !in_file(src.first_free))
    out.problems.push_back("The header's first free record " + num(src.first_free) +
                           " lies outside the file (" + num(rc) + " records).");
  // The header record can't be free, so at most rc - 1 records are: with rc = 5, 0 to 4 are
  // accepted. A count of no records accepts only 0.
  if (src.free_count < 0 || src.free_count >= (rc > 0 ? rc : 1))
    out.problems.push_back("The header's free count " + num(src.free_count) +
                           " does not fit a file of " + num(rc) + " records.");
  if (src.is_index && src.root != 0 && !in_file(src.root))
    out.problems.push_back("The header's root page " + num(src.root) + " lies outside the file (" +
                           num(rc) + " records).");
  if (!src.is_index && src.root != 0)
    out.problems.push_back("The header's root word is " + num(src.root) +
                           " in a data file; it should be 0.");

  // Free list.
  std::vector<char> on_free(static_cast<std::size_t>(rc > 0 ? rc : 1), 0);
  int length = 0;
  // Ends at -1 or at the first fault. It can't run on, because each further pass marks a record
  // that was not marked before.
  for (int r = src.first_free; r != -1;) {
    if (!in_file(r)) break;  // reported above or below
    if (on_free[static_cast<std::size_t>(r)]) {
      out.problems.push_back("The free list runs in a cycle: record " + num(r) +
                             " comes round again.");
      break;
    }
    on_free[static_cast<std::size_t>(r)] = 1;
    out.free_list.push_back(static_cast<std::int16_t>(r));
    ++length;
    std::vector<std::uint8_t> buf;
    if (!read_record(src, r, buf)) {
      out.problems.push_back("Free record " + num(r) + " cannot be read.");
      break;
    }
    // A free record holds the number of the next free one in its first two bytes, with -1 at the
    // end of the list.
    int next = base::coding::get_int16(buf.data());
    if (next != -1 && !in_file(next)) {
      out.problems.push_back("Free record " + num(r) + " links to " + num(next) +
                             ", outside the file (" + num(rc) + " records).");
      break;
    }
    r = next;
  }
  // After an early break, length covers only the part that was followed, so a broken chain can
  // bring this sentence as well as the one naming the break.
  if (length != src.free_count)
    out.problems.push_back("The free list holds " + num(length) + " records; the header says " +
                           num(src.free_count) + ".");

  if (src.is_data) {
    RecordBlocks blocks(*src.file, src.rec_len, rc);
    for (int r = 1; r < rc; ++r) {
      if (on_free[static_cast<std::size_t>(r)]) continue;
      const std::uint8_t* rec = blocks.record(r);
      if (rec == nullptr) continue;
      // The same word that links a free record must be 0 in a record in use, so a nonzero value
      // here points to a record missing from the free list.
      int w = base::coding::get_int16(rec);
      if (w != 0)
        out.problems.push_back("Record " + num(r) +
                               " is not on the free list, but its first word is " + num(w) +
                               ", not 0.");
    }
  }

  if (src.is_index) {
    load_image(src);
    Walk walk{src, out, on_free, std::vector<char>(on_free.size(), 0)};
    // A root outside the file was already reported with the header, so the walk is left out rather
    // than reporting it twice. With no walk, the loop below names each page that is not free.
    if (src.root != 0 && in_file(src.root)) walk.visit(src.root, 1, nullptr, nullptr);
    for (int r = 1; r < rc; ++r)
      if (!walk.reached[static_cast<std::size_t>(r)] && !on_free[static_cast<std::size_t>(r)])
        out.problems.push_back("Page " + num(r) + " is neither in the tree nor on the free list.");
  }
  // Added here once for all sentences; those from open_closed carry the name already, as they
  // never pass through check.
  for (std::string& p : out.problems) p = src.name + ": " + p;
  return out;
}

void fill_from(Source& src, DATA_FILE& f) {
  src.file = &f.file;
  src.name = f.file.name;
  src.rec_len = f.REC_LEN;
  src.record_count = f.RECORD_COUNT;
  src.first_free = f.FIRST_FREE;
  src.free_count = f.FREE_COUNT;
  src.root = f.HEADER_ROOT;
}

// Opens a closed file and reads its header; false (with a problem) when the
// file cannot be read at all.
bool open_closed(Source& src, files::File& file, const std::string& name, int rec_len,
                 CheckResult& out) {
  src.file = &file;
  src.name = name;
  src.rec_len = rec_len;
  if (files::open_read(file, name) != 0) {
    const files::Fault why = files::last_fault();
    out.problems.push_back(name + ": the file cannot be opened: " +
                           (why == files::Fault::kMissing    ? "there is no such file."
                            : why == files::Fault::kReadOnly ? "this user may not read it."
                                                             : "the system refused it."));
    out.opened = false;
    return false;
  }
  // The file's length as committed: records a small change appended may
  // wait behind its end.
  std::int64_t bytes = 0;
  files::size(file, bytes);
  if (bytes > 0) bytes = committed::bytes_as_committed(file, bytes);
  std::vector<std::uint8_t> head(static_cast<std::size_t>(rec_len), 0);
  std::size_t got = 0;
  if (bytes == 0 || files::read_at(file, 0, head.data(), head.size(), got) != 0) {
    out.problems.push_back(name + ": the file is empty; it has no header record.");
    files::close(file);
    return false;
  }
  committed::lay_over(file, 0, head.data(), head.size());
  // Rounds up, so a part record at the end counts as one: 250 bytes at length 100 make 3 records.
  std::int64_t records = (bytes + rec_len - 1) / rec_len;
  // Checked before the count is narrowed to int, and needed because record numbers are later
  // stored in 16 bits.
  if (records > kMaxRecords) {
    out.problems.push_back(name + ": the file holds " + std::to_string(records) +
                           " records, more than 32767.");
    files::close(file);
    return false;
  }
  src.record_count = static_cast<int>(records);
  const FileHeader header = decode_file_header(head.data());
  src.first_free = header.FIRST_FREE;
  src.free_count = header.FREE_COUNT;
  src.root = header.ROOT;
  return true;
}

}  // namespace

CheckResult check_index(INDEX_FILE& x) {
  Source src;
  fill_from(src, x);
  // Replaces the header's root word set by fill_from: for an open index the tree is walked from
  // the root it holds in memory.
  src.root = x.ROOT;
  src.is_index = true;
  src.key_length = x.KEY_LENGTH;
  src.duplicates = x.ALLOW_DUPLICATES;
  src.open_index = &x;
  return check(src);
}

// With is_data false only the header and the free list are checked, as is_index stays false too;
// the root word must be 0 in either case.
CheckResult check_record_file(DATA_FILE& f, bool is_data) {
  Source src;
  fill_from(src, f);
  src.is_data = is_data;
  return check(src);
}

CheckResult check_index_file(const std::string& name, int key_length, bool duplicates) {
  CheckResult out;
  Source src;
  files::File file;
  if (!open_closed(src, file, name, index_rec_len(key_length), out)) return out;
  src.is_index = true;
  src.key_length = key_length;
  src.duplicates = duplicates;
  // Overwriting out loses nothing, since open_closed adds no problem when it returns true. The
  // file must stay open until check is done, because src only points to it.
  out = check(src);
  files::close(file);
  return out;
}

CheckResult check_data_file(const std::string& name, int rec_len) {
  CheckResult out;
  Source src;
  files::File file;
  if (!open_closed(src, file, name, rec_len, out)) return out;
  src.is_data = true;
  out = check(src);
  files::close(file);
  return out;
}

}  // namespace storage
