// Small helpers shared by the storage tests: the checker as an assertion, and
// little-endian reads of file bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "storage/file_check.h"

namespace storage_test {

inline std::string joined(const storage::CHECK_RESULT& r) {
  std::string s;
  for (const auto& p : r.PROBLEMS) s += p + "\n";
  return s;
}

// Every rule holds for the open index (its cached pages included).
#define EXPECT_SOUND_INDEX(x)                                           \
  do {                                                                  \
    auto check_result_ = storage::CHECK_INDEX(x);                       \
    EXPECT_TRUE(check_result_.PROBLEMS.empty()) << storage_test::joined(check_result_); \
  } while (0)

#define EXPECT_SOUND_FILE(f, is_data)                                   \
  do {                                                                  \
    auto check_result_ = storage::CHECK_RECORD_FILE(f, is_data);        \
    EXPECT_TRUE(check_result_.PROBLEMS.empty()) << storage_test::joined(check_result_); \
  } while (0)

inline int le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8)));
}

inline std::string le16_bytes(int v) {
  auto u = static_cast<std::uint16_t>(v);
  return std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

}  // namespace storage_test
