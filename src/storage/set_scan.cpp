// Reading a listing data file set record by record (see set_scan.h).
#include "storage/set_scan.h"

#include <algorithm>

#include "base/byte_coding.h"
#include "base/text_windows.h"
#include "platform/cp437.h"
#include "storage/data_file_set.h"

namespace storage::scan {

// Collects the listings in use from an open data file, in record order. A record is skipped when
// the free list in data names it, when it cannot be read or when its first word is not 0; the
// others are decoded, unpacked and given their two keys. The overload taking a name wraps this one
// in opening and closing the file, and the functions after it turn a Listing into message text.
void read_listings(files::File& file, const CHECK_RESULT& data, bool keys_from_mask,
                   std::vector<Listing>& out) {
  out.clear();
  // One flag per record, and at least one element when RECORD_COUNT is 0. The free list indexes it
  // directly, so its numbers must lie below that size.
  std::vector<char> free_rec(static_cast<std::size_t>(std::max(data.RECORD_COUNT, 1)), 0);
  for (std::int16_t r : data.FREE_LIST) free_rec[static_cast<std::size_t>(r)] = 1;
  for (int R = 1; R < data.RECORD_COUNT; ++R) {
    if (free_rec[static_cast<std::size_t>(R)]) continue;
    RecordBytes bytes;
    std::size_t got = 0;
    if (files::read_at(file, static_cast<std::int64_t>(R) * DATA_REC_LEN, bytes.data(),
                       bytes.size(), got) != 0 ||
        base::coding::get_int16(bytes.data()) != 0)
      continue;
    Listing l;
    l.R = static_cast<std::int16_t>(R);
    decode_input_rec(bytes, l.rec);
    std::int16_t status = 0;
    l.readable = INPUNPACK(l.rec, l.values, status);
    if (l.readable) {
      FIELD_VALUES keyed = l.values;
      if (keys_from_mask) PAD_FIELDS(keyed);
      LISTING_KEYS(keyed, l.key1, l.key2);
    }
    out.push_back(std::move(l));
  }
}

void read_listings(const std::string& name, const CHECK_RESULT& data, bool keys_from_mask,
                   std::vector<Listing>& out) {
  // Cleared before the open, so a file that cannot be opened gives an empty list.
  out.clear();
  files::File file;
  if (files::open_read(file, name) != 0) return;
  read_listings(file, data, keys_from_mask, out);
  files::close(file);
}

std::string num(int n) { return std::to_string(n); }

std::string quoted(const std::string& s) { return "\"" + cp437::to_utf8(s) + "\""; }

std::string code_of(const Listing& l) {
  std::string code = l.values[1];
  base::TRIM_TRAILING(code);
  return quoted(code);
}

std::string unpack_sentence(const Listing& l) {
  return std::string(DATA_NAME) + ": record " + num(l.R) +
         " is in use but its packed values cannot be read; the program stops with \"" +
         UNPACK_ERROR + "\" when it reaches it.";
}

}  // namespace storage::scan
