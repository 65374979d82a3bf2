// The listing record: its 1770-byte layout, packing and unpacking the values,
// padding to the mask and normalising the market data numbers.
#include "book/listing_record.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "base/screen_mask.h"

namespace {

using storage::CHPACK;
using storage::FIELD_VALUES;
using storage::INPUNPACK;
using storage::INPUT_REC;
using storage::kPackedSize;

// Copies bytes, not text up to a zero, so separators and zero bytes stay in the result. n may be
// at most the size of the packed area, as the end iterator is not checked.
std::string packed_text(const INPUT_REC& rec, std::size_t n) {
  return std::string(rec.PACKED_ARRAY.begin(), rec.PACKED_ARRAY.begin() + n);
}

// A record whose packed area starts with these bytes (the rest zero).
INPUT_REC with_area(const std::string& bytes) {
  INPUT_REC rec;
  // Bytes beyond the area's size are dropped. The bytes behind a short text keep the zeros a new
  // INPUT_REC starts with, and the tests of broken areas count on that.
  for (std::size_t i = 0; i < bytes.size() && i < rec.PACKED_ARRAY.size(); ++i)
    rec.PACKED_ARRAY[i] = static_cast<std::uint8_t>(bytes[i]);
  return rec;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Chpack, PacksTheExampleByteForByte) {
  FIELD_VALUES v;
  v[1] = "A12";
  v[3] = "750";
  INPUT_REC rec;
  // A nonzero status beforehand lets the last check show that packing resets it to 0.
  rec.STATUS = 5;
  ASSERT_TRUE(CHPACK(v, rec));
  // Each value is its length in decimal, the separator, then its characters. The empty value 2
  // still takes "0\x1f", and values 4 to 75 give the 72 repeats. "A12" is a literal of its own
  // because a hex escape takes in every hex digit after it, so "\x1fA12" would be read as one
  // escape.
  std::string expected = std::string("3\x1f") + "A12" + "0\x1f" + "3\x1f" + "750" +
                         repeat(std::string("0\x1f"), 72) + "\x19";
  EXPECT_EQ(packed_text(rec, expected.size()), expected);
  for (std::size_t i = expected.size(); i < kPackedSize; ++i)
    ASSERT_EQ(rec.PACKED_ARRAY[i], 0) << "byte " << i + 1 << " behind the end mark";
  EXPECT_EQ(rec.STATUS, 0);
}

TEST(Chpack, PacksEachLengthAsDecimalDigits) {
  // Lengths are written without leading zeros, so the prefix in front of a value is two bytes up
  // to length 9 and three from 10 on.
  struct Case {
    std::string value;
    std::string packed;  // the first value's bytes
  } cases[] = {
      {"", "0\x1f"},
      {"x", "1\x1fx"},
      {"  ", "2\x1f  "},
      {std::string(10, 'b'), "10\x1f" + std::string(10, 'b')},
      {std::string(80, 'z'), "80\x1f" + std::string(80, 'z')},
      {std::string(90, 'z'), "80\x1f" + std::string(80, 'z')},  // cut to the capacity
  };
  for (const auto& c : cases) {
    FIELD_VALUES v;
    v[1] = c.value;
    INPUT_REC rec;
    ASSERT_TRUE(CHPACK(v, rec));
    // The two extra bytes are the empty value 2. Finding "0\x1f" there proves that value 1 ended
    // exactly where its length says, which matters most for the 90 characters cut to 80.
    EXPECT_EQ(packed_text(rec, c.packed.size() + 2), c.packed + "0\x1f")
        << "value of length " << c.value.size();
  }
}

TEST(Chpack, LeavesMarketDataReservedBytesAndTailAlone) {
  INPUT_REC rec;
  rec.SALE_STATUS = "S";
  rec.SELLING_PRICE = "200000";
  rec.reserved.fill(0x11);
  // A filler other than zero tells bytes that CHPACK left alone from bytes it cleared.
  rec.PACKED_ARRAY.fill(0xAA);
  FIELD_VALUES v;
  v[1] = "K1";
  ASSERT_TRUE(CHPACK(v, rec));
  EXPECT_EQ(rec.SALE_STATUS, "S");
  EXPECT_EQ(rec.SELLING_PRICE, "200000");
  EXPECT_EQ(rec.reserved[0], 0x11);
  EXPECT_EQ(rec.reserved[32], 0x11);
  // "2\x1fK1" takes 4 bytes, the 74 empty values 2 each and the end mark 1, so 153 bytes are used.
  // Index 152 holds the end mark and index 153 is the first byte that must keep its filler.
  int used = 4 + 74 * 2 + 1;
  EXPECT_EQ(rec.PACKED_ARRAY[used - 1], storage::END_MARK);
  EXPECT_EQ(rec.PACKED_ARRAY[used], 0xAA);
  EXPECT_EQ(rec.PACKED_ARRAY[kPackedSize - 1], 0xAA);
}

// Sixteen values of 80, one of 72 and 58 empty ones take exactly 1520 bytes.
TEST(Chpack, RefusesValuesThatDoNotFit) {
  FIELD_VALUES v;
  // The sum is 16 * 83 = 1328 for these, 3 + 72 = 75 for value 17, 58 * 2 = 116 for the empty ones
  // and 1 for the end mark: 1520.
  for (int k = 1; k <= 16; ++k) v[k] = std::string(80, 'a' + k % 26);
  v[17] = std::string(72, 'q');
  EXPECT_EQ(storage::packed_length(v), kPackedSize);
  INPUT_REC rec;
  ASSERT_TRUE(CHPACK(v, rec));
  EXPECT_EQ(rec.PACKED_ARRAY[kPackedSize - 1], storage::END_MARK);
  FIELD_VALUES back;
  std::int16_t status = -1;
  ASSERT_TRUE(INPUNPACK(rec, back, status));
  EXPECT_EQ(back, v);

  // Value 17 grows to 73 characters. Its length still has two digits, so the total rises by
  // exactly one byte, to 1521.
  v[17].push_back('q');
  EXPECT_EQ(storage::packed_length(v), kPackedSize + 1);
  INPUT_REC untouched;
  // A successful CHPACK would set the status to 0, so a 9 that survives shows the refusal came
  // before anything was written to the record.
  untouched.STATUS = 9;
  EXPECT_FALSE(CHPACK(v, untouched));
  EXPECT_EQ(untouched.STATUS, 9);
  EXPECT_EQ(untouched.PACKED_ARRAY[0], 0);
}

TEST(Inpunpack, ReproducesPackedValues) {
  FIELD_VALUES empty;
  FIELD_VALUES mixed;
  mixed[1] = "A12";
  mixed[2] = "Smith     ";  // trailing blanks are part of the value
  mixed[3] = "125000.50";
  mixed[40] = " lead";
  mixed[75] = std::string(80, '~');
  FIELD_VALUES full;
  for (int k = 1; k <= 75; ++k)
    full[k] = std::string(static_cast<std::size_t>(k % 19), 'a' + k % 26);
  for (const FIELD_VALUES* v : {&empty, &mixed, &full}) {
    INPUT_REC rec;
    rec.STATUS = 3;
    ASSERT_TRUE(CHPACK(*v, rec));
    FIELD_VALUES back;
    // Value 5 is empty in two of the three sets, so unpacking has to overwrite old content with an
    // empty value, not merely skip it.
    back[5] = "stale";
    std::int16_t status = -1;
    ASSERT_TRUE(INPUNPACK(rec, back, status));
    // The 3 set above is gone because CHPACK cleared it; unpacking only hands back what the record
    // holds.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(back, *v);
    // One value alone, as the search takes the price.
    for (int k : {1, 3, 75}) {
      std::string one = "stale";
      ASSERT_TRUE(storage::packed_value(rec.PACKED_ARRAY, k, one));
      EXPECT_EQ(one, (*v)[static_cast<std::size_t>(k)]) << "value " << k;
      std::string_view in_place;
      ASSERT_TRUE(storage::packed_value_in_place(rec.PACKED_ARRAY, k, in_place));
      EXPECT_EQ(in_place, (*v)[static_cast<std::size_t>(k)]) << "value " << k;
    }
  }
}

// One value where it stands: the values before it must keep the rules,
// whatever follows it is not looked at.
TEST(Inpunpack, OneValueInPlaceWalksOnlyUpToIt) {
  // A length must be digits only and at most 80, and an end mark in place of a length means there
  // are no further values. The literals are split so that "\x1f" does not swallow a following hex
  // digit such as A, b or 9.
  struct Case {
    const char* what;
    std::string area;
    int k;
    bool found;
    const char* value;
  } cases[] = {
      {"broken behind the value",
       "1\x1f"
       "A"
       "2\x1f"
       "bc"
       "9x\x1f",
       2, true, "bc"},
      {"broken before the value",
       "1\x1f"
       "A"
       "9x\x1f"
       "bc"
       "\x19",
       3, false, ""},
      {"broken value itself",
       "1\x1f"
       "A"
       "90\x1f"
       "bc"
       "\x19",
       2, false, ""},
      {"end mark before the value",
       "1\x1f"
       "A"
       "2\x1f"
       "bc"
       "\x19",
       3, false, ""},
      {"the last value before the end mark",
       "1\x1f"
       "A"
       "2\x1f"
       "bc"
       "\x19",
       2, true, "bc"},
      {"no value 0",
       "1\x1f"
       "A"
       "\x19",
       0, false, ""},
  };
  for (const Case& c : cases) {
    INPUT_REC rec = with_area(c.area);
    // On failure the view must come back empty, not keep what it held. On success it points into
    // rec, so it is good only as long as rec lives and its area is unchanged.
    std::string_view value = "stale";
    EXPECT_EQ(storage::packed_value_in_place(rec.PACKED_ARRAY, c.k, value), c.found) << c.what;
    EXPECT_EQ(value, c.value) << c.what;
  }
}

TEST(Inpunpack, StopsAtAnEarlyEndMarkAndReturnsTheStatus) {
  INPUT_REC rec = with_area(
      "1\x1f"
      "A"
      "2\x1f"
      "bc"
      "\x19");
  rec.STATUS = -7;
  FIELD_VALUES v;
  // Values behind the early end mark have to be emptied, or a caller that reuses v would mix two
  // listings.
  v[3] = "stale";
  std::int16_t status = 0;
  ASSERT_TRUE(INPUNPACK(rec, v, status));
  EXPECT_EQ(status, -7);
  EXPECT_EQ(v[1], "A");
  EXPECT_EQ(v[2], "bc");
  EXPECT_EQ(v[3], "");
}

TEST(Inpunpack, RefusesAreasThatPackingCannotWrite) {
  // All 75 values in their shortest form, 150 bytes. With an end mark next this would be a sound
  // area, so the cases built on it fail only through what follows.
  std::string all_empty = repeat(std::string("0\x1f"), 75);
  // The last two cases fill the area exactly: 18 * 83 = 1494 bytes leave 26. In the first, a
  // length of 80 has only 23 bytes left behind it. In the second, 3 + 23 bytes fit, but no room is
  // left for the end mark.
  struct Case {
    const char* what;
    std::string area;
  } cases[] = {
      {"length 1x",
       "1x\x1f"
       "abc\x19"},
      {"length above 80", "81\x1f" + std::string(81, 'a') + "\x19"},
      {"negative length",
       "-1\x1f"
       "a\x19"},
      {"separator as length", "\x1f\x1f\x19"},
      {"zero-filled area", ""},
      {"no end mark after 75 values", all_empty + "\x01"},
      {"76 values", all_empty + "0\x1f\x19"},
      {"length without separator", std::string(kPackedSize, '1')},
      {"value past the area",
       repeat("80\x1f" + std::string(80, 'a'), 18) + "80\x1f" + std::string(23, 'a')},
      {"value ends at the last byte",
       repeat("80\x1f" + std::string(80, 'a'), 18) + "23\x1f" + std::string(23, 'a')},
  };
  for (const auto& c : cases) {
    INPUT_REC rec = with_area(c.area);
    rec.STATUS = 4;
    FIELD_VALUES v;
    v[1] = "stale";
    std::int16_t status = 0;
    EXPECT_FALSE(INPUNPACK(rec, v, status)) << c.what;
    // The status is delivered even when the values are refused, so a caller can still tell what
    // state the record is in.
    EXPECT_EQ(status, 4) << c.what;
    // No partial result may remain: in the two cases that fill the area, 18 sound values stand
    // before the fault, and they must be emptied as well.
    for (int k = 1; k <= 75; ++k) ASSERT_EQ(v[k], "") << c.what << ", value " << k;
    // Refused alike when one value alone is asked for, even one before the
    // fault.
    std::string one = "stale";
    // Here packed_value differs from packed_value_in_place, which stops at the value asked for:
    // packed_value accepts a value only if the whole area keeps the rules.
    EXPECT_FALSE(storage::packed_value(rec.PACKED_ARRAY, 1, one)) << c.what;
    EXPECT_EQ(one, "") << c.what;
  }
}

TEST(InputRec, EncodesEveryFieldAtItsOffset) {
  INPUT_REC rec;
  rec.STATUS = -2;
  // The offset is that of the length byte; the characters follow it. Each field therefore starts
  // capacity + 1 bytes after the one before, as in 2 + 1 + 12 = 15, and the last ends at 206 + 1 +
  // 10 = 217, where the reserved bytes begin.
  struct Case {
    std::string INPUT_REC::*member;
    int offset, capacity;
  } fields[] = {
      {&INPUT_REC::PROPERTY_TYPE, 2, 12},   {&INPUT_REC::SALE_STATUS, 15, 12},
      {&INPUT_REC::AGENT_ONE, 28, 12},      {&INPUT_REC::AGENT_TWO, 41, 12},
      {&INPUT_REC::OFFICE, 54, 12},         {&INPUT_REC::AREA, 67, 12},
      {&INPUT_REC::ORIGIN, 80, 12},         {&INPUT_REC::BUYER, 93, 12},
      {&INPUT_REC::TOTAL_COMM_PCT, 106, 5}, {&INPUT_REC::AGENT_ONE_PCT, 112, 5},
      {&INPUT_REC::AGENT_TWO_PCT, 118, 5},  {&INPUT_REC::REFERRAL_PCT, 124, 5},
      {&INPUT_REC::LISTING_DATE, 130, 17},  {&INPUT_REC::EXPIRATION_DATE, 148, 17},
      {&INPUT_REC::CLOSING_DATE, 166, 17},  {&INPUT_REC::SELLING_PRICE, 184, 10},
      {&INPUT_REC::FRANCHISE_FEE, 195, 10}, {&INPUT_REC::RESIDUALS, 206, 10},
  };
  // Each field holds a full-capacity text of its own letter, plus one too many.
  char letter = 'A';
  for (const auto& f : fields) rec.*f.member = std::string(f.capacity + 1, letter++);
  rec.reserved[0] = 0x5A;
  rec.PACKED_ARRAY[0] = '0';
  rec.PACKED_ARRAY[kPackedSize - 1] = 0x77;

  storage::RecordBytes bytes{};
  storage::encode_input_rec(rec, bytes);
  // -2 is 0xFFFE in 16 bits, stored low byte first.
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[1], 0xFF);
  letter = 'A';
  for (const auto& f : fields) {
    EXPECT_EQ(bytes[f.offset], f.capacity) << "length byte at " << f.offset;
    EXPECT_EQ(std::string(bytes.begin() + f.offset + 1, bytes.begin() + f.offset + 1 + f.capacity),
              std::string(f.capacity, letter))
        << "field at " << f.offset;
    ++letter;
  }
  // The 33 reserved bytes start at 217, the packed area at 217 + 33 = 250, and its last byte is
  // 250 + 1520 - 1 = 1769.
  EXPECT_EQ(bytes[217], 0x5A);
  EXPECT_EQ(bytes[250], '0');
  EXPECT_EQ(bytes[1769], 0x77);

  INPUT_REC back;
  storage::decode_input_rec(bytes, back);
  EXPECT_EQ(back.STATUS, -2);
  letter = 'A';
  // The surplus character was cut in encoding, so the text comes back at its capacity, not as it
  // was set.
  for (const auto& f : fields) EXPECT_EQ(back.*f.member, std::string(f.capacity, letter++));
  EXPECT_EQ(back.reserved, rec.reserved);
  EXPECT_EQ(back.PACKED_ARRAY, rec.PACKED_ARRAY);
}

TEST(InputRec, DecodesShortStringsAndClampsDamagedLengths) {
  storage::RecordBytes bytes{};
  bytes[0] = 0x34;
  bytes[1] = 0x12;
  bytes[15] = 1;  // SALE_STATUS "P", garbage behind it
  bytes[16] = 'P';
  bytes[17] = 'x';
  bytes[106] = 200;  // TOTAL_COMM_PCT: a length above its capacity of 5
  // These are exactly the five bytes the field can hold. A length of 200 taken at its word would
  // run on into the fields behind.
  for (int i = 107; i < 112; ++i) bytes[i] = '6';
  bytes[112] = '9';  // the next field's length byte is not part of it
  INPUT_REC rec;
  storage::decode_input_rec(bytes, rec);
  EXPECT_EQ(rec.STATUS, 0x1234);
  EXPECT_EQ(rec.SALE_STATUS, "P");
  EXPECT_EQ(rec.TOTAL_COMM_PCT, "66666");
  EXPECT_EQ(rec.PROPERTY_TYPE, "");

  storage::RecordBytes again{};
  // With this filler, a byte that encoding forgot to write would show up as 0xEE.
  again.fill(0xEE);
  storage::encode_input_rec(rec, again);
  EXPECT_EQ(again[17], 0);  // bytes behind a length are written as zeros
  // The clamped length is what gets written, so a record read and written again no longer carries
  // the 200.
  EXPECT_EQ(again[106], 5);
}

class MaskLengths : public ::testing::Test {
 protected:
  // The mask is global state shared by all tests in the program, so it is emptied both before and
  // after each test.
  void SetUp() override { set_mask({}); }
  void TearDown() override { set_mask({}); }
  static void set_mask(std::initializer_list<int> lengths) {
    base::MASK_FIELDS = {};
    base::MASK_FIELD_COUNT = 0;
    for (int len : lengths) {
      // Mask fields count from 1, in step with the value numbers; entry 0 stays unused.
      int k = ++base::MASK_FIELD_COUNT;
      base::MASK_FIELDS[k] = base::MaskField{10, k, len};
    }
  }
};

TEST_F(MaskLengths, PadFieldsBringsEachValueToItsLength) {
  // One length for each rule: pad, cut, two lengths that leave nothing (0 and -1), blanks for an
  // empty value, and a length above the capacity of 80. Value 7 has no mask field and must stay as
  // it is.
  set_mask({5, 3, 0, -1, 79, 90});
  FIELD_VALUES v;
  v[1] = "ab";
  v[2] = "abcdef";
  v[3] = "x";
  v[4] = "y";
  v[5] = "";
  v[6] = "z";
  v[7] = "beyond the mask";
  storage::PAD_FIELDS(v);
  EXPECT_EQ(v[1], "ab   ");
  EXPECT_EQ(v[2], "abc");
  EXPECT_EQ(v[3], "");
  EXPECT_EQ(v[4], "");
  EXPECT_EQ(v[5], std::string(79, ' '));
  EXPECT_EQ(v[6], "z" + std::string(79, ' '));  // at most a value's capacity
  EXPECT_EQ(v[7], "beyond the mask");
}

TEST_F(MaskLengths, MaskPackedLengthCountsFullFields) {
  set_mask({10, 15, 13});
  // Each masked field counts at full length with its two digits and separator, and the 72 values
  // without a field count two bytes each: 13 + 18 + 16 + 144 + 1 = 192.
  EXPECT_EQ(storage::mask_packed_length(), (2 + 1 + 10) + (2 + 1 + 15) + (2 + 1 + 13) + 72 * 2 + 1);
  // 40 fields whose lengths add up to 1329 fit exactly.
  set_mask({});
  for (int k = 1; k <= 40; ++k) {
    // Field 1 gets 1329 - 1287 = 42 and the other 39 get 33. With 40 * 3 bytes of prefixes, 35 * 2
    // for the values outside the mask and the end mark, that makes 1329 + 120 + 70 + 1 = 1520.
    base::MASK_FIELDS[k] = base::MaskField{10, 1, k == 1 ? 1329 - 39 * 33 : 33};
    base::MASK_FIELD_COUNT = k;
  }
  EXPECT_EQ(storage::mask_packed_length(), kPackedSize);
  base::MASK_FIELDS[2].LEN = 34;
  EXPECT_EQ(storage::mask_packed_length(), kPackedSize + 1);
}

TEST(NormaliseMarket, CleansTheSevenNumberFields) {
  INPUT_REC rec;
  // Blanks inside a number go as well as those around it, and a number field with nothing left
  // becomes "0".
  rec.FRANCHISE_FEE = " 6 00 ";
  rec.RESIDUALS = "   ";
  rec.TOTAL_COMM_PCT = "6";
  rec.REFERRAL_PCT = "";
  rec.AGENT_ONE = " A B ";
  rec.LISTING_DATE = "";
  storage::NORMALISE_MARKET(rec);
  EXPECT_EQ(rec.FRANCHISE_FEE, "600");
  EXPECT_EQ(rec.RESIDUALS, "0");
  EXPECT_EQ(rec.TOTAL_COMM_PCT, "6");
  EXPECT_EQ(rec.REFERRAL_PCT, "0");
  // This field and the two agent percentages were never set, so an untouched record also ends up
  // with "0" in them.
  EXPECT_EQ(rec.SELLING_PRICE, "0");
  EXPECT_EQ(rec.AGENT_ONE_PCT, "0");
  EXPECT_EQ(rec.AGENT_TWO_PCT, "0");
  EXPECT_EQ(rec.AGENT_ONE, " A B ");  // text fields are not touched
  // An empty date stays empty; the "0" is for number fields only.
  EXPECT_EQ(rec.LISTING_DATE, "");
}

}  // namespace
