// The byte coding of the files the program keeps: the 32- and 64-bit
// integers of the change log and the lock file, low byte first, in place and
// appended to a growing buffer.
#include "base/byte_coding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteCoding, WideIntegersRoundTripLowByteFirst) {
  struct Case32 {
    std::uint32_t v;
    Bytes bytes;
  };
  const Case32 cases32[] = {{0, {0, 0, 0, 0}},
                            {1, {1, 0, 0, 0}},
                            {0x12345678, {0x78, 0x56, 0x34, 0x12}},
                            {0x80000000u, {0, 0, 0, 0x80}},
                            {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}}};
  for (const Case32& c : cases32) {
    // The 0xAA fill makes a byte that put_uint32 leaves unwritten show up, even for the value 0,
    // where a zeroed buffer would hide it.
    Bytes in_place(4, 0xAA);
    base::coding::put_uint32(in_place.data(), c.v);
    EXPECT_EQ(in_place, c.bytes) << c.v;
    EXPECT_EQ(base::coding::get_uint32(c.bytes.data()), c.v);
    // The 9 already in the buffer proves that appending adds at the end; the comparison below
    // skips it and looks at the four new bytes.
    Bytes appended = {9};
    base::coding::append_uint32(appended, c.v);
    EXPECT_EQ(Bytes(appended.begin() + 1, appended.end()), c.bytes) << c.v;
    EXPECT_EQ(appended.front(), 9) << "the bytes before were overwritten";
  }
  struct Case64 {
    std::uint64_t v;
    Bytes bytes;
  };
  // In 0x0102030405060708 each byte differs, so two swapped bytes cannot pass, and bit 63 alone
  // must land in the last byte as 0x80.
  const Case64 cases64[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x0102030405060708ULL, {8, 7, 6, 5, 4, 3, 2, 1}},
      {std::uint64_t{1} << 63, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {0xFFFFFFFFFFFFFFFFULL, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}};
  for (const Case64& c : cases64) {
    Bytes in_place(8, 0xAA);
    base::coding::put_uint64(in_place.data(), c.v);
    EXPECT_EQ(in_place, c.bytes) << c.v;
    EXPECT_EQ(base::coding::get_uint64(c.bytes.data()), c.v);
    Bytes appended;
    base::coding::append_uint64(appended, c.v);
    EXPECT_EQ(appended, c.bytes) << c.v;
  }
  // A negative value goes out in two's complement: -2 in 16 bits is 0xFFFE, so 0xFE comes first
  // and 0xFF second.
  Bytes two;
  base::coding::append_int16(two, -2);
  EXPECT_EQ(two, (Bytes{0xFE, 0xFF}));
}

}  // namespace
