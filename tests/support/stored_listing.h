// The record a listing is stored as, read back from the open data file set:
// what an edit or delete hands to storage as the listing "as read".
#pragma once

#include <cstdint>

#include "book/data_file_set.h"

namespace storage {

inline INPUT_REC stored_rec(std::int16_t R) {
  INPUT_REC rec{};
  read_stored(R, rec);
  return rec;
}

}  // namespace storage
