// The rebuild of a listing data file set's two indexes from REAL.DAT, run on
// the closed set outside the program (the set and its keys: set_scan.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace storage {

struct REBUILD_RESULT {
  bool DONE = false;
  std::vector<std::string> REFUSALS;  // why nothing was done
  int INDEXED = 0;
  std::vector<std::string> KEPT;      // the former indexes now kept as NAME.old
  std::vector<std::string> LEFT_OUT;  // listings whose code an earlier one holds
  std::string LEFT_OUT_FILE;          // where they went; empty: they stay in REAL.DAT unindexed
  bool BUSY = false;                  // another desk held the files too long: nothing done
  // A set missing an index: the changes its log committed, completed into
  // REAL.DAT before the indexes were made; or where a log written for
  // another REAL.DAT was kept aside (empty: none).
  int REPLAYED = 0;
  std::string STALE_LOG;
};
// Rebuilds REAL.IN1 and REAL.IN2 from the records of REAL.DAT in use, in
// record order. The old index files are kept beside the new ones as
// REAL.IN1.old and REAL.IN2.old (replacing older copies). A listing whose
// code key an earlier record already holds cannot be indexed: it is written,
// in the exchange format of export, to LEFTOUT.CSV in the set's folder
// (LEFTOUT-2.CSV and on when that exists) and then deleted from REAL.DAT, so
// the set keeps its rules and the listing can be imported again under a code
// of its own. Should that file not be writable, the listing stays in REAL.DAT
// unindexed. Refuses, changing nothing, when REAL.DAT is missing, breaks its
// own layout, or holds a record that cannot be unpacked.
//
// The rebuild is one change (transaction.h, waiter as there): over a set
// that opens, both indexes are emptied and filled again and the listings
// moved out deleted, all committed at once through the change log, so a
// rebuild cut anywhere, or failing on a full disk, leaves the set with its
// former indexes or with the new ones, every listing in REAL.DAT or in the
// file of those moved out; other desks may keep the set open and see the
// new indexes at their next step. A set that does not open (an index
// missing, or a header the open refuses) first gets index files written
// whole under temporary names (NAME.new, made anew), synced and put in
// place by renames followed by a sync of the folder, which waits until no
// other desk has the set open; the rebuild over the open set follows. The
// former indexes are kept as copies.
void rebuild_listing_indexes(const std::string& prefix, REBUILD_RESULT& out,
                             const std::function<bool(int)>& waiter);

}  // namespace storage
