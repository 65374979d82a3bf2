// The rows of a book in PostgreSQL that this desk has read, kept at the desk
// so that a lookup by code, a recall by handle and a step of the walk by the
// second field need not ask the server again while nothing says the row has
// changed (postgres_book.h says how the book keeps it current).
//
// What it holds:
//   - rows by handle, each as the server gave it: its version, its folded
//     code and second field as stored (code_key, second_key) and the record
//     in its stored form (1770 bytes), with an index from the folded code to
//     the handle; at most limit() rows, the least recently used given up
//     first. A row takes about kRowBytes of memory, so the default limit of
//     kDefaultRows holds about 32 MiB.
//   - the walk's block: the rows that follow one place (key, handle) in key
//     then handle order, as one statement read them, and whether they reach
//     the end of the book. It is held apart from the rows, so that a small
//     limit never cuts a block short.
//
// What the server's notices say (one notice per statement that changed the
// listings, a list of items separated by commas):
//   "*"          anything may have changed: everything is given up;
//   "+"          listings were added: the walk's block is given up (a new
//                row may fall between its rows);
//   "ID"         listing ID was changed or removed: its row is given up, and
//                the block when it holds it;
//   "ID:HEX"     listing ID now has the second key HEX (hex digits): as
//                "ID", and the block is given up too when HEX falls within
//                its keys.
// An item that cannot be read counts as "*".
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "book/listing_book.h"
#include "book/listing_record.h"

namespace storage {

class RowCache {
 public:
  // One row as the server gave it.
  struct Row {
    ListingId id = 0;
    long long version = 0;
    std::string code_key, second_key;
    RecordBytes bytes{};
  };

  // The memory one row takes, reckoned: the record, its keys, and the
  // list's and the two indexes' nodes.
  static constexpr std::size_t kRowBytes = sizeof(Row) + 3 * 64;
  static constexpr std::size_t kDefaultRows = 16384;

  explicit RowCache(std::size_t most_rows = kDefaultRows) : limit_(most_rows) {}

  // The most rows kept (0: none, the cache is off); a smaller limit gives
  // up the least recently used rows at once.
  void set_limit(std::size_t most_rows);
  std::size_t limit() const { return limit_; }
  std::size_t size() const { return order_.size(); }
  // The memory the rows and the block hold, reckoned by kRowBytes a row.
  std::size_t bytes() const { return (order_.size() + block_.size()) * kRowBytes; }

  // The row of a handle or of a folded code, marked as used now; nullptr
  // when it is not kept.
  const Row* by_id(ListingId id);
  const Row* by_code(const std::string& code_key);
  // Keeps a row read from the server, in place of what was kept of it.
  void keep(const Row& row);
  void forget(ListingId id);
  // Gives up every row and the block.
  void clear();

  // The walk's block: rows that follow (after_key, after_id), in key then
  // handle order, ending the book when at_end.
  void keep_block(std::string after_key, ListingId after_id, std::vector<Row> rows, bool at_end);
  void drop_block() { block_.clear(), has_block_ = false; }
  // The step after (key, id) as the block answers it: true when it can,
  // with next the row after it or nullptr at the end of the book; false
  // when the block does not reach so far (the server is to be asked).
  bool step_in_block(const std::string& key, ListingId id, const Row*& next) const;

  // What one notice says (see above).
  void apply_notice(std::string_view payload);

 private:
  void forget_in_block(ListingId id, const std::string* new_key);

  std::size_t limit_;
  std::list<Row> order_;  // most recently used first
  std::unordered_map<ListingId, std::list<Row>::iterator> by_id_;
  std::unordered_map<std::string, ListingId> by_code_;
  bool has_block_ = false;
  std::string block_key_;
  ListingId block_id_ = 0;
  std::vector<Row> block_;
  bool block_at_end_ = false;
};

}  // namespace storage
