// The rebuild of a listing book's indexes for the tools, run on the closed
// book: the book's own rebuild (ListingBook::rebuild_indexes, listing_book.h),
// with the listings it cannot file written out in the exchange format.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "book/listing_book.h"

namespace storage {

struct RebuildResult {
  bool done = false;
  std::vector<std::string> refusals;  // why nothing was done
  int indexed = 0;
  std::vector<std::string> kept;      // the former indexes now kept as NAME.old
  std::vector<std::string> left_out;  // listings whose code an earlier one holds
  std::string left_out_file;          // where they went; empty: they stay in the book unindexed
  bool busy = false;                  // another desk held the files too long: nothing done
  // A set missing an index: the changes its log committed, completed into
  // REAL.DAT before the indexes were made; or where a log written for
  // another REAL.DAT was kept aside (empty: none).
  int replayed = 0;
  std::string stale_log;
};
// Rebuilds the book's indexes from its listings (for the office folder:
// REAL.IN1 and REAL.IN2 from REAL.DAT, the former ones kept as REAL.IN1.old
// and REAL.IN2.old; folder_rebuild.h tells how a cut or a failed write
// leaves it). A listing whose code key an earlier one already holds cannot
// be indexed: it is written, in the exchange format of export, to
// LEFTOUT.CSV beside the book (LEFTOUT-2.CSV and on when that exists), synced
// before the rebuild's change commits, and then removed from the book in
// that change, so the book keeps its rules and the listing can be imported
// again under a code of its own. Should that file not be writable, the
// listing stays in the book unindexed; should the change fail, the file goes
// again. The waiter is asked while another desk holds the book.
void rebuild_listing_indexes(ListingBook& book, RebuildResult& out,
                             const std::function<bool(int)>& waiter);

}  // namespace storage
