// Index trees: lookups, walks, splits, merges, duplicates and key cutting,
// all with a page cache of only the pages a tree operation pins at once, so
// that nearly every fetch pushes a page out; and the pins a deep insertion
// and a deep removal need.
#include "engine/index_tree.h"

#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "support/harness.h"
#include "support/storage_support.h"

namespace {

using namespace storage;

class IndexTree : public harness::Test {
 protected:
  void open(int key_length, bool dup, int pages = kMostPinnedPages) {
    INIT_INDEX();
    set_cache_pages(pages);
    MAKE_INDEX(x, "C:T.IDX", key_length, dup ? 1 : 0);
    ASSERT_TRUE(OK);
  }
  void TearDown() override {
    EXPECT_EQ(pinned_pages(), 0) << "a page is left pinned";
    if (file_open(x)) {
      EXPECT_SOUND_INDEX(x);
      CLOSE_INDEX(x);
    }
    harness::Test::TearDown();
  }
  bool add(const std::string& key, int r) {
    std::string k = key;
    std::int16_t R = static_cast<std::int16_t>(r);
    ADD_KEY(x, R, k);
    return OK;
  }
  bool del(const std::string& key, int r = 0) {
    std::string k = key;
    std::int16_t R = static_cast<std::int16_t>(r);
    DELETE_KEY(x, R, k);
    return OK;
  }
  // Every entry, walked forward from a cleared position.
  std::vector<std::pair<std::string, int>> forward() {
    std::vector<std::pair<std::string, int>> out;
    CLEAR_KEY(x);
    std::string k;
    std::int16_t R;
    for (NEXT_KEY(x, R, k); OK; NEXT_KEY(x, R, k)) out.emplace_back(k, R);
    return out;
  }
  // A copy of page p as the cache holds it.
  PAGE page(int p) {
    PageRef held;
    GET_PAGE(x, static_cast<std::int16_t>(p), held);
    return *held;
  }
  static std::string code(int i) {
    char b[8];
    std::snprintf(b, sizeof b, "K%02d", i);
    return b;
  }
  INDEX_FILE x;
};

TEST_F(IndexTree, EmptyTreeFindsNothing) {
  open(10, false);
  std::string k = "A";
  std::int16_t R = 0;
  FIND_KEY(x, R, k);
  EXPECT_FALSE(OK);
  SEARCH_KEY(x, R, k);
  EXPECT_FALSE(OK);
  NEXT_KEY(x, R, k);
  EXPECT_FALSE(OK);
  PREV_KEY(x, R, k);
  EXPECT_FALSE(OK);
  DELETE_KEY(x, R, k);
  EXPECT_FALSE(OK);
  EXPECT_EQ(x.ROOT, 0);
}

TEST_F(IndexTree, TwentyFifthKeySplitsTheRoot) {
  open(10, false);
  for (int i = 1; i <= 24; ++i) ASSERT_TRUE(add(code(i), i));
  EXPECT_EQ(x.ROOT, 1);
  EXPECT_EQ(page(1).ITEM_COUNT, 24);
  ASSERT_TRUE(add(code(25), 25));
  ASSERT_NE(x.ROOT, 1);
  const PAGE& root = page(x.ROOT);
  ASSERT_EQ(root.ITEM_COUNT, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(root.items[1].KEY), 3), code(13));
  int left = root.LEFT_PAGE, right = root.items[1].RIGHT_PAGE;
  EXPECT_EQ(page(left).ITEM_COUNT, 12);
  EXPECT_EQ(page(right).ITEM_COUNT, 12);
  EXPECT_EQ(FILE_LEN(x), 4);
  auto all = forward();
  ASSERT_EQ(all.size(), 25u);
  for (int i = 1; i <= 25; ++i) EXPECT_EQ(all[static_cast<std::size_t>(i - 1)].first, code(i));
}

TEST_F(IndexTree, ExistingEntriesAreRefused) {
  open(10, false);
  ASSERT_TRUE(add("A", 1));
  EXPECT_FALSE(add("A", 2)) << "a unique index holds a key once";
  EXPECT_EQ(forward(), (std::vector<std::pair<std::string, int>>{{"A", 1}}));
  CLOSE_INDEX(x);
  open(15, true);
  ASSERT_TRUE(add("A", 1));
  EXPECT_FALSE(add("A", 1));
  EXPECT_TRUE(add("A", 2));
  EXPECT_EQ(forward(), (std::vector<std::pair<std::string, int>>{{"A", 1}, {"A", 2}}));
}

TEST_F(IndexTree, DuplicatesComeInRecordOrder) {
  open(15, true);
  for (int r : {7, 3, 5}) add("K", r);
  add("J", 9);
  add("L", 1);
  std::string k = "K";
  std::int16_t R = 0;
  FIND_KEY(x, R, k);
  ASSERT_TRUE(OK);
  EXPECT_EQ(R, 3);
  NEXT_KEY(x, R, k);
  EXPECT_EQ(R, 5);
  NEXT_KEY(x, R, k);
  EXPECT_EQ(R, 7);
  NEXT_KEY(x, R, k);
  EXPECT_EQ(k, "L");
  // A failed find leaves the next entry above in key and R.
  k = "JA";
  FIND_KEY(x, R, k);
  EXPECT_FALSE(OK);
  EXPECT_EQ(k, "K");
  EXPECT_EQ(R, 3);
  // Only the entry with both key and record number goes.
  EXPECT_FALSE(del("K", 4));
  EXPECT_TRUE(del("K", 5));
  EXPECT_EQ(forward(),
            (std::vector<std::pair<std::string, int>>{{"J", 9}, {"K", 3}, {"K", 7}, {"L", 1}}));
}

TEST_F(IndexTree, LongKeysAreCutAndTheCallersKeyShortened) {
  open(10, false);
  std::string k = "ABCDEFGHIJKLMNOP";
  std::int16_t R = 4;
  ADD_KEY(x, R, k);
  EXPECT_EQ(k, "ABCDEFGHIJ");
  k = "ABCDEFGHIJXYZ";
  R = 0;
  FIND_KEY(x, R, k);
  EXPECT_TRUE(OK);
  EXPECT_EQ(R, 4);
  EXPECT_EQ(k, "ABCDEFGHIJ");
  k = "ABCDEFGHIJQQ";
  EXPECT_FALSE(add(k, 5)) << "the same first ten characters are the same key";
  k = "ABCDEFGHIJ-";
  DELETE_KEY(x, R, k);
  EXPECT_TRUE(OK);
  EXPECT_EQ(k, "ABCDEFGHIJ");
}

TEST_F(IndexTree, KeysCompareAsUnsignedBytesPrefixFirst) {
  open(15, false);
  for (const char* key : {"\xE9t\xE9", "AB", "A", "ABA", "B", "\x7F"}) add(key, 1);
  std::vector<std::string> keys;
  for (auto& e : forward()) keys.push_back(e.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "AB", "ABA", "B", "\x7F", "\xE9t\xE9"}));
}

TEST_F(IndexTree, WalksWrapAroundAtBothEnds) {
  open(10, false);
  for (int i = 1; i <= 60; ++i) add(code(i), i);
  std::string k;
  std::int16_t R;
  k = code(60);
  FIND_KEY(x, R, k);
  NEXT_KEY(x, R, k);
  EXPECT_FALSE(OK);
  NEXT_KEY(x, R, k);
  EXPECT_TRUE(OK);
  EXPECT_EQ(k, code(1));
  PREV_KEY(x, R, k);
  EXPECT_FALSE(OK);
  PREV_KEY(x, R, k);
  EXPECT_EQ(k, code(60));
  // Backward over the whole tree.
  for (int i = 59; i >= 1; --i) {
    PREV_KEY(x, R, k);
    ASSERT_TRUE(OK);
    EXPECT_EQ(R, i);
  }
  // A failed unique find stands just before where the key would be.
  k = "K30A";
  FIND_KEY(x, R, k);
  EXPECT_FALSE(OK);
  EXPECT_EQ(k, "K30A");
  NEXT_KEY(x, R, k);
  EXPECT_EQ(k, code(31));
  k = "K30A";
  SEARCH_KEY(x, R, k);
  EXPECT_TRUE(OK);
  EXPECT_EQ(k, code(31));
}

// Deleting any one entry of the two-level tree of 25 merges the leaves into
// one page of 24, which becomes the root; the old root page is freed.
TEST_F(IndexTree, DeleteFromTwoLevelsMergesIntoTheRoot) {
  for (int victim = 1; victim <= 25; ++victim) {
    SCOPED_TRACE(victim);
    open(10, false);
    for (int i = 1; i <= 25; ++i) add(code(i), i);
    std::int16_t old_root = x.ROOT;
    std::string k = code(victim);
    std::int16_t R = 0;
    DELETE_KEY(x, R, k);
    ASSERT_TRUE(OK);
    EXPECT_EQ(R, victim);
    EXPECT_NE(x.ROOT, old_root);
    EXPECT_EQ(page(x.ROOT).ITEM_COUNT, 24);
    EXPECT_EQ(page(x.ROOT).LEFT_PAGE, 0);
    EXPECT_EQ(USED_RECS(x), 1);
    EXPECT_EQ(x.FREE_COUNT, 2);
    auto all = forward();
    ASSERT_EQ(all.size(), 24u);
    for (auto& e : all) EXPECT_NE(e.first, code(victim));
    EXPECT_SOUND_INDEX(x);
    CLOSE_INDEX(x);
  }
}

// Borrowing moves half the sibling's surplus: a right sibling of 24 leaves
// pages of 17 and 18, and an inner entry deleted is replaced by its
// predecessor.
TEST_F(IndexTree, BorrowingAndPredecessorReplacement) {
  open(10, false);
  for (int i = 1; i <= 25; ++i) add(code(i), i);   // leaves K01-K12 | K14-K25
  for (int i = 26; i <= 36; ++i) add(code(i), i);  // the right leaf grows to 23
  add("K135", 99);                                 // ... and to 24
  const PAGE& root = page(x.ROOT);
  int left = root.LEFT_PAGE, right = root.items[1].RIGHT_PAGE;
  ASSERT_EQ(page(right).ITEM_COUNT, 24);
  ASSERT_TRUE(del(code(1)));  // the left leaf falls to 11 and borrows
  EXPECT_EQ(page(left).ITEM_COUNT, 17);
  EXPECT_EQ(page(right).ITEM_COUNT, 18);
  EXPECT_SOUND_INDEX(x);
  // The root's entry is an inner entry: its predecessor takes its place.
  std::string inner(reinterpret_cast<const char*>(page(x.ROOT).items[1].KEY),
                    page(x.ROOT).items[1].key_len);
  std::string before = page(left).items[17].key_len
                           ? std::string(reinterpret_cast<const char*>(page(left).items[17].KEY),
                                         page(left).items[17].key_len)
                           : "";
  ASSERT_TRUE(del(inner));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page(x.ROOT).items[1].KEY),
                        page(x.ROOT).items[1].key_len),
            before);
  auto all = forward();
  EXPECT_EQ(all.size(), 35u);
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].first, all[i].first);
}

}  // namespace

namespace {

// Keys added in ascending order leave every page at the least fill, so 6000 of
// them need all four levels of the path; every walk and every deletion must
// still agree with the order.
TEST_F(IndexTree, FourLevelTreeWalksAndEmptiesCleanly) {
  open(10, false);
  const int n = 6000;
  for (int i = 1; i <= n; ++i) {
    char b[12];
    std::snprintf(b, sizeof b, "%06d", i);
    ASSERT_TRUE(add(b, i));
  }
  auto r = check_index(x);
  EXPECT_TRUE(r.problems.empty()) << storage_test::joined(r);
  EXPECT_EQ(r.levels, 4);
  EXPECT_EQ(r.entries, n);
  auto all = forward();
  ASSERT_EQ(all.size(), static_cast<std::size_t>(n));
  std::string k;
  std::int16_t R;
  CLEAR_KEY(x);
  for (int i = n; i >= 1; --i) {
    PREV_KEY(x, R, k);
    ASSERT_TRUE(OK);
    ASSERT_EQ(R, i);
  }
  // Delete in a scattered order, checking as the tree shrinks.
  for (int step = 0; step < n; ++step) {
    int i = 1 + static_cast<int>((static_cast<long>(step) * 2731) % n);
    char b[12];
    std::snprintf(b, sizeof b, "%06d", i);
    ASSERT_TRUE(del(b)) << b;
    if (step % 500 == 0) EXPECT_SOUND_INDEX(x);
  }
  EXPECT_EQ(x.ROOT, 0);
  EXPECT_EQ(USED_RECS(x), 0);
}

// A removal from a four-level tree whose pages all hold the least (so every
// level merges), and an insertion that splits a leaf under it: the deepest
// step holds the path's four pages and a fifth (the sibling beside the
// child, the new page of the split). A cache of that many pages serves each,
// pushing pages out at every step; one page fewer is the cache's internal
// fault, reported as such and with every pin let go, never a page reused
// under a handle. A pin that leaks makes the five pages too few in turn.
TEST_F(IndexTree, DeepChangesNeedOnePinnedPagePerLevelAndOneMore) {
  auto number = [](int i) {
    char b[12];
    std::snprintf(b, sizeof b, "%06d", i);
    return std::string(b);
  };
  const int n = 6000;
  // Removes the first entry: its leaf and each page above it merge.
  auto remove_first = [&] { return del(number(1)) ? n - 1 : -1; };
  // Thirteen entries into the leaf of 003000: the thirteenth splits it.
  auto split_a_leaf = [&] {
    for (int i = 1; i <= 13; ++i)
      if (!add(number(3000) + static_cast<char>('A' + i), n + i)) return -1;
    return n + 13;
  };
  struct Case {
    const char* change;
    std::function<int()> run;  // the entries afterwards, -1 when refused
    int pages;
    const char* fault;  // the internal fault expected, or nullptr
  };
  const char* too_few = "the page cache's 4 pages are all pinned";
  const Case cases[] = {
      {"a removal merging at every level", remove_first, kMostPinnedPages, nullptr},
      {"a removal merging at every level", remove_first, kMostPinnedPages - 1, too_few},
      {"an insertion splitting a leaf", split_a_leaf, kMostPinnedPages, nullptr},
      {"an insertion splitting a leaf", split_a_leaf, kMostPinnedPages - 1, too_few},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.change) + ", " + std::to_string(c.pages) + " pages");
    open(10, false, kCacheSlots);
    for (int i = 1; i <= n; ++i) ASSERT_TRUE(add(number(i), i));
    ASSERT_EQ(check_index(x).levels, 4);
    CLOSE_INDEX(x);
    INIT_INDEX();
    set_cache_pages(c.pages);
    OPEN_INDEX(x, "C:T.IDX", 10, 0);
    ASSERT_TRUE(OK);
    std::string fault;
    int entries = -1;
    try {
      entries = c.run();
    } catch (const base::Failure& f) {
      EXPECT_EQ(f.kind, base::Failure::Kind::kFatal);
      fault = f.reason;
    }
    EXPECT_EQ(pinned_pages(), 0);
    if (c.fault == nullptr) {
      EXPECT_EQ(fault, "");
      EXPECT_SOUND_INDEX(x);
      EXPECT_EQ(forward().size(), static_cast<std::size_t>(entries));
      CLOSE_INDEX(x);
    } else {
      EXPECT_EQ(fault, c.fault);
      files::close(x.file);  // the change was cut short: nothing of it is written
      INIT_INDEX();
    }
  }
}

}  // namespace
