// The full-scan search's reading of the open set (see set_search.h).
#include "storage/set_search.h"

#include <algorithm>

#include "base/byte_coding.h"
#include "storage/data_file_set.h"
#include "storage/keyed_files.h"
#include "storage/set_access.h"

namespace storage {

// Walks the listing file with R as the cursor: SCAN_BLOCK tests one run of records under its
// SET_READ, and NEXT_WANTED_RECORD repeats it until the answer is FOUND or END. After FOUND, R
// still names the record found, so the caller must step past it before searching on.
SCAN_STEP SCAN_BLOCK(std::int16_t& R, RecordBytes& bytes,
                     const std::function<bool(RecordView)>& wanted) {
  SET_READ hold;
  if (R < 1) R = 1;
  const int end = std::min<int>(FILE_LEN(LISTING_FILE), R + SCAN_RUN_RECORDS);
  while (R < end) {
    int count = 0;
    const std::uint8_t* block = VIEW_RECS(LISTING_FILE, R, count);
    // The view may reach past this run: with R at 90, end at 100 and 32 records in view, only 10
    // are tested.
    count = std::min(count, end - R);
    for (int i = 0; i < count; ++i, ++R) {
      const RecordView view(block + static_cast<std::size_t>(i) * DATA_REC_LEN, INPUT_REC_SIZE);
      if (base::coding::get_int16(view.data()) != 0) continue;  // freed: its first word is a link
      if (wanted(view)) {
        std::copy(view.begin(), view.end(), bytes.begin());
        return SCAN_STEP::FOUND;
      }
    }
  }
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

}  // namespace storage
