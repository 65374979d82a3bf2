// Reading a listing data file set record by record (see set_scan.h).
#include "book/set_scan.h"

#include <algorithm>

#include "base/byte_coding.h"
#include "base/strings.h"
#include "book/data_file_set.h"
#include "engine/block_reader.h"

namespace storage::scan {

namespace {

// Calls visit(R, bytes) for each record of REAL.DAT in use, in record order.
template <typename Visit>
void each_record_in_use(files::File& file, const CheckResult& data, Visit&& visit) {
  // One flag per record number, so the walk tests a record without searching the free list. The
  // numbers on that list index the table directly and must lie below RECORD_COUNT; the minimum of
  // 1 keeps slot 0 present even for a count of 0.
  std::vector<char> free_rec(static_cast<std::size_t>(std::max(data.RECORD_COUNT, 1)), 0);
  for (std::int16_t r : data.free_list) free_rec[static_cast<std::size_t>(r)] = 1;
  RecordBlocks blocks(file, kDataRecLen, data.RECORD_COUNT);
  // Record 0 is never visited: a count of 5 walks records 1 to 4, and a count of 0 or 1 walks
  // none.
  for (int R = 1; R < data.RECORD_COUNT; ++R) {
    if (free_rec[static_cast<std::size_t>(R)]) continue;
    const std::uint8_t* bytes = blocks.record(R);
    // The null test must come first, since get_int16 reads through the pointer. A record the block
    // reader does not deliver is passed over without a report.
    if (bytes == nullptr || base::coding::get_int16(bytes) != 0) continue;
    visit(R, std::span<const std::uint8_t, kInputRecSize>(bytes, kInputRecSize));
  }
}

}  // namespace

void for_each_listing(files::File& file, const CheckResult& data, bool keys_from_mask,
                      const std::function<void(const Listing&)>& visit) {
  Listing l;
  // Padding is done on this copy, so the visitor still sees l.values as they were unpacked.
  FIELD_VALUES keyed;
  each_record_in_use(file, data, [&](int R, std::span<const std::uint8_t, kInputRecSize> bytes) {
    l.R = static_cast<std::int16_t>(R);
    l.id = R;
    decode_input_rec(bytes, l.rec);
    std::int16_t status = 0;
    l.readable = INPUNPACK(l.rec, l.values, status);
    // The same Listing serves every record, so without clearing, an unreadable one would carry the
    // keys of the record before it.
    l.key1.clear();
    l.key2.clear();
    l.problem.clear();
    if (!l.readable) l.problem = unpack_sentence(R);
    if (l.readable) {
      keyed = l.values;
      if (keys_from_mask) PAD_FIELDS(keyed);
      make_listing_keys(keyed, l.key1, l.key2);
    }
    visit(l);
  });
}

void read_keys(files::File& file, const CheckResult& data, bool keys_from_mask, RecordKeys& out) {
  const auto n = static_cast<std::size_t>(std::max(data.RECORD_COUNT, 0));
  out.state.assign(n, RecordKeys::kNotInUse);
  out.key1.assign(n, std::string());
  out.key2.assign(n, std::string());
  out.in_use = 0;
  std::string v1, v2;
  each_record_in_use(file, data, [&](int R, std::span<const std::uint8_t, kInputRecSize> bytes) {
    const auto r = static_cast<std::size_t>(R);
    // Counted before the unpacking is tried, so unreadable records are included in in_use.
    ++out.in_use;
    if (!packed_key_values(bytes.subspan<kOffsetPacked, kPackedSize>(), v1, v2)) {
      out.state[r] = RecordKeys::kUnreadable;
      return;
    }
    out.state[r] = RecordKeys::kReadable;
    // Pads the two values as PAD_FIELDS does for for_each_listing; both paths must form the same
    // keys for the same record.
    if (keys_from_mask) {
      pad_field(v1, 1);
      pad_field(v2, 2);
    }
    make_listing_keys(v1, v2, out.key1[r], out.key2[r]);
  });
}

void read_listings(files::File& file, const CheckResult& data, bool keys_from_mask,
                   std::vector<Listing>& out) {
  out.clear();
  // push_back copies the listing, which is needed because the next visit overwrites it.
  for_each_listing(file, data, keys_from_mask, [&out](const Listing& l) { out.push_back(l); });
}

void read_listings(const std::string& name, const CheckResult& data, bool keys_from_mask,
                   std::vector<Listing>& out) {
  // Cleared before the open, so a failed open leaves no listings from an earlier call.
  out.clear();
  files::File file;
  if (files::open_read(file, name) != 0) return;
  read_listings(file, data, keys_from_mask, out);
  files::close(file);
}

std::string num(int n) { return std::to_string(n); }

std::string quoted(const std::string& s) { return base::quoted_text(s); }

std::string code_of(const Listing& l) {
  // A copy is trimmed, so the listing keeps its padded value.
  std::string code = l.values[1];
  base::TRIM_TRAILING(code);
  return quoted(code);
}

std::string unpack_sentence(const Listing& l) { return unpack_sentence(l.R); }

std::string unpack_sentence(int R) {
  return std::string(kDataName) + ": record " + num(R) +
         " is in use but its packed values cannot be read; the program stops with \"" +
         kUnpackError + "\" when it reaches it.";
}

}  // namespace storage::scan
