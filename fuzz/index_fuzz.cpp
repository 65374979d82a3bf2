// Fuzzes the index page reader and a tree walk over a fuzzed index file. The
// bytes are decoded as a page (which must encode back to the same bytes), then
// written to FUZZ.IDX in the current folder and opened as each of the two
// listing indexes: the checker reads it, and the tree operations walk, search,
// add and delete in it, the second time with a page cache of only the pages a
// tree operation pins at once. Damage must end in the keyed-file abort report
// (ProgramEnd), never in a crash, a hang, a read outside a buffer or the
// cache's internal fault (a page cycle or a doubled link must not make the
// tree pin more pages than a sound tree of four levels); a file the checker
// finds sound must stay sound after additions and deletions.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/failure.h"
#include "engine/file_check.h"
#include "engine/index_tree.h"
#include "engine/keyed_files.h"
#include "platform/backend.h"
#include "platform/files.h"

namespace {

using namespace storage;

void page_round_trip(const std::uint8_t* data, std::size_t size, int key_length) {
  const std::size_t len = static_cast<std::size_t>(index_rec_len(key_length));
  std::vector<std::uint8_t> rec(len, 0);
  std::memcpy(rec.data(), data, size < len ? size : len);
  PAGE page;
  UNPACK_PAGE(rec.data(), key_length, page);
  (void)page_fault(page, key_length, 100);
  std::vector<std::uint8_t> again(len, 0);
  PACK_PAGE(page, key_length, again.data());
  if (again != rec) std::abort();
}

void walk(int key_length, bool dup, int pages) {
  bool sound = check_index_file("FUZZ.IDX", key_length, dup).problems.empty();
  INDEX_FILE x;
  INIT_INDEX();
  set_cache_pages(pages);
  try {
    OPEN_INDEX(x, "FUZZ.IDX", key_length, dup ? 1 : 0);
    if (!OK) return;
    std::string k;
    std::int16_t R = 0;
    for (int i = 0; i < 4000; ++i) {
      NEXT_KEY(x, R, k);
      if (!OK) break;
    }
    for (int i = 0; i < 4000; ++i) {
      PREV_KEY(x, R, k);
      if (!OK) break;
    }
    for (const char* probe : {"", "A", "M", "\xFF\xFF", "ZZZZZZZZZZZZZZZZZZ"}) {
      k = probe;
      FIND_KEY(x, R, k);
      NEXT_KEY(x, R, k);
      k = probe;
      SEARCH_KEY(x, R, k);
      PREV_KEY(x, R, k);
    }
    for (int i = 0; i < 40; ++i) {
      k = std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i);
      R = static_cast<std::int16_t>(i + 1);
      ADD_KEY(x, R, k);
    }
    for (int i = 0; i < 40; i += 2) {
      k = std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i);
      R = static_cast<std::int16_t>(i + 1);
      DELETE_KEY(x, R, k);
    }
    if (sound && !check_index(x).problems.empty()) std::abort();
    CLOSE_INDEX(x);
  } catch (const base::Failure& f) {
    if (f.kind != base::Failure::Kind::kKeyedFile) std::abort();
    if (x.file.fd >= 0) files::close(x.file);
    INIT_INDEX();
  } catch (const platform::ProgramEnd&) {
    if (x.file.fd >= 0) files::close(x.file);
    INIT_INDEX();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::reset_all_state();
  page_round_trip(data, size, 10);
  page_round_trip(data, size, 15);
  if (files::write_whole("FUZZ.IDX", data, size) != 0) return 0;
  walk(10, false, kCacheSlots);
  walk(15, true, kMostPinnedPages);
  return 0;
}
