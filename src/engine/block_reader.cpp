// Reading a record file in large blocks (see block_reader.h).
#include "engine/block_reader.h"

#include <algorithm>

#include "engine/committed_records.h"

namespace storage {

RecordBlocks::RecordBlocks(files::File& file, int rec_len, int record_count, int block_bytes)
    : file_(file),
      rec_len_(std::max(rec_len, 1)),
      record_count_(record_count),
      per_block_(std::max(block_bytes / std::max(rec_len, 1), 1)) {}

const std::uint8_t* RecordBlocks::record(int R) {
  if (R < 0 || R >= record_count_) return nullptr;
  if (first_ < 0 || R < first_ || R >= first_ + held_) {
    held_ = std::min(per_block_, record_count_ - R);
    block_.resize(static_cast<std::size_t>(held_) * static_cast<std::size_t>(rec_len_));
    // A block behind the file's end reads as zeros: records a small change
    // appended wait there in the committed records, laid over below.
    std::size_t got = 0;
    const int st = files::read_at(file_, static_cast<std::int64_t>(R) * rec_len_, block_.data(),
                                  block_.size(), got);
    if (st != 0 && st != files::kReadPastEnd) {
      first_ = -1;
      held_ = 0;
      return nullptr;
    }
    committed::lay_over(file_, static_cast<std::int64_t>(R) * rec_len_, block_.data(),
                        block_.size());
    first_ = R;
  }
  return block_.data() + static_cast<std::size_t>(R - first_) * static_cast<std::size_t>(rec_len_);
}

}  // namespace storage
