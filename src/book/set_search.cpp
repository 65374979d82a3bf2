// The full-scan search's reading of the open set (see set_search.h).
#include "book/set_search.h"

#include <algorithm>

#include "base/byte_coding.h"
#include "book/data_file_set.h"
#include "engine/keyed_files.h"
#include "engine/transaction.h"
#include "platform/timing.h"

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
  queue.KEPT = 0;
  queue.NEXT = 0;
  queue.AFTER = 1;
  queue.ENDED = false;
  queue.MARK = SET_MARK{};
  queue.LOOKED_MS = 0;
}

namespace {

// One run from queue.AFTER on, every match kept; the lock goes at the end.
// The places of earlier runs are written over, not made anew (a new one
// would be cleared before the copy).
void read_run(MATCH_QUEUE& queue, const std::function<bool(RecordView)>& wanted) {
  queue.KEPT = 0;
  queue.NEXT = 0;
  SET_READ hold;
  std::int16_t R = queue.AFTER;
  walk_run(R, [&](std::int16_t at, RecordView view) {
    if (wanted(view)) {
      if (queue.KEPT == queue.MATCHES.size()) queue.MATCHES.emplace_back();
      QUEUED_MATCH& kept = queue.MATCHES[queue.KEPT++];
      kept.R = at;
      std::copy(view.begin(), view.end(), kept.BYTES.begin());
    }
    return false;
  });
  queue.AFTER = R;
  queue.ENDED = R >= FILE_LEN(LISTING_FILE);
  queue.MARK = MARK_SET();
  queue.LOOKED_MS = timing::now_ms();
}

// Whether the kept matches still stand for the set as it is: what this desk
// knows is asked first, and the lock file once per millisecond of the clock.
bool queue_holds(MATCH_QUEUE& queue) {
  if (set_known_changed_since(queue.MARK)) return false;
  const std::int64_t now = timing::now_ms();
  if (now == queue.LOOKED_MS) return true;
  queue.LOOKED_MS = now;
  return !SET_CHANGED_SINCE(queue.MARK);
}

}  // namespace

const QUEUED_MATCH* next_kept_match(MATCH_QUEUE& queue,
                                    const std::function<bool(RecordView)>& wanted) {
  if (queue.MATCHES.capacity() == 0) queue.MATCHES.reserve(SCAN_RUN_RECORDS);
  // The first match of a run was read just now; the others may wait for
  // it to be looked at, so each of them is asked whether the queue holds.
  if (queue.NEXT > 0 && queue.NEXT < queue.KEPT && !queue_holds(queue)) {
    queue.AFTER = static_cast<std::int16_t>(queue.MATCHES[queue.NEXT - 1].R + 1);
    queue.ENDED = false;
    queue.KEPT = 0;
    queue.NEXT = 0;
  }
  while (queue.NEXT >= queue.KEPT) {
    if (queue.ENDED) return nullptr;
    try {
      read_run(queue, wanted);
    } catch (...) {
      queue.KEPT = 0;
      queue.NEXT = 0;
      throw;
    }
  }
  return &queue.MATCHES[queue.NEXT++];
}

bool NEXT_QUEUED_MATCH(MATCH_QUEUE& queue, std::int16_t& R, RecordBytes& bytes,
                       const std::function<bool(RecordView)>& wanted) {
  const QUEUED_MATCH* next = next_kept_match(queue, wanted);
  if (next == nullptr) return false;
  R = next->R;
  bytes = next->BYTES;
  return true;
}

}  // namespace storage
