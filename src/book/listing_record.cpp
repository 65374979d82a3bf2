// The listing record and its packing (see listing_record.h).
#include "book/listing_record.h"

#include <algorithm>
#include <cstring>

#include "base/byte_coding.h"
#include "base/numbers.h"
#include "base/screen_mask.h"
#include "base/strings.h"
#include "book/market_fields.h"

namespace storage {
namespace {

int clamp_length(int len) { return std::clamp(len, 0, kValueCapacity); }

}  // namespace

void encode_input_rec(const INPUT_REC& rec, std::span<std::uint8_t, kInputRecSize> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  base::coding::put_int16(&out[kOffsetStatus], rec.STATUS);
  for (const MarketField& f : kMarketFields)
    base::coding::put_lstring(&out[f.offset], f.capacity(), rec.*f.member);
  std::copy(rec.reserved.begin(), rec.reserved.end(), out.begin() + kOffsetReserved);
  std::copy(rec.PACKED_ARRAY.begin(), rec.PACKED_ARRAY.end(), out.begin() + kOffsetPacked);
}

void decode_input_rec(std::span<const std::uint8_t, kInputRecSize> in, INPUT_REC& rec) {
  rec.STATUS = base::coding::get_int16(&in[kOffsetStatus]);
  for (const MarketField& f : kMarketFields)
    rec.*f.member = base::coding::get_lstring(&in[f.offset], f.capacity());
  std::copy_n(in.begin() + kOffsetReserved, kReservedSize, rec.reserved.begin());
  std::copy_n(in.begin() + kOffsetPacked, kPackedSize, rec.PACKED_ARRAY.begin());
}

int packed_length(const FIELD_VALUES& values) {
  int total = base::kPackedEndBytes;
  for (int k = 1; k <= kMaxFields; ++k)
    total += base::packed_value_bytes(std::min(static_cast<int>(values[k].size()), kValueCapacity));
  return total;
}

int mask_packed_length() {
  FIELD_VALUES padded;
  PAD_FIELDS(padded);
  return packed_length(padded);
}

bool CHPACK(const FIELD_VALUES& values, INPUT_REC& rec) {
  if (packed_length(values) > kPackedSize) return false;
  rec.STATUS = 0;
  std::size_t p = 0;
  std::uint8_t* out = rec.PACKED_ARRAY.data();
  for (int k = 1; k <= kMaxFields; ++k) {
    std::size_t len = std::min(values[k].size(), static_cast<std::size_t>(kValueCapacity));
    // The length in decimal, without leading zeros: one digit or two.
    static_assert(kValueCapacity < 100);
    if (len >= 10) out[p++] = static_cast<std::uint8_t>('0' + len / 10);
    out[p++] = static_cast<std::uint8_t>('0' + len % 10);
    out[p++] = FIELD_SEP;
    std::memcpy(out + p, values[k].data(), len);
    p += len;
  }
  rec.PACKED_ARRAY[p] = END_MARK;
  return true;
}

namespace {

// Walks a packed area value by value, calling take(k, chars, len) for values
// 1, 2, ... in order; true when the area holds what CHPACK writes (the rules
// of INPUNPACK), false at the first byte that breaks them. With `last`, the
// walk ends with true once value `last` has been taken, and what follows is
// not looked at. Never reads outside the area.
template <typename Take>
bool walk_packed(std::span<const std::uint8_t, kPackedSize> area, Take&& take,
                 int last = kMaxFields + 1) {
  const std::size_t size = area.size();
  std::size_t p = 0;
  for (int k = 1;; ++k) {
    if (k > kMaxFields) return false;
    // The length text: at least one byte, at most four, up to the separator.
    const std::size_t start = p;
    do {
      if (p >= size) return false;
      ++p;
    } while (p < size && area[p] != FIELD_SEP && p - start <= 3);
    if (p >= size || area[p] != FIELD_SEP) return false;
    const std::string_view length_text(reinterpret_cast<const char*>(area.data() + start),
                                       p - start);
    ++p;  // the separator
    // Digits alone, as CHPACK writes them, are read here; anything else by
    // the number rules.
    int len = 0;
    bool digits = true;
    for (char d : length_text) {
      digits &= d >= '0' && d <= '9';
      len = len * 10 + (d - '0');
    }
    if (!digits && !num::read_int(length_text, len)) return false;
    if (len < 0 || len > kValueCapacity) return false;
    if (static_cast<std::size_t>(len) > size - p) return false;
    take(k, reinterpret_cast<const char*>(area.data() + p), static_cast<std::size_t>(len));
    if (k == last) return true;
    p += static_cast<std::size_t>(len);
    if (p >= size) return false;  // no room left for the end mark
    if (area[p] == END_MARK) return true;
  }
}

}  // namespace

bool INPUNPACK(const INPUT_REC& rec, FIELD_VALUES& values, std::int16_t& status) {
  for (auto& v : values) v.clear();
  status = rec.STATUS;
  const bool ok =
      walk_packed(rec.PACKED_ARRAY, [&values](int k, const char* chars, std::size_t len) {
        values[static_cast<std::size_t>(k)].assign(chars, len);
      });
  if (!ok)
    for (auto& v : values) v.clear();
  return ok;
}

bool packed_key_values(std::span<const std::uint8_t, kPackedSize> area, std::string& value1,
                       std::string& value2) {
  value1.clear();
  value2.clear();
  const bool ok = walk_packed(area, [&](int k, const char* chars, std::size_t len) {
    if (k == 1) value1.assign(chars, len);
    if (k == 2) value2.assign(chars, len);
  });
  if (!ok) {
    value1.clear();
    value2.clear();
  }
  return ok;
}

bool packed_value(std::span<const std::uint8_t, kPackedSize> area, int k, std::string& value) {
  value.clear();
  const bool ok = walk_packed(area, [&](int n, const char* chars, std::size_t len) {
    if (n == k) value.assign(chars, len);
  });
  if (!ok) value.clear();
  return ok;
}

bool packed_value_in_place(std::span<const std::uint8_t, kPackedSize> area, int k,
                           std::string_view& value) {
  value = {};
  if (k < 1 || k > kMaxFields) return false;
  bool found = false;
  const bool ok = walk_packed(
      area,
      [&](int n, const char* chars, std::size_t len) {
        if (n == k) {
          value = std::string_view(chars, len);
          found = true;
        }
      },
      k);
  if (!ok || !found) value = {};
  return ok && found;
}

void pad_field(std::string& value, int k) {
  if (k < 1 || k > std::clamp(base::MASK_FIELD_COUNT, 0, kMaxFields)) return;
  auto len = static_cast<std::size_t>(clamp_length(base::MASK_FIELDS[k].LEN));
  if (value.size() > len)
    value.resize(len);
  else
    value.append(len - value.size(), ' ');
}

void PAD_FIELDS(FIELD_VALUES& values) {
  int count = std::clamp(base::MASK_FIELD_COUNT, 0, kMaxFields);
  for (int k = 1; k <= count; ++k) pad_field(values[k], k);
}

void NORMALISE_MARKET(INPUT_REC& rec) {
  for (const MarketField& f : kMarketFields) {
    if (f.check() != MarketCheck::kAmount) continue;
    std::string& s = rec.*f.member;
    base::REMOVE_BLANKS(s);
    if (s.empty()) s.assign(1, '0');
  }
}

}  // namespace storage
