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
//   - the walk's blocks: for each place (key, handle) the walk has read
//     ahead from, the keys and handles of the rows that follow it in key
//     then handle order, as one statement read them, and whether they reach
//     the end of the book. A block whose next row is no longer kept does not
//     answer the step (the server is asked again). The blocks name at most
//     limit() rows together.
//
// What the server's notices say (one notice per statement that changed the
// listings, a list of items separated by commas):
//   "*"          anything may have changed: everything is given up;
//   "+"          listings were added: the walk's blocks are given up (a new
//                row may fall between their rows);
//   "ID"         listing ID was changed or removed: its row is given up, and
//                the block that holds it;
//   "ID:HEX"     listing ID now has the second key HEX (hex digits): as
//                "ID", and a block is given up too when HEX falls within its
//                keys.
// An item that cannot be read counts as "*".
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
  // The memory the rows and the blocks hold, reckoned by kRowBytes a row
  // and kStepBytes a block's row.
  static constexpr std::size_t kStepBytes = 64;
  std::size_t bytes() const { return order_.size() * kRowBytes + block_rows_ * kStepBytes; }

  // The row of a handle or of a folded code, marked as used now; nullptr
  // when it is not kept.
  const Row* by_id(ListingId id);
  const Row* by_code(const std::string& code_key);
  // The same without marking it used.
  const Row* peek(ListingId id) const;
  // Called with each row given up one by one (by a notice, by the limit,
  // by forget), not with those clear() gives up.
  void set_on_forget(std::function<void(const Row&)> hook) { on_forget_ = std::move(hook); }
  // Keeps a row read from the server, in place of what was kept of it.
  void keep(const Row& row);
  void forget(ListingId id);
  // Gives up every row and every block.
  void clear();

  // A block of the walk: the rows that follow (after_key, after_id), in
  // key then handle order, ending the book when at_end; the rows
  // themselves are kept by keep().
  void keep_block(const std::string& after_key, ListingId after_id, const std::vector<Row>& rows,
                  bool at_end);
  void drop_blocks();
  // The step after (key, id) as the blocks answer it: true when they can,
  // with next the row after it or nullptr at the end of the book; false
  // when no block reaches so far (the server is to be asked).
  bool step_in_block(const std::string& key, ListingId id, const Row*& next);

  // What one notice says (see above).
  void apply_notice(std::string_view payload);

 private:
  // A place in the walk's order.
  using Place = std::pair<std::string, ListingId>;
  struct Block {
    std::vector<Place> rows;
    bool at_end = false;
  };
  // Gives up the blocks that hold id, or, with new_key, whose keys new_key
  // falls within.
  void forget_in_blocks(ListingId id, const std::string* new_key);

  std::size_t limit_;
  std::list<Row> order_;  // most recently used first
  std::unordered_map<ListingId, std::list<Row>::iterator> by_id_;
  std::unordered_map<std::string, std::list<Row>::iterator> by_code_;
  std::function<void(const Row&)> on_forget_;
  std::map<Place, Block> blocks_;  // by the place each follows
  std::size_t block_rows_ = 0;
  // Where the last step the blocks answered was: its block and row, so
  // that the next step of the walk needs no search. Any change to the
  // blocks moves generation_, which the cursor must match.
  const Block* cursor_block_ = nullptr;
  std::size_t cursor_at_ = 0;
  unsigned long generation_ = 0, cursor_generation_ = ~0ul;
};

}  // namespace storage
