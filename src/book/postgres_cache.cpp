// The rows a desk keeps of a book in PostgreSQL (see postgres_cache.h).
#include "book/postgres_cache.h"

#include <algorithm>
#include <charconv>

namespace storage {
namespace {

// (key, id) against (other_key, other_id) in the walk's order: bytes as
// unsigned values, as the server orders bytea, then the handle.
int order_of(const std::string& key, ListingId id, const std::string& other_key,
             ListingId other_id) {
  const int c = key.compare(other_key);
  if (c != 0) return c < 0 ? -1 : 1;
  return id < other_id ? -1 : id > other_id ? 1 : 0;
}

bool read_hex(std::string_view hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    const auto done = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
    if (done.ec != std::errc{} || done.ptr != hex.data() + i + 2) return false;
    out.push_back(static_cast<char>(v));
  }
  return true;
}

}  // namespace

void RowCache::set_limit(std::size_t most_rows) {
  limit_ = most_rows;
  while (order_.size() > limit_) forget(order_.back().id);
}

const RowCache::Row* RowCache::by_id(ListingId id) {
  const auto it = by_id_.find(id);
  if (it == by_id_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return &*it->second;
}

const RowCache::Row* RowCache::by_code(const std::string& code_key) {
  const auto it = by_code_.find(code_key);
  if (it == by_code_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return &*it->second;
}

const RowCache::Row* RowCache::peek(ListingId id) const {
  const auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : &*it->second;
}

void RowCache::keep(const Row& row) {
  if (limit_ == 0) return;
  forget(row.id);
  // A code is kept by one row only: another row still kept under it is
  // older than this one (the server's unique index says so).
  if (const auto other = by_code_.find(row.code_key); other != by_code_.end())
    forget(other->second->id);
  order_.push_front(row);
  by_id_[row.id] = order_.begin();
  by_code_[row.code_key] = order_.begin();
  while (order_.size() > limit_) forget(order_.back().id);
}

void RowCache::forget(ListingId id) {
  const auto it = by_id_.find(id);
  if (it == by_id_.end()) return;
  const auto code = by_code_.find(it->second->code_key);
  if (code != by_code_.end() && code->second == it->second) by_code_.erase(code);
  if (on_forget_) on_forget_(*it->second);
  order_.erase(it->second);
  by_id_.erase(it);
}

void RowCache::clear() {
  order_.clear();
  by_id_.clear();
  by_code_.clear();
  drop_blocks();
}

void RowCache::drop_blocks() {
  blocks_.clear();
  block_rows_ = 0;
  ++generation_;
}

void RowCache::keep_block(const std::string& after_key, ListingId after_id,
                          const std::vector<Row>& rows, bool at_end) {
  if (limit_ == 0) return;
  // Blocks of more rows than the limit would name rows no longer kept:
  // the earlier ones are given up.
  if (block_rows_ + rows.size() > limit_) drop_blocks();
  Block& b = blocks_[Place(after_key, after_id)];
  block_rows_ -= b.rows.size();
  b.rows.clear();
  for (const Row& r : rows) b.rows.emplace_back(r.second_key, r.id);
  b.at_end = at_end;
  block_rows_ += b.rows.size();
  ++generation_;
}

bool RowCache::step_in_block(const std::string& key, ListingId id, const Row*& next) {
  next = nullptr;
  // The walk goes on from the row the blocks answered last.
  if (cursor_generation_ == generation_ && cursor_at_ < cursor_block_->rows.size() &&
      cursor_block_->rows[cursor_at_].second == id &&
      cursor_block_->rows[cursor_at_].first == key) {
    const std::size_t at = cursor_at_ + 1;
    if (at == cursor_block_->rows.size()) {
      if (cursor_block_->at_end) return true;
    } else if ((next = by_id(cursor_block_->rows[at].second)) != nullptr) {
      cursor_at_ = at;
      return true;
    } else {
      return false;
    }
  }
  // The block that starts nearest before (key, id), if any.
  const Place here(key, id);
  auto it = blocks_.upper_bound(here);
  if (it == blocks_.begin()) return false;
  --it;
  const Block& b = it->second;
  const auto after =
      std::upper_bound(b.rows.begin(), b.rows.end(), here, [](const Place& p, const Place& r) {
        return order_of(p.first, p.second, r.first, r.second) < 0;
      });
  if (after == b.rows.end()) return b.at_end;
  next = by_id(after->second);
  if (next == nullptr) return false;
  cursor_block_ = &b;
  cursor_at_ = static_cast<std::size_t>(after - b.rows.begin());
  cursor_generation_ = generation_;
  return true;
}

void RowCache::forget_in_blocks(ListingId id, const std::string* new_key) {
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    const Block& b = it->second;
    bool stale = false;
    for (const Place& r : b.rows) stale = stale || r.second == id;
    // A row that moved to a key from the block's start to its last row (or
    // anywhere after the start, when the block reaches the end) falls
    // within it.
    if (!stale && new_key != nullptr && new_key->compare(it->first.first) >= 0)
      stale = b.at_end || (!b.rows.empty() && new_key->compare(b.rows.back().first) <= 0);
    if (stale) {
      block_rows_ -= b.rows.size();
      ++generation_;
      it = blocks_.erase(it);
    } else {
      ++it;
    }
  }
}

void RowCache::apply_notice(std::string_view payload) {
  if (payload.empty()) return clear();
  std::string key;
  while (!payload.empty()) {
    const std::size_t comma = payload.find(',');
    const std::string_view item = payload.substr(0, comma);
    payload = comma == std::string_view::npos ? std::string_view{} : payload.substr(comma + 1);
    if (item == "+") {
      drop_blocks();
      continue;
    }
    const std::size_t colon = item.find(':');
    const std::string_view number = item.substr(0, colon);
    ListingId id = 0;
    const auto done = std::from_chars(number.data(), number.data() + number.size(), id);
    const bool keyed = colon != std::string_view::npos;
    if (done.ec != std::errc{} || done.ptr != number.data() + number.size() ||
        (keyed && !read_hex(item.substr(colon + 1), key))) {
      clear();  // "*", or an item this desk cannot read
      return;
    }
    forget(id);
    forget_in_blocks(id, keyed ? &key : nullptr);
  }
}

}  // namespace storage
