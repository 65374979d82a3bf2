// The limits of a listing's values, which the screen mask (base) and the
// listing record (storage) must agree on: how many fields a listing has, how
// long a value may be, and what the packed area of the record holds. The
// packed area's byte layout is storage's (listing_record.h); the arithmetic of
// its size is here so that a mask can be refused before any listing is stored
// with it.
#pragma once

#include <cstdint>

namespace base {

// The bytes a listing value may hold, however it is entered (the listing form,
// the market data window, search criteria, an import): every letter and sign
// of the PC character set, 32 to 126 and 128 to 254. Never the control codes
// (25 and 31 among them, the packed record's end mark and separator), 127, or
// 255, a blank that is not one.
constexpr bool value_char(std::uint8_t b) {
  return (b >= 32 && b <= 126) || (b >= 128 && b <= 254);
}

constexpr int kListingFields = 75;         // values of a listing, one per mask field
constexpr int kListingValueCapacity = 80;  // characters of one value
constexpr int kPackedAreaSize = 1520;      // bytes of the record's packed area
constexpr int kPackedEndBytes = 1;         // the end mark behind the last value

// Bytes a value of len characters (0 to 80) takes in the packed area: its
// length in decimal digits, the separator and the characters.
constexpr int packed_value_bytes(int len) { return (len >= 10 ? 2 : 1) + 1 + len; }

// A listing packs every one of its 75 values, the empty ones in two bytes:
// for a mask of n fields of 10 characters or more, the field lengths may add
// up to at most 1369 - n.
constexpr int packed_room_for_fields(int n) {
  return kPackedAreaSize - kPackedEndBytes - (kListingFields - n) * packed_value_bytes(0) -
         n * (packed_value_bytes(10) - 10);
}
static_assert(packed_room_for_fields(1) == 1369 - 1 && packed_room_for_fields(75) == 1369 - 75);

}  // namespace base
