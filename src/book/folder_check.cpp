// The office folder's consistency check (see folder_check.h).
#include "book/folder_check.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "book/data_file_set.h"
#include "book/listing_record.h"
#include "book/set_scan.h"
#include "engine/committed_records.h"
#include "engine/file_check.h"

namespace storage {
namespace {

using scan::num;
using scan::quoted;
using scan::RecordKeys;

// One file of the set as the file checker found it.
struct Checked {
  std::string name;
  CheckResult result;
};

// The listing code of readable record R as the sentences name it (as typed,
// blanks trimmed, quoted). Read again from the file: only a problem needs it.
std::string code_text(files::File& data_file, int R) {
  RecordBytes bytes;
  std::size_t got = 0;
  std::string v1, v2;
  if (const int st = files::read_at(data_file, static_cast<std::int64_t>(R) * kDataRecLen,
                                    bytes.data(), bytes.size(), got);
      st != 0 && st != files::kReadPastEnd)
    return quoted("");
  committed::lay_over(data_file, static_cast<std::int64_t>(R) * kDataRecLen, bytes.data(),
                      bytes.size());
  if (!packed_key_values(
          std::span<const std::uint8_t, kInputRecSize>(bytes).subspan<kOffsetPacked, kPackedSize>(),
          v1, v2))
    return quoted("");
  while (!v1.empty() && v1.back() == ' ') v1.pop_back();
  return quoted(v1);
}

// Rules 1 and 3 for one index: its entries against the records in use. Each
// entry is counted against its record number; a sentence is made only for a
// rule that is broken.
void compare_index(const Checked& index, bool first_key, int record_count, const RecordKeys& keys,
                   files::File& data_file, std::vector<std::string>& problems) {
  const std::string& file = index.name;
  std::vector<int> entries(keys.state.size(), 0);
  auto where = [&](const IndexEntry& e) {
    return file + ": the entry " + quoted(e.KEY) + " on page " + num(e.page) + " names record " +
           num(e.DATA_REF);
  };
  for (const IndexEntry& e : index.result.entry_list) {
    if (e.DATA_REF < 1 || e.DATA_REF >= record_count) {
      problems.push_back(where(e) + ", outside " + scan::kDataName + " (" + num(record_count) +
                         " records).");
      continue;
    }
    const auto r = static_cast<std::size_t>(e.DATA_REF);
    if (keys.state[r] == RecordKeys::kNotInUse) {
      problems.push_back(where(e) + ", which is not a listing in use.");
      continue;
    }
    ++entries[r];
    if (keys.state[r] != RecordKeys::kReadable) continue;
    const std::string& want = first_key ? keys.key1[r] : keys.key2[r];
    if (e.KEY != want)
      problems.push_back(file + ": record " + num(e.DATA_REF) + " is filed under " + quoted(e.KEY) +
                         " on page " + num(e.page) + ", but its key is " + quoted(want) + ".");
  }
  for (std::size_t r = 1; r < keys.state.size(); ++r) {
    if (keys.state[r] == RecordKeys::kNotInUse || entries[r] == 1) continue;
    const int R = static_cast<int>(r);
    std::string who =
        "record " + num(R) +
        (keys.state[r] == RecordKeys::kReadable ? " (listing code " + code_text(data_file, R) + ")"
                                                : "");
    if (entries[r] == 0)
      problems.push_back(file + ": " + who + " has no entry; every listing has exactly one.");
    else
      problems.push_back(file + ": " + who + " has " + num(entries[r]) +
                         " entries; every listing has exactly one.");
  }
}

// The whole check, from the file checker's findings on the three files and
// REAL.DAT open for reading (data_file: nullptr when it is not).
void check_set(const Checked& data, const Checked& code, const Checked& second,
               files::File* data_file, bool keys_from_mask, SetCheck& out) {
  out = SetCheck{};
  for (const Checked* c : {&data, &code, &second}) {
    if (!c->result.opened) out.readable = false;
    out.problems.insert(out.problems.end(), c->result.problems.begin(), c->result.problems.end());
  }
  if (!out.readable || data.result.RECORD_COUNT == 0 || data_file == nullptr) return;

  RecordKeys keys;
  scan::read_keys(*data_file, data.result, keys_from_mask, keys);
  out.listings = keys.in_use;
  // Rule 2: the code keys of the readable records, sorted, side by side. The
  // sentences, with those of unreadable records, come in record order: a
  // shared key is named at each record after the first that holds it.
  std::vector<std::pair<std::string_view, int>> codes;
  std::vector<std::pair<int, std::string>> sentences;
  codes.reserve(static_cast<std::size_t>(keys.in_use));
  for (std::size_t r = 1; r < keys.state.size(); ++r) {
    if (keys.state[r] == RecordKeys::kUnreadable)
      sentences.emplace_back(static_cast<int>(r), scan::unpack_sentence(static_cast<int>(r)));
    else if (keys.state[r] == RecordKeys::kReadable)
      codes.emplace_back(keys.key1[r], static_cast<int>(r));
  }
  name_shared_codes(codes, [&](int first, int other, std::string_view key) {
    sentences.emplace_back(other, std::string(scan::kDataName) + ": records " + num(first) +
                                      " and " + num(other) + " have the same listing code key " +
                                      quoted(std::string(key)) +
                                      "; no two listings may share one.");
  });
  std::stable_sort(sentences.begin(), sentences.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [R, sentence] : sentences) out.problems.push_back(std::move(sentence));
  for (const auto& [index, first] : {std::pair{&code, true}, std::pair{&second, false}}) {
    if (!index->result.problems.empty()) {
      out.problems.push_back(index->name + ": its entries are not compared with " +
                             scan::kDataName +
                             " while the index itself is damaged; a rebuild makes it anew.");
      continue;
    }
    compare_index(*index, first, data.result.RECORD_COUNT, keys, *data_file, out.problems);
  }
}

}  // namespace

void check_folder(const std::string& prefix, bool keys_from_mask, SetCheck& out) {
  const std::string dat = prefix + scan::kDataName, in1 = prefix + scan::kCodeName,
                    in2 = prefix + scan::kSecondName;
  const Checked data{dat, check_data_file(dat, kDataRecLen)};
  const Checked code{in1, check_index_file(in1, kCodeKeyLength, false)};
  const Checked second{in2, check_index_file(in2, kSecondKeyLength, true)};
  files::File file;
  const bool readable = files::open_read(file, dat) == 0;
  check_set(data, code, second, readable ? &file : nullptr, keys_from_mask, out);
  if (readable) files::close(file);
}

std::vector<std::string> check_data_files() {
  const Checked data{LISTING_FILE.file.name, check_record_file(LISTING_FILE, true)};
  const Checked code{CODE_INDEX.file.name, check_index(CODE_INDEX)};
  const Checked second{SECOND_INDEX.file.name, check_index(SECOND_INDEX)};
  SetCheck out;
  check_set(data, code, second, &LISTING_FILE.file, true, out);
  return out.problems;
}

}  // namespace storage
