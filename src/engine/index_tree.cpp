// B-tree key operations over the pages of keyed_files.h.
//
// Pages are reached only through the cache, each through a pinned handle
// (PageRef): a page is held for as long as the code works on it, across the
// descent below it and the splits and merges that come back up, and is never
// fetched again to be sure of it. A descent holds one page per level, and a
// split or a merge one more (the new page, or the sibling beside the child),
// so no operation pins more than kMostPinnedPages at once.
#include "engine/index_tree.h"

#include <cstring>

namespace storage {
namespace {

// Item i of the page held; an index outside 1..24 can only come from a
// damaged page, and is reported as such.
ITEM& item_at(const PageRef& page, int i) {
  if (i < 1 || i > PAGE_SIZE) damaged(page.owner(), page.page_no());
  return page->items[i];
}

void set_count(const PageRef& page, int n) {
  if (n < 0 || n > PAGE_SIZE) damaged(page.owner(), page.page_no());
  page->ITEM_COUNT = static_cast<std::uint8_t>(n);
}

int count_of(const PageRef& page) { return page->ITEM_COUNT; }

// The subtree left of item i + 1: LEFT_PAGE for i = 0, else item i's RIGHT_PAGE.
std::int16_t child_at(const PageRef& page, int i) {
  return i == 0 ? page->LEFT_PAGE : item_at(page, i).RIGHT_PAGE;
}

std::string key_of(const ITEM& it) {
  std::size_t n = it.key_len > kMaxKeyLength ? kMaxKeyLength : it.key_len;
  return std::string(reinterpret_cast<const char*>(it.KEY), n);
}

int comp_item(const INDEX_FILE& x, const std::string& key, int r, const ITEM& it) {
  std::size_t n = it.key_len > kMaxKeyLength ? kMaxKeyLength : it.key_len;
  std::size_t m = key.size() < n ? key.size() : n;
  // Byte by byte, as unsigned bytes: the keys are short, and most pairs
  // differ early.
  for (std::size_t i = 0; i < m; ++i) {
    const auto a = static_cast<std::uint8_t>(key[i]);
    if (a != it.KEY[i]) return a < it.KEY[i] ? -1 : 1;
  }
  if (key.size() != n) return key.size() < n ? -1 : 1;
  if (!x.ALLOW_DUPLICATES) return 0;
  return r < it.DATA_REF ? -1 : (r > it.DATA_REF ? 1 : 0);
}

ITEM make_item(const std::string& key, std::int16_t R) {
  ITEM it;
  it.DATA_REF = R;
  it.RIGHT_PAGE = 0;
  it.key_len = static_cast<std::uint8_t>(key.size());
  std::memcpy(it.KEY, key.data(), key.size());
  return it;
}

void trunc_key(const INDEX_FILE& x, std::string& key) {
  if (key.size() > static_cast<std::size_t>(x.KEY_LENGTH))
    key.resize(static_cast<std::size_t>(x.KEY_LENGTH));
}

// The page search: found when item K equals the entry; otherwise H is the
// last item below it (0: none).
void page_search(const INDEX_FILE& x, const PageRef& page, const std::string& key, int r,
                 bool& found, int& K, int& H) {
  int n = count_of(page);
  found = false;
  K = 0;
  H = 0;
  if (n == 0) return;
  int L = 1;
  H = n;
  do {
    K = (L + H) / 2;
    int c = comp_item(x, key, r, item_at(page, K));
    if (c <= 0) H = K - 1;
    if (c >= 0) L = K + 1;
  } while (H >= L);
  found = L - H > 1;
}

void push(INDEX_FILE& x, std::int16_t page, int index) {
  if (x.DEPTH >= kMaxLevels) damaged(x, page);
  ++x.DEPTH;
  x.PATH[x.DEPTH].PAGE_NO = page;
  x.PATH[x.DEPTH].item_index = static_cast<std::int16_t>(index);
}

// Finds the entry (key, r) (with duplicates; otherwise key) and positions on
// it, or just before where it would be.
void locate(INDEX_FILE& x, std::int16_t& R, std::string& key, int r = 0) {
  trunc_key(x, key);
  OK = false;
  x.DEPTH = 0;
  std::int16_t p = x.ROOT;
  PageRef page;
  while (p != 0 && !OK) {
    push(x, p, 0);
    GET_PAGE(x, p, page);
    bool found;
    int K, H;
    page_search(x, page, key, r, found, K, H);
    if (found) {
      R = item_at(page, K).DATA_REF;
      H = K;
      OK = true;
    }
    x.PATH[x.DEPTH].item_index = static_cast<std::int16_t>(H);
    p = child_at(page, H);
  }
  if (!OK && x.DEPTH > 0) {
    while (x.DEPTH > 1 && x.PATH[x.DEPTH].item_index == 0) --x.DEPTH;
    if (x.PATH[x.DEPTH].item_index == 0) x.DEPTH = 0;
  }
}

// One step down the tree, for insertion and deletion alike: page p of the
// subtree at `level` held, and where the entry (key, r) is on it (found, at
// K) or would be (after item H). A path longer than the tree can be is
// damage (a page that leads back to itself).
struct Step {
  PageRef page;
  bool found = false;
  int K = 0, H = 0;
};

Step descend(INDEX_FILE& x, std::int16_t p, const std::string& key, int r, int level) {
  if (level > kMaxLevels) damaged(x, p);
  Step st;
  GET_PAGE(x, p, st.page);
  page_search(x, st.page, key, r, st.found, st.K, st.H);
  return st;
}

// ---- insertion ----

// Inserts into subtree p; true when an item comes back up (in `up`). Page p
// stays held while its subtree takes the entry.
bool insert(INDEX_FILE& x, std::int16_t p, const std::string& key, std::int16_t R, ITEM& up,
            int level) {
  if (p == 0) {
    up = make_item(key, R);
    return true;
  }
  const Step st = descend(x, p, key, R, level);
  const PageRef& s = st.page;
  const int H = st.H;
  if (st.found) {
    OK = false;
    return false;
  }
  ITEM carried;
  if (!insert(x, child_at(s, H), key, R, carried, level + 1)) return false;
  int n = count_of(s);
  if (n < PAGE_SIZE) {
    for (int i = n; i >= H + 1; --i) item_at(s, i + 1) = item_at(s, i);
    item_at(s, H + 1) = carried;
    set_count(s, n + 1);
    UPDATE_PAGE(s);
    return false;
  }
  std::int16_t np;
  PageRef ns;
  NEW_PAGE(x, np, ns);
  ITEM rising;
  if (H <= ORDER) {
    if (H == ORDER) {
      rising = carried;
    } else {
      rising = item_at(s, ORDER);
      for (int i = ORDER - 1; i >= H + 1; --i) item_at(s, i + 1) = item_at(s, i);
      item_at(s, H + 1) = carried;
    }
    for (int i = 1; i <= ORDER; ++i) item_at(ns, i) = item_at(s, ORDER + i);
  } else {
    int h = H - ORDER;
    rising = item_at(s, ORDER + 1);
    for (int i = 1; i <= h - 1; ++i) item_at(ns, i) = item_at(s, ORDER + 1 + i);
    item_at(ns, h) = carried;
    for (int i = h + 1; i <= ORDER; ++i) item_at(ns, i) = item_at(s, ORDER + i);
  }
  set_count(s, ORDER);
  set_count(ns, ORDER);
  ns->LEFT_PAGE = rising.RIGHT_PAGE;
  rising.RIGHT_PAGE = np;
  UPDATE_PAGE(ns);
  UPDATE_PAGE(s);
  up = rising;
  return true;
}

// ---- deletion ----

// Child c of the parent held in ps (at position h) holds too few items:
// borrow from a sibling or merge with it. Returns the too-small flag for the
// parent.
bool balance(INDEX_FILE& x, const PageRef& ps, std::int16_t c, int h) {
  const std::int16_t P = ps.page_no();
  PageRef cs, ss;
  bool small = false;
  if (h < count_of(ps)) {
    ++h;
    std::int16_t s = item_at(ps, h).RIGHT_PAGE;
    if (s == c || s == P || c == P) damaged(x, P);
    GET_PAGE(x, s, ss);
    GET_PAGE(x, c, cs);
    int cc = count_of(cs), sc = count_of(ss);
    int m = (sc - (ORDER - 1)) / 2;
    item_at(cs, cc + 1) = item_at(ps, h);
    item_at(cs, cc + 1).RIGHT_PAGE = ss->LEFT_PAGE;
    if (m > 0) {
      for (int i = 1; i <= m - 1; ++i) item_at(cs, cc + 1 + i) = item_at(ss, i);
      ITEM moving = item_at(ss, m);
      ss->LEFT_PAGE = moving.RIGHT_PAGE;
      moving.RIGHT_PAGE = s;
      item_at(ps, h) = moving;
      for (int i = m + 1; i <= sc; ++i) item_at(ss, i - m) = item_at(ss, i);
      set_count(ss, sc - m);
      set_count(cs, cc + m);
      UPDATE_PAGE(ss);
    } else {
      for (int i = 1; i <= sc; ++i) item_at(cs, cc + 1 + i) = item_at(ss, i);
      int pc = count_of(ps);
      for (int i = h; i <= pc - 1; ++i) item_at(ps, i) = item_at(ps, i + 1);
      set_count(cs, cc + 1 + sc);
      set_count(ps, pc - 1);
      RETURN_PAGE(ss);
      small = pc - 1 < ORDER;
    }
    UPDATE_PAGE(cs);
  } else {
    std::int16_t s = h == 1 ? ps->LEFT_PAGE : item_at(ps, h - 1).RIGHT_PAGE;
    if (s == c || s == P || c == P) damaged(x, P);
    GET_PAGE(x, s, ss);
    GET_PAGE(x, c, cs);
    int cc = count_of(cs), sc = count_of(ss);
    int n = sc + 1;
    int m = (n - ORDER) / 2;
    if (m > 0) {
      for (int i = cc; i >= 1; --i) item_at(cs, i + m) = item_at(cs, i);
      item_at(cs, m) = item_at(ps, h);
      item_at(cs, m).RIGHT_PAGE = cs->LEFT_PAGE;
      n -= m;
      for (int i = 1; i <= m - 1; ++i) item_at(cs, i) = item_at(ss, n + i);
      ITEM moving = item_at(ss, n);
      cs->LEFT_PAGE = moving.RIGHT_PAGE;
      moving.RIGHT_PAGE = c;
      item_at(ps, h) = moving;
      set_count(ss, n - 1);
      set_count(cs, cc + m);
      UPDATE_PAGE(cs);
    } else {
      item_at(ss, n) = item_at(ps, h);
      item_at(ss, n).RIGHT_PAGE = cs->LEFT_PAGE;
      for (int i = 1; i <= cc; ++i) item_at(ss, n + i) = item_at(cs, i);
      set_count(ss, n + cc);
      int pc = count_of(ps);
      set_count(ps, pc - 1);
      RETURN_PAGE(cs);
      small = pc - 1 < ORDER;
    }
    UPDATE_PAGE(ss);
  }
  UPDATE_PAGE(ps);
  return small;
}

// Replaces item K of the page held in ms by its predecessor, the last entry
// of subtree q. Returns the too-small flag for q.
bool replace_by_predecessor(INDEX_FILE& x, std::int16_t q, const PageRef& ms, int K, int level) {
  if (level > kMaxLevels) damaged(x, q);
  PageRef s;
  GET_PAGE(x, q, s);
  int n = count_of(s);
  if (n == 0) damaged(x, q);
  std::int16_t r = item_at(s, n).RIGHT_PAGE;
  if (r != 0) {
    if (replace_by_predecessor(x, r, ms, K, level + 1)) return balance(x, s, r, n);
    return false;
  }
  if (q == ms.page_no()) damaged(x, q);
  ITEM last = item_at(s, n);
  last.RIGHT_PAGE = item_at(ms, K).RIGHT_PAGE;
  item_at(ms, K) = last;
  set_count(s, n - 1);
  UPDATE_PAGE(ms);
  UPDATE_PAGE(s);
  return n - 1 < ORDER;
}

// Deletes from subtree p; returns the too-small flag for p. Page p stays
// held while its subtree gives up the entry.
bool remove(INDEX_FILE& x, std::int16_t p, const std::string& key, std::int16_t& R, int level) {
  if (p == 0) {
    OK = false;
    return false;
  }
  const Step st = descend(x, p, key, R, level);
  const PageRef& s = st.page;
  const int K = st.K, H = st.H;
  std::int16_t q = child_at(s, H);
  if (st.found) {
    R = item_at(s, K).DATA_REF;
    if (q == 0) {
      int n = count_of(s);
      for (int i = K; i <= n - 1; ++i) item_at(s, i) = item_at(s, i + 1);
      set_count(s, n - 1);
      UPDATE_PAGE(s);
      return n - 1 < ORDER;
    }
    if (replace_by_predecessor(x, q, s, K, level + 1)) return balance(x, s, q, H);
    return false;
  }
  if (remove(x, q, key, R, level + 1)) return balance(x, s, q, H);
  return false;
}

}  // namespace

int COMP_KEY(const std::string& k1, const std::string& k2, int r1, int r2, bool dup) {
  if (k1 == k2) return dup ? r1 - r2 : 0;
  int c = std::memcmp(k1.data(), k2.data(), k1.size() < k2.size() ? k1.size() : k2.size());
  if (c == 0) return k1.size() < k2.size() ? -1 : 1;
  return c < 0 ? -1 : 1;
}

void FIND_KEY(INDEX_FILE& x, std::int16_t& R, std::string& key) {
  locate(x, R, key);
  if (!OK && x.ALLOW_DUPLICATES) {
    std::string wanted = key;
    NEXT_KEY(x, R, key);
    OK = OK && key == wanted;
  }
}

void SEARCH_KEY(INDEX_FILE& x, std::int16_t& R, std::string& key) {
  locate(x, R, key);
  if (!OK) NEXT_KEY(x, R, key);
}

void seek_after(INDEX_FILE& x, std::int16_t& R, std::string& key) {
  std::int16_t found = 0;
  locate(x, found, key, R);
  NEXT_KEY(x, R, key);
}

void NEXT_KEY(INDEX_FILE& x, std::int16_t& R, std::string& key) {
  PageRef s;
  std::int16_t p;
  if (x.DEPTH == 0) {
    p = x.ROOT;
  } else {
    GET_PAGE(x, x.PATH[x.DEPTH].PAGE_NO, s);
    int i = x.PATH[x.DEPTH].item_index;
    p = (i >= 0 && i <= count_of(s)) ? child_at(s, i) : 0;
  }
  while (p != 0) {
    push(x, p, 0);
    GET_PAGE(x, p, s);
    p = s->LEFT_PAGE;
  }
  if (x.DEPTH > 0) {
    GET_PAGE(x, x.PATH[x.DEPTH].PAGE_NO, s);
    while (x.DEPTH > 1 && x.PATH[x.DEPTH].item_index >= count_of(s)) {
      --x.DEPTH;
      GET_PAGE(x, x.PATH[x.DEPTH].PAGE_NO, s);
    }
    int i = x.PATH[x.DEPTH].item_index;
    if (i >= 0 && i < count_of(s)) {
      ++i;
      x.PATH[x.DEPTH].item_index = static_cast<std::int16_t>(i);
      const ITEM& it = item_at(s, i);
      key = key_of(it);
      R = it.DATA_REF;
    } else {
      x.DEPTH = 0;
    }
  }
  OK = x.DEPTH != 0;
}

void PREV_KEY(INDEX_FILE& x, std::int16_t& R, std::string& key) {
  PageRef s;
  std::int16_t p;
  if (x.DEPTH == 0) {
    p = x.ROOT;
  } else {
    GET_PAGE(x, x.PATH[x.DEPTH].PAGE_NO, s);
    int i = x.PATH[x.DEPTH].item_index - 1;
    if (i < 0 || i > count_of(s)) {
      x.DEPTH = 0;
      OK = false;
      return;
    }
    x.PATH[x.DEPTH].item_index = static_cast<std::int16_t>(i);
    p = child_at(s, i);
  }
  while (p != 0) {
    GET_PAGE(x, p, s);
    int n = count_of(s);
    push(x, p, n);
    p = child_at(s, n);
  }
  if (x.DEPTH > 0) {
    while (x.DEPTH > 1 && x.PATH[x.DEPTH].item_index == 0) --x.DEPTH;
    GET_PAGE(x, x.PATH[x.DEPTH].PAGE_NO, s);
    int i = x.PATH[x.DEPTH].item_index;
    if (i > 0 && i <= count_of(s)) {
      const ITEM& it = item_at(s, i);
      key = key_of(it);
      R = it.DATA_REF;
    } else {
      x.DEPTH = 0;
    }
  }
  OK = x.DEPTH != 0;
}

void CLEAR_KEY(INDEX_FILE& x) { x.DEPTH = 0; }

void ADD_KEY(INDEX_FILE& x, std::int16_t& R, std::string& key) {
  trunc_key(x, key);
  OK = true;
  ITEM up;
  if (insert(x, x.ROOT, key, R, up, 1)) {
    std::int16_t root;
    PageRef s;
    NEW_PAGE(x, root, s);
    s->ITEM_COUNT = 1;
    s->LEFT_PAGE = x.ROOT;
    s->items[1] = up;
    UPDATE_PAGE(s);
    x.ROOT = root;
  }
  x.DEPTH = 0;
}

void DELETE_KEY(INDEX_FILE& x, std::int16_t& R, std::string& key) {
  trunc_key(x, key);
  OK = true;
  if (remove(x, x.ROOT, key, R, 1)) {
    PageRef s;
    GET_PAGE(x, x.ROOT, s);
    if (count_of(s) == 0) {
      std::int16_t next = s->LEFT_PAGE;
      RETURN_PAGE(s);
      x.ROOT = next;
    }
  }
  x.DEPTH = 0;
}

}  // namespace storage
