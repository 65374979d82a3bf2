// Shared fixture of the listing data tool tests: a working folder with the
// standard mask, and small helpers that make listing files through the
// storage layer's own operations, read them back and damage them byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/byte_coding.h"
#include "base/configuration.h"
#include "book/data_file_set.h"
#include "book/set_mask.h"
#include "engine/index_tree.h"
#include "platform/drives.h"
#include "services/set_check.h"
#include "services/set_exchange.h"
#include "services/set_rebuild.h"
#include "support/harness.h"
#include "support/storage_support.h"
#include "support/stored_listing.h"
#include "ui/text_windows.h"

namespace tools_test {

struct Listing {
  std::string code, owner, price, address;
  std::string sale_status, agent, agent_pct, listing_date, selling_price;
};

inline std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

class ToolsTest : public harness::Test {
 public:
  void SetUp() override {
    harness::Test::SetUp();
    install_standard_mask();
    std::string used;
    ASSERT_TRUE(storage::install_set_mask("", used));
  }

  static storage::FIELD_VALUES values_of(const Listing& l) {
    storage::FIELD_VALUES v;
    v[1] = l.code;
    v[2] = l.owner;
    v[3] = l.price;
    v[4] = l.address;
    storage::PAD_FIELDS(v);
    return v;
  }
  static storage::INPUT_REC market_of(const Listing& l) {
    storage::INPUT_REC rec{};
    rec.SALE_STATUS = l.sale_status;
    rec.AGENT_ONE = l.agent;
    rec.AGENT_ONE_PCT = l.agent_pct;
    rec.LISTING_DATE = l.listing_date;
    rec.SELLING_PRICE = l.selling_price;
    storage::NORMALISE_MARKET(rec);
    return rec;
  }

  static Listing numbered(int i) {
    char code[16];
    std::snprintf(code, sizeof code, "L%04d", i);
    return Listing{code,
                   "Owner" + std::to_string(i % 7),
                   std::to_string(100000 + i),
                   std::to_string(i) + " Main St",
                   i % 2 ? "S" : "P",
                   "Agent" + std::to_string(i % 3),
                   "50",
                   "01/15/87",
                   "99000"};
  }

  // Opens (or creates) the set in the folder of `prefix` through the storage layer.
  static void open_set(const std::string& prefix = "") {
    base::DATA_DRIVE = prefix;
    storage::INIT_INDEX();
    storage::OPEN_FILE(storage::LISTING_FILE, prefix + "REAL.DAT", storage::kDataRecLen);
    if (storage::OK) storage::OPEN_INDEX(storage::CODE_INDEX, prefix + "REAL.IN1", 10, 0);
    if (storage::OK) storage::OPEN_INDEX(storage::SECOND_INDEX, prefix + "REAL.IN2", 15, 1);
    if (!storage::OK) {
      storage::CLOSE_DATA_FILES();
      storage::INIT_INDEX();
      storage::CREATE_DATA_FILES(base::DATA_DRIVE);
    }
  }

  // A set made as the program makes it: every listing added through the data
  // file set's own addition, then the listings numbered in `removed` deleted.
  void make_set(const std::vector<Listing>& listings, const std::vector<int>& removed = {},
                const std::string& prefix = "") {
    open_set(prefix);
    std::map<int, std::int16_t> record_of;
    for (std::size_t i = 0; i < listings.size(); ++i) {
      storage::FIELD_VALUES v = values_of(listings[i]);
      storage::INPUT_REC rec = market_of(listings[i]);
      std::int16_t R = 0;
      ASSERT_EQ(storage::store_new_listing(v, rec, R), storage::ListingOutcome::kDone)
          << listings[i].code;
      record_of[static_cast<int>(i)] = R;
    }
    for (int i : removed)
      ASSERT_EQ(storage::remove_listing(values_of(listings[static_cast<std::size_t>(i)]),
                                        storage::stored_rec(record_of[i]), record_of[i]),
                storage::ListingOutcome::kDone);
    storage::CLOSE_DATA_FILES();
  }
  void make_numbered_set(int n, const std::vector<int>& removed = {}) {
    std::vector<Listing> v;
    for (int i = 1; i <= n; ++i) v.push_back(numbered(i));
    make_set(v, removed);
  }

  storage::SetCheck check(const std::string& prefix = "") {
    storage::SetCheck r;
    storage::check_listing_set(*storage_test::folder_book(prefix), true, r);
    return r;
  }

  // Every listing in use: values trimmed of their padding, and market data.
  struct Stored {
    storage::FIELD_VALUES values;
    storage::INPUT_REC rec;
  };
  std::map<std::string, Stored> stored_listings(const std::string& prefix = "") {
    std::map<std::string, Stored> out;
    open_set(prefix);
    for (std::int16_t R = 1; R < storage::FILE_LEN(storage::LISTING_FILE); ++R) {
      storage::RecordBytes bytes;
      storage::GET_REC(storage::LISTING_FILE, R, bytes.data());
      if (base::coding::get_int16(bytes.data()) != 0) continue;
      Stored s;
      storage::decode_input_rec(bytes, s.rec);
      std::int16_t status = 0;
      EXPECT_TRUE(storage::INPUNPACK(s.rec, s.values, status));
      std::string code = s.values[1];
      while (!code.empty() && code.back() == ' ') code.pop_back();
      out[code] = s;
    }
    storage::CLOSE_DATA_FILES();
    return out;
  }

  // The records an index leads to, by walking it with NEXT_KEY.
  std::vector<std::pair<std::string, int>> walk(storage::INDEX_FILE& x) {
    std::vector<std::pair<std::string, int>> out;
    std::string k;
    std::int16_t R = 0;
    storage::CLEAR_KEY(x);
    for (storage::NEXT_KEY(x, R, k); storage::OK; storage::NEXT_KEY(x, R, k))
      out.emplace_back(k, R);
    return out;
  }

  // Little-endian word at a byte offset of a file.
  void poke16(const std::string& file, std::size_t at, int v) {
    std::string bytes = read_file(file);
    ASSERT_GE(bytes.size(), at + 2);
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    write_file(file, bytes);
  }
  int peek16(const std::string& file, std::size_t at) {
    std::string bytes = read_file(file);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8)));
  }
};

}  // namespace tools_test
