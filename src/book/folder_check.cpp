// The office folder's consistency check (see folder_check.h).
#include "book/folder_check.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "book/data_file_set.h"
#include "book/listing_record.h"
#include "book/set_scan.h"
#include "engine/file_check.h"

namespace storage {
namespace {

using scan::num;
using scan::quoted;
using scan::RecordKeys;

// One file of the set as the file checker found it.
struct Checked {
  std::string name;
  CHECK_RESULT result;
};

// The listing code of readable record R as the sentences name it (as typed,
// blanks trimmed, quoted). Read again from the file: only a problem needs it.
std::string code_text(files::File& data_file, int R) {
  RecordBytes bytes;
  std::size_t got = 0;
  std::string v1, v2;
  if (files::read_at(data_file, static_cast<std::int64_t>(R) * DATA_REC_LEN, bytes.data(),
                     bytes.size(), got) != 0 ||
      !PACKED_KEY_VALUES(std::span<const std::uint8_t, INPUT_REC_SIZE>(bytes)
                             .subspan<OFFSET_PACKED, PACKED_SIZE>(),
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
  auto where = [&](const INDEX_ENTRY& e) {
    return file + ": the entry " + quoted(e.KEY) + " on page " + num(e.PAGE) + " names record " +
           num(e.DATA_REF);
  };
  for (const INDEX_ENTRY& e : index.result.ENTRY_LIST) {
    if (e.DATA_REF < 1 || e.DATA_REF >= record_count) {
      problems.push_back(where(e) + ", outside " + scan::DATA_NAME + " (" + num(record_count) +
                         " records).");
      continue;
    }
    const auto r = static_cast<std::size_t>(e.DATA_REF);
    if (keys.state[r] == RecordKeys::NOT_IN_USE) {
      problems.push_back(where(e) + ", which is not a listing in use.");
      continue;
    }
    ++entries[r];
    if (keys.state[r] != RecordKeys::READABLE) continue;
    const std::string& want = first_key ? keys.key1[r] : keys.key2[r];
    if (e.KEY != want)
      problems.push_back(file + ": record " + num(e.DATA_REF) + " is filed under " + quoted(e.KEY) +
                         " on page " + num(e.PAGE) + ", but its key is " + quoted(want) + ".");
  }
  for (std::size_t r = 1; r < keys.state.size(); ++r) {
    if (keys.state[r] == RecordKeys::NOT_IN_USE || entries[r] == 1) continue;
    const int R = static_cast<int>(r);
    std::string who =
        "record " + num(R) +
        (keys.state[r] == RecordKeys::READABLE ? " (listing code " + code_text(data_file, R) + ")"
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
               files::File* data_file, bool keys_from_mask, SET_CHECK& out) {
  out = SET_CHECK{};
  for (const Checked* c : {&data, &code, &second}) {
    if (!c->result.OPENED) out.READABLE = false;
    out.PROBLEMS.insert(out.PROBLEMS.end(), c->result.PROBLEMS.begin(), c->result.PROBLEMS.end());
  }
  if (!out.READABLE || data.result.RECORD_COUNT == 0 || data_file == nullptr) return;

  RecordKeys keys;
  scan::read_keys(*data_file, data.result, keys_from_mask, keys);
  out.LISTINGS = keys.in_use;
  // Rule 2: the code keys of the readable records, sorted, side by side. The
  // sentences, with those of unreadable records, come in record order: a
  // shared key is named at each record after the first that holds it.
  std::vector<std::pair<std::string_view, int>> codes;
  std::vector<std::pair<int, std::string>> sentences;
  codes.reserve(static_cast<std::size_t>(keys.in_use));
  for (std::size_t r = 1; r < keys.state.size(); ++r) {
    if (keys.state[r] == RecordKeys::UNREADABLE)
      sentences.emplace_back(static_cast<int>(r), scan::unpack_sentence(static_cast<int>(r)));
    else if (keys.state[r] == RecordKeys::READABLE)
      codes.emplace_back(keys.key1[r], static_cast<int>(r));
  }
  std::sort(codes.begin(), codes.end());
  for (std::size_t i = 1, first = 0; i < codes.size(); ++i) {
    if (codes[i].first != codes[first].first) {
      first = i;
      continue;
    }
    sentences.emplace_back(codes[i].second,
                           std::string(scan::DATA_NAME) + ": records " + num(codes[first].second) +
                               " and " + num(codes[i].second) + " have the same listing code key " +
                               quoted(std::string(codes[i].first)) +
                               "; no two listings may share one.");
  }
  std::stable_sort(sentences.begin(), sentences.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [R, sentence] : sentences) out.PROBLEMS.push_back(std::move(sentence));
  for (const auto& [index, first] : {std::pair{&code, true}, std::pair{&second, false}}) {
    if (!index->result.PROBLEMS.empty()) {
      out.PROBLEMS.push_back(index->name + ": its entries are not compared with " +
                             scan::DATA_NAME +
                             " while the index itself is damaged; a rebuild makes it anew.");
      continue;
    }
    compare_index(*index, first, data.result.RECORD_COUNT, keys, *data_file, out.PROBLEMS);
  }
}

}  // namespace

void check_folder(const std::string& prefix, bool keys_from_mask, SET_CHECK& out) {
  const std::string dat = prefix + scan::DATA_NAME, in1 = prefix + scan::CODE_NAME,
                    in2 = prefix + scan::SECOND_NAME;
  const Checked data{dat, CHECK_DATA_FILE(dat, DATA_REC_LEN)};
  const Checked code{in1, CHECK_INDEX_FILE(in1, CODE_KEY_LENGTH, false)};
  const Checked second{in2, CHECK_INDEX_FILE(in2, SECOND_KEY_LENGTH, true)};
  files::File file;
  const bool readable = files::open_read(file, dat) == 0;
  check_set(data, code, second, readable ? &file : nullptr, keys_from_mask, out);
  if (readable) files::close(file);
}

std::vector<std::string> CHECK_DATA_FILES() {
  const Checked data{LISTING_FILE.FILE.name, CHECK_RECORD_FILE(LISTING_FILE, true)};
  const Checked code{CODE_INDEX.FILE.name, CHECK_INDEX(CODE_INDEX)};
  const Checked second{SECOND_INDEX.FILE.name, CHECK_INDEX(SECOND_INDEX)};
  SET_CHECK out;
  check_set(data, code, second, &LISTING_FILE.FILE, true, out);
  return out.PROBLEMS;
}

}  // namespace storage
