// Fuzzes the reading of a stored listing record: the 1770-byte decode and the
// unpacking of its packed area. An input of up to 1520 bytes is taken as the
// packed area of an otherwise zero record, a longer one as the whole record.
// Whatever the bytes, nothing is read outside the record, an area that
// unpacks packs (when it fits) and unpacks again to the same values, and a
// value read where it stands is the value unpacked.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "book/listing_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  storage::RecordBytes bytes{};
  if (size <= storage::kPackedSize) {
    std::memcpy(bytes.data() + storage::kOffsetPacked, data, size);
  } else {
    std::memcpy(bytes.data(), data, size < bytes.size() ? size : bytes.size());
  }
  storage::INPUT_REC rec;
  storage::decode_input_rec(bytes, rec);

  storage::RecordBytes again{};
  storage::encode_input_rec(rec, again);
  storage::INPUT_REC rec2;
  storage::decode_input_rec(again, rec2);
  if (rec2.STATUS != rec.STATUS || rec2.SALE_STATUS != rec.SALE_STATUS ||
      rec2.RESIDUALS != rec.RESIDUALS || rec2.PACKED_ARRAY != rec.PACKED_ARRAY)
    std::abort();

  storage::FIELD_VALUES values;
  std::int16_t status = 0;
  if (!storage::INPUNPACK(rec, values, status)) {
    for (int k = 1; k <= storage::kMaxFields; ++k)
      if (!values[k].empty()) std::abort();
    return 0;
  }
  if (status != rec.STATUS) std::abort();
  for (int k = 1; k <= storage::kMaxFields; ++k)
    if (values[k].size() > static_cast<std::size_t>(storage::kValueCapacity)) std::abort();
  // One value where it stands is the value unpacked, where the area holds
  // it, whatever follows it.
  for (int k : {1, 2, 3, storage::kMaxFields}) {
    std::string_view one;
    const bool found = storage::packed_value_in_place(rec.PACKED_ARRAY, k, one);
    if (found && one != values[k]) std::abort();
    if (!found && !values[k].empty()) std::abort();
  }

  // An area that ends early may not fit once every missing value is packed
  // as an empty one; packing must then refuse, and only then.
  storage::INPUT_REC repacked;
  bool fits = storage::packed_length(values) <= storage::kPackedSize;
  if (storage::CHPACK(values, repacked) != fits) std::abort();
  if (!fits) return 0;
  storage::FIELD_VALUES back;
  if (!storage::INPUNPACK(repacked, back, status) || back != values) std::abort();
  return 0;
}
