// Model-based test of the index trees: long random sequences of additions,
// deletions, lookups and walks in both directions, each compared with an
// ordered set of (key, record) entries, with the checker run as the tree
// grows and shrinks and after every close and reopen. Most sequences run with
// a page cache of a few pages, so that pages are pushed out and read back at
// nearly every step, with the changes of the sequence in them.
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "engine/index_tree.h"
#include "support/harness.h"
#include "support/storage_support.h"

namespace {

using namespace storage;

struct Entry {
  std::string key;
  int ref;
  bool operator<(const Entry& o) const {
    // Unsigned byte order, a prefix first: std::string's own order.
    if (key != o.key) return key < o.key;
    return ref < o.ref;
  }
};

struct Config {
  int key_length;
  bool dup;
  unsigned seed;
  int ops;
  int pages;  // the page cache's size
};

class IndexModel : public harness::Test, public ::testing::WithParamInterface<Config> {
 protected:
  INDEX_FILE x;
  std::set<Entry> model;  // with a unique index, refs do not take part in the order
  using It = std::set<Entry>::const_iterator;
  std::optional<It> pos;  // the model's current position
  std::mt19937 rng;
  Config cfg{};

  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  // Keys over a small alphabet, so that prefixes, duplicates and bytes above
  // 127 all occur; some are longer than the key length and get cut.
  std::string random_key() {
    static const char kAlphabet[] = {'A', 'B', 'C', ' ', 'a', '\x7F', '\xC4', '0'};
    int len = 1 + pick(cfg.key_length + 3);
    std::string k;
    for (int i = 0; i < len; ++i) k.push_back(kAlphabet[pick(sizeof kAlphabet)]);
    if (pick(3) == 0) k = k.substr(0, 1 + pick(3));
    return k;
  }
  std::string cut(std::string k) const {
    if (k.size() > static_cast<std::size_t>(cfg.key_length))
      k.resize(static_cast<std::size_t>(cfg.key_length));
    return k;
  }
  It first_with_key_at_least(const std::string& k) const { return model.lower_bound({k, -100000}); }
  // An entry in the model near a random key (nullptr when it is empty).
  const Entry* existing() {
    if (model.empty()) return nullptr;
    It it = first_with_key_at_least(cut(random_key()));
    return it == model.end() ? &*model.begin() : &*it;
  }

  void check_tree() {
    ASSERT_EQ(pinned_pages(), 0) << "a page is left pinned";
    auto r = check_index(x);
    ASSERT_TRUE(r.problems.empty()) << storage_test::joined(r);
    ASSERT_EQ(r.entries, static_cast<int>(model.size()));
  }

  void reopen() {
    CLOSE_INDEX(x);
    auto r = check_index_file("C:M.IDX", cfg.key_length, cfg.dup);
    ASSERT_TRUE(r.problems.empty()) << storage_test::joined(r);
    ASSERT_EQ(r.entries, static_cast<int>(model.size()));
    INIT_INDEX();
    OPEN_INDEX(x, "C:M.IDX", cfg.key_length, cfg.dup);
    ASSERT_TRUE(OK);
    pos.reset();
  }

  void step_add() {
    std::string k = random_key();
    std::string want = cut(k);
    int ref = 1 + pick(cfg.dup ? 40 : 30000);
    bool exists = cfg.dup ? model.count({want, ref}) > 0
                          : first_with_key_at_least(want) != model.end() &&
                                first_with_key_at_least(want)->key == want;
    std::int16_t R = static_cast<std::int16_t>(ref);
    ADD_KEY(x, R, k);
    ASSERT_EQ(k, want);
    ASSERT_EQ(OK, !exists) << "add " << want << " " << ref;
    if (!exists) model.insert({want, ref});
    pos.reset();
  }

  void step_delete() {
    std::string k;
    int ref;
    if (const Entry* e = pick(4) != 0 ? existing() : nullptr) {
      k = e->key + (pick(4) == 0 ? "TAIL-BEYOND-KEY" : "");
      ref = e->ref;
    } else {
      k = random_key();
      ref = 1 + pick(40);
    }
    std::string want = cut(k);
    It it = cfg.dup ? model.find({want, ref}) : first_with_key_at_least(want);
    bool exists = it != model.end() && it->key == want && (!cfg.dup || it->ref == ref);
    std::int16_t R = static_cast<std::int16_t>(cfg.dup ? ref : 0);
    DELETE_KEY(x, R, k);
    ASSERT_EQ(OK, exists) << "delete " << want << " " << ref;
    if (exists) {
      ASSERT_EQ(R, it->ref);
      model.erase(it);
    }
    pos.reset();
  }

  void step_find() {
    std::string k = pick(2) && !model.empty() ? existing()->key : random_key();
    std::string want = cut(k);
    std::int16_t R = -5;
    FIND_KEY(x, R, k);
    It it = first_with_key_at_least(want);
    bool exists = it != model.end() && it->key == want;
    ASSERT_EQ(OK, exists) << "find " << want;
    if (exists) {
      ASSERT_EQ(R, it->ref);
      ASSERT_EQ(k, want);
      pos = it;
    } else if (cfg.dup) {
      if (it != model.end()) {
        ASSERT_EQ(k, it->key);
        ASSERT_EQ(R, it->ref);
        pos = it;
      } else {
        pos.reset();
      }
    } else {
      ASSERT_EQ(k, want);
      ASSERT_EQ(R, -5);
      if (it == model.begin())
        pos.reset();
      else
        pos = std::prev(it);
    }
  }

  void step_search() {
    std::string k = random_key();
    std::string want = cut(k);
    std::int16_t R = -5;
    SEARCH_KEY(x, R, k);
    It it = first_with_key_at_least(want);
    ASSERT_EQ(OK, it != model.end()) << "search " << want;
    if (it != model.end()) {
      ASSERT_EQ(k, it->key);
      ASSERT_EQ(R, it->ref);
      pos = it;
    } else {
      pos.reset();
    }
  }

  void step_walk() {
    bool forward = pick(2) == 0;
    int steps = 1 + pick(30);
    if (pick(8) == 0) {
      CLEAR_KEY(x);
      pos.reset();
    }
    for (int i = 0; i < steps; ++i) {
      std::string k;
      std::int16_t R;
      std::optional<It> next;
      if (forward) {
        It n = pos ? std::next(*pos) : model.begin();
        if (n != model.end()) next = n;
        NEXT_KEY(x, R, k);
      } else {
        if (pos ? *pos != model.begin() : !model.empty())
          next = pos ? std::prev(*pos) : std::prev(model.end());
        PREV_KEY(x, R, k);
      }
      ASSERT_EQ(OK, next.has_value()) << (forward ? "next" : "prev");
      if (next) {
        ASSERT_EQ(k, (*next)->key);
        ASSERT_EQ(R, (*next)->ref);
      }
      pos = next;
    }
  }
};

TEST_P(IndexModel, RandomSequencesAgreeWithTheModel) {
  cfg = GetParam();
  rng.seed(cfg.seed);
  INIT_INDEX();
  set_cache_pages(cfg.pages);
  MAKE_INDEX(x, "C:M.IDX", cfg.key_length, cfg.dup);
  ASSERT_TRUE(OK);
  for (int op = 1; op <= cfg.ops; ++op) {
    // Phases: grow, churn, shrink, so the tree reaches four levels' worth of
    // splits and merges back down to an empty root.
    int phase = op * 3 / cfg.ops;
    int r = pick(100);
    int add_share = phase == 0 ? 60 : (phase == 1 ? 35 : 10);
    int del_share = phase == 0 ? 10 : (phase == 1 ? 35 : 60);
    if (r < add_share)
      step_add();
    else if (r < add_share + del_share)
      step_delete();
    else if (r < add_share + del_share + 10)
      step_find();
    else if (r < add_share + del_share + 18)
      step_search();
    else
      step_walk();
    if (HasFatalFailure()) return;
    if (op % 1000 == 0) check_tree();
    if (op % 7000 == 0) reopen();
    if (HasFatalFailure()) return;
  }
  check_tree();
  // A last walk both ways over everything.
  pos.reset();
  CLEAR_KEY(x);
  std::string k;
  std::int16_t R;
  std::size_t n = 0;
  for (NEXT_KEY(x, R, k); OK; NEXT_KEY(x, R, k)) ++n;
  EXPECT_EQ(n, model.size());
  n = 0;
  for (PREV_KEY(x, R, k); OK; PREV_KEY(x, R, k)) ++n;
  EXPECT_EQ(n, model.size());
  reopen();
  CLOSE_INDEX(x);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, IndexModel,
    ::testing::Values(Config{10, false, 1, 20000, kMostPinnedPages}, Config{15, false, 2, 20000, 6},
                      Config{10, true, 3, 20000, 8}, Config{15, true, 4, 20000, kCacheSlots}),
    [](const ::testing::TestParamInfo<Config>& i) {
      return "key" + std::to_string(i.param.key_length) + (i.param.dup ? "_dup" : "_unique") +
             "_seed" + std::to_string(i.param.seed) + "_pages" + std::to_string(i.param.pages);
    });

}  // namespace
