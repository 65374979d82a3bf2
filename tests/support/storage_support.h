// Small helpers shared by the storage tests: a folder book for the services,
// the checker as an assertion, little-endian reads of file bytes, and the
// frames of a change log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/screen_mask.h"
#include "book/data_file_set.h"
#include "book/listing_book.h"
#include "book/listing_record.h"
#include "book/search_match.h"
#include "engine/change_log.h"
#include "engine/file_check.h"

namespace storage_test {

// A folder book of its own at a drive prefix, for the services.
inline std::unique_ptr<storage::ListingBook> folder_book(const std::string& drive) {
  return storage::make_listing_book({storage::BookEngine::kFolder, drive});
}

// The small form the storage tests use: a code of 10, a second field of 15
// and a price of 9 characters.
inline void small_mask() {
  base::MASK_FIELD_COUNT = 3;
  base::MASK_FIELDS[1].LEN = 10;
  base::MASK_FIELDS[2].LEN = 15;
  base::MASK_FIELDS[3].LEN = 9;
}

// A listing of the small form: its code, its second field and a price of
// 100, padded.
inline storage::FIELD_VALUES listing(const std::string& code, const std::string& second) {
  storage::FIELD_VALUES v;
  v[1] = code;
  v[2] = second;
  v[3] = "100";
  storage::PAD_FIELDS(v);
  return v;
}

// A search test that every listing may pass: blank criteria, no price range.
inline storage::SearchTest any_listing_test() {
  storage::INPUT_REC criteria;
  storage::NORMALISE_MARKET(criteria);
  storage::FIELD_VALUES blank{};
  storage::PAD_FIELDS(blank);
  EXPECT_TRUE(storage::CHPACK(blank, criteria));
  storage::SearchTest test;
  storage::prepare_search_test(criteria, 0, storage::kNoPriceLimit, test);
  return test;
}

inline std::string joined(const storage::CheckResult& r) {
  std::string s;
  for (const auto& p : r.problems) s += p + "\n";
  return s;
}

// Every rule holds for the open index (its cached pages included).
#define EXPECT_SOUND_INDEX(x)                                                           \
  do {                                                                                  \
    auto check_result_ = storage::check_index(x);                                       \
    EXPECT_TRUE(check_result_.problems.empty()) << storage_test::joined(check_result_); \
  } while (0)

#define EXPECT_SOUND_FILE(f, is_data)                                                   \
  do {                                                                                  \
    auto check_result_ = storage::check_record_file(f, is_data);                        \
    EXPECT_TRUE(check_result_.problems.empty()) << storage_test::joined(check_result_); \
  } while (0)

inline int le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8)));
}

inline std::string le16_bytes(int v) {
  auto u = static_cast<std::uint16_t>(v);
  return std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

// What the bytes of a set's REAL.LOG hold: its header and committed frames.
inline storage::change_log::LogContent log_content(const std::string& log) {
  using namespace storage;
  const int rec_len[change_log::kSetFiles] = {kDataRecLen, index_rec_len(kCodeKeyLength),
                                              index_rec_len(kSecondKeyLength)};
  change_log::LogContent content;
  change_log::read_log(reinterpret_cast<const std::uint8_t*>(log.data()), log.size(), rec_len,
                       content);
  return content;
}

}  // namespace storage_test
