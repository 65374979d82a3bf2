// The full-scan search's reading of the open set (see set_search.h).
#include "book/set_search.h"

#include <algorithm>

#include "base/byte_coding.h"
#include "book/data_file_set.h"
#include "engine/keyed_files.h"
#include "engine/transaction.h"

namespace storage {

namespace {

// Visits the records in use of one run from R on (SCAN_RUN_RECORDS of them,
// or up to the file's end) where they stand, under the lock the caller
// holds. visit(R, view) returns true to stop at that record, R left on it;
// otherwise R ends behind the run.
template <class Visit>
bool walk_run(std::int16_t& R, Visit visit) {
  if (R < 1) R = 1;
  const int end = std::min<int>(FILE_LEN(LISTING_FILE), R + SCAN_RUN_RECORDS);
  while (R < end) {
    int count = 0;
    const std::uint8_t* block = VIEW_RECS(LISTING_FILE, R, count);
    count = std::min(count, end - R);
    for (int i = 0; i < count; ++i, ++R) {
      const RecordView view(block + static_cast<std::size_t>(i) * DATA_REC_LEN, INPUT_REC_SIZE);
      if (base::coding::get_int16(view.data()) != 0) continue;  // freed: its first word is a link
      if (visit(R, view)) return true;
    }
  }
  return false;
}

}  // namespace

SCAN_STEP SCAN_BLOCK(std::int16_t& R, RecordBytes& bytes,
                     const std::function<bool(RecordView)>& wanted) {
  SET_READ hold;
  const bool found = walk_run(R, [&](std::int16_t, RecordView view) {
    if (!wanted(view)) return false;
    std::copy(view.begin(), view.end(), bytes.begin());
    return true;
  });
  if (found) return SCAN_STEP::FOUND;
  return R < FILE_LEN(LISTING_FILE) ? SCAN_STEP::BLOCK_DONE : SCAN_STEP::END;
}

bool NEXT_WANTED_RECORD(std::int16_t& R, RecordBytes& bytes,
                        const std::function<bool(RecordView)>& wanted) {
  for (;;) {
    switch (SCAN_BLOCK(R, bytes, wanted)) {
      case SCAN_STEP::FOUND:
        return true;
      case SCAN_STEP::END:
        return false;
      case SCAN_STEP::BLOCK_DONE:
        break;
    }
  }
}

void START_QUEUE(MATCH_QUEUE& queue) {
  queue.MATCHES.clear();
  queue.NEXT = 0;
  queue.AFTER = 1;
  queue.ENDED = false;
  queue.MARK = SET_MARK{};
}

namespace {

// One run from queue.AFTER on, every match kept; the lock goes at the end.
void read_run(MATCH_QUEUE& queue, const std::function<bool(RecordView)>& wanted) {
  queue.MATCHES.clear();
  queue.NEXT = 0;
  SET_READ hold;
  std::int16_t R = queue.AFTER;
  walk_run(R, [&](std::int16_t at, RecordView view) {
    if (wanted(view)) {
      QUEUED_MATCH& kept = queue.MATCHES.emplace_back();
      kept.R = at;
      std::copy(view.begin(), view.end(), kept.BYTES.begin());
    }
    return false;
  });
  queue.AFTER = R;
  queue.ENDED = R >= FILE_LEN(LISTING_FILE);
  queue.MARK = MARK_SET();
}

}  // namespace

bool NEXT_QUEUED_MATCH(MATCH_QUEUE& queue, std::int16_t& R, RecordBytes& bytes,
                       const std::function<bool(RecordView)>& wanted) {
  if (queue.MATCHES.capacity() == 0) queue.MATCHES.reserve(SCAN_RUN_RECORDS);
  // The first match of a run was read just now; the others wait for it to
  // be looked at, so the set is looked at again before each of them.
  if (queue.NEXT > 0 && queue.NEXT < queue.MATCHES.size() && SET_CHANGED_SINCE(queue.MARK)) {
    queue.AFTER = static_cast<std::int16_t>(queue.MATCHES[queue.NEXT - 1].R + 1);
    queue.ENDED = false;
    queue.MATCHES.clear();
    queue.NEXT = 0;
  }
  while (queue.NEXT >= queue.MATCHES.size()) {
    if (queue.ENDED) return false;
    try {
      read_run(queue, wanted);
    } catch (...) {
      queue.MATCHES.clear();
      queue.NEXT = 0;
      throw;
    }
  }
  const QUEUED_MATCH& next = queue.MATCHES[queue.NEXT++];
  R = next.R;
  bytes = next.BYTES;
  return true;
}

}  // namespace storage
