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

// Visits the records in use of one run from R on (kScanRunRecords of them,
// or up to the file's end) where they stand, under the lock the caller
// holds. visit(R, view) returns true to stop at that record, R left on it;
// otherwise R ends behind the run.
template <class Visit>
bool walk_run(std::int16_t& R, Visit visit) {
  if (R < 1) R = 1;
  const int end = std::min<int>(FILE_LEN(LISTING_FILE), R + kScanRunRecords);
  while (R < end) {
    int count = 0;
    const std::uint8_t* block = view_recs(LISTING_FILE, R, count);
    count = std::min(count, end - R);
    for (int i = 0; i < count; ++i, ++R) {
      const RecordView view(block + static_cast<std::size_t>(i) * kDataRecLen, kInputRecSize);
      if (base::coding::get_int16(view.data()) != 0) continue;  // freed: its first word is a link
      if (visit(R, view)) return true;
    }
  }
  return false;
}

}  // namespace

ScanStep scan_block(std::int16_t& R, RecordBytes& bytes,
                    const std::function<bool(RecordView)>& wanted) {
  SetRead hold;
  const bool found = walk_run(R, [&](std::int16_t, RecordView view) {
    if (!wanted(view)) return false;
    std::copy(view.begin(), view.end(), bytes.begin());
    return true;
  });
  if (found) return ScanStep::kFound;
  return R < FILE_LEN(LISTING_FILE) ? ScanStep::kBlockDone : ScanStep::kEnd;
}

bool next_wanted_record(std::int16_t& R, RecordBytes& bytes,
                        const std::function<bool(RecordView)>& wanted) {
  for (;;) {
    switch (scan_block(R, bytes, wanted)) {
      case ScanStep::kFound:
        return true;
      case ScanStep::kEnd:
        return false;
      case ScanStep::kBlockDone:
        break;
    }
  }
}

void start_queue(MatchQueue& queue) {
  queue.kept = 0;
  queue.next = 0;
  queue.after = 1;
  queue.ended = false;
  queue.mark = SetMark{};
  queue.looked_ms = 0;
}

namespace {

// One run from queue.AFTER on, every match kept; the lock goes at the end.
// The places of earlier runs are written over, not made anew (a new one
// would be cleared before the copy).
void read_run(MatchQueue& queue, const std::function<bool(RecordView)>& wanted) {
  queue.kept = 0;
  queue.next = 0;
  SetRead hold;
  std::int16_t R = queue.after;
  walk_run(R, [&](std::int16_t at, RecordView view) {
    if (wanted(view)) {
      if (queue.kept == queue.matches.size()) queue.matches.emplace_back();
      QueuedMatch& kept = queue.matches[queue.kept++];
      kept.R = at;
      std::copy(view.begin(), view.end(), kept.bytes.begin());
    }
    return false;
  });
  queue.after = R;
  queue.ended = R >= FILE_LEN(LISTING_FILE);
  queue.mark = mark_set();
  queue.looked_ms = timing::now_ms();
}

// Whether the kept matches still stand for the set as it is: what this desk
// knows is asked first, and the lock file once per millisecond of the clock.
bool queue_holds(MatchQueue& queue) {
  if (set_known_changed_since(queue.mark)) return false;
  const std::int64_t now = timing::now_ms();
  if (now == queue.looked_ms) return true;
  queue.looked_ms = now;
  return !set_changed_since(queue.mark);
}

}  // namespace

const QueuedMatch* next_kept_match(MatchQueue& queue,
                                   const std::function<bool(RecordView)>& wanted) {
  if (queue.matches.capacity() == 0) queue.matches.reserve(kScanRunRecords);
  // The first match of a run was read just now; the others may wait for
  // it to be looked at, so each of them is asked whether the queue holds.
  if (queue.next > 0 && queue.next < queue.kept && !queue_holds(queue)) {
    queue.after = static_cast<std::int16_t>(queue.matches[queue.next - 1].R + 1);
    queue.ended = false;
    queue.kept = 0;
    queue.next = 0;
  }
  while (queue.next >= queue.kept) {
    if (queue.ended) return nullptr;
    try {
      read_run(queue, wanted);
    } catch (...) {
      queue.kept = 0;
      queue.next = 0;
      throw;
    }
  }
  return &queue.matches[queue.next++];
}

bool next_queued_match(MatchQueue& queue, std::int16_t& R, RecordBytes& bytes,
                       const std::function<bool(RecordView)>& wanted) {
  const QueuedMatch* next = next_kept_match(queue, wanted);
  if (next == nullptr) return false;
  R = next->R;
  bytes = next->bytes;
  return true;
}

}  // namespace storage
