// The office folder's rebuild of its two indexes from REAL.DAT, run on the
// closed set (the book's rebuild_indexes, listing_book.h).
#pragma once

#include <string>

#include "book/listing_book.h"

namespace storage {

// Rebuilds REAL.IN1 and REAL.IN2 of the set named by prefix from the records
// of REAL.DAT in use, in record order. The old index files are kept beside
// the new ones as REAL.IN1.old and REAL.IN2.old (replacing older copies). A
// listing whose code key an earlier record already holds cannot be indexed:
// it is handed to keep (with prefix as the place beside the set) and, when
// keep has kept it elsewhere, deleted from REAL.DAT in the same change, so
// the set keeps its rules; otherwise it stays in REAL.DAT unindexed. Refuses,
// changing nothing, when REAL.DAT is missing, breaks its own layout, or holds
// a record that cannot be unpacked.
//
// The rebuild is one change (transaction.h; it waits through lock_waiter):
// over a set that opens, both indexes are emptied and filled again and the
// listings moved out deleted, all committed at once through the change log,
// so a rebuild cut anywhere, or failing on a full disk, leaves the set with
// its former indexes or with the new ones, every listing in REAL.DAT or with
// keep; other desks may keep the set open and see the new indexes at their
// next step. A set that does not open (an index missing, or a header the
// open refuses) first gets index files written whole under temporary names
// (NAME.new, made anew), synced and put in place by renames followed by a
// sync of the folder, which waits until no other desk has the set open; the
// rebuild over the open set follows. The former indexes are kept as copies.
void rebuild_folder_indexes(const std::string& prefix, const KeepLeftOut& keep, IndexRebuild& out);

}  // namespace storage
