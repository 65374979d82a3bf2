// The listing record: a listing in memory (FIELD_VALUES, one text per mask
// field) and on disk (INPUT_REC, the 1770-byte record of REAL.DAT), with the
// packing of the values into the record's packed area and back.
//
// INPUT_REC on disk, 1770 bytes, little-endian. A string of capacity c takes
// c + 1 bytes: a length byte (0..c), then the characters; the bytes behind the
// length carry nothing and are written as zeros here (a length byte above the
// capacity reads as the capacity).
//
//   offset  size  field            content
//        0     2  STATUS           signed: 0 a listing in use, else the free-list
//                                  link of a deleted record
//        2    13  PROPERTY_TYPE    string, capacity 12
//       15    13  SALE_STATUS      string, capacity 12
//       28    13  AGENT_ONE        string, capacity 12
//       41    13  AGENT_TWO        string, capacity 12
//       54    13  OFFICE           string, capacity 12
//       67    13  AREA             string, capacity 12
//       80    13  ORIGIN           string, capacity 12
//       93    13  BUYER            string, capacity 12
//      106     6  TOTAL_COMM_PCT   number text, capacity 5
//      112     6  AGENT_ONE_PCT    number text, capacity 5
//      118     6  AGENT_TWO_PCT    number text, capacity 5
//      124     6  REFERRAL_PCT     number text, capacity 5
//      130    18  LISTING_DATE     date text, capacity 17 (a range in criteria)
//      148    18  EXPIRATION_DATE  date text, capacity 17
//      166    18  CLOSING_DATE     date text, capacity 17
//      184    11  SELLING_PRICE    number text, capacity 10
//      195    11  FRANCHISE_FEE    number text, capacity 10
//      206    11  RESIDUALS        number text, capacity 10
//      217    33  reserved         zero in records made here; kept as read
//      250  1520  PACKED_ARRAY     the 75 values, packed as below
//
// PACKED_ARRAY: for each value 1 to 75 in order, its length in decimal digits
// (no leading zeros; "0" for an empty value), one FIELD_SEP byte (31) and its
// characters; after the 75th value one END_MARK byte (25). Nothing is written
// behind the end mark, so the rest of the area stays as it was (zero in a new
// record); the search compares those bytes too.
//
// Example: values A12, empty, 750 and 72 empty values pack as
//   '3' 31 'A' '1' '2' '0' 31 '3' 31 '7' '5' '0' then 72 x ('0' 31), then 25.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/listing_limits.h"

namespace storage {

constexpr int kMaxFields = base::kListingFields;             // values, one per mask field: 75
constexpr int kValueCapacity = base::kListingValueCapacity;  // characters of one value: 80
constexpr int kPackedSize = base::kPackedAreaSize;           // bytes of PACKED_ARRAY: 1520
constexpr std::uint8_t FIELD_SEP = 31;
constexpr std::uint8_t END_MARK = 25;

// Capacities of the market data strings.
constexpr int kTextCapacity = 12;
constexpr int kPctCapacity = 5;
constexpr int kDateCapacity = 17;
constexpr int kAmountCapacity = 10;

// Offsets of the fields in the 1770-byte record.
constexpr int kOffsetStatus = 0;
constexpr int kOffsetPropertyType = 2;
constexpr int kOffsetTotalCommPct = kOffsetPropertyType + 8 * (kTextCapacity + 1);  // 106
constexpr int kOffsetListingDate = kOffsetTotalCommPct + 4 * (kPctCapacity + 1);    // 130
constexpr int kOffsetSellingPrice = kOffsetListingDate + 3 * (kDateCapacity + 1);   // 184
constexpr int kOffsetReserved = kOffsetSellingPrice + 3 * (kAmountCapacity + 1);    // 217
constexpr int kReservedSize = 33;
constexpr int kOffsetPacked = kOffsetReserved + kReservedSize;  // 250
constexpr int kInputRecSize = kOffsetPacked + kPackedSize;
static_assert(kOffsetTotalCommPct == 106 && kOffsetListingDate == 130);
static_assert(kOffsetSellingPrice == 184 && kOffsetReserved == 217 && kOffsetPacked == 250);
static_assert(kInputRecSize == 1770);

// A listing in memory: values 1 to 75 (index 0 is unused), each of up to
// kValueCapacity characters. Value 1 is the listing code, value 2 the second
// search field, value 3 the price; values beyond the mask's field count stay
// empty.
using FIELD_VALUES = std::array<std::string, kMaxFields + 1>;

// The record of REAL.DAT in memory. A value-initialised INPUT_REC{} is the
// zero-filled record that new listings and search criteria start from. The
// market data strings are edited in place by the market data screen; encoding
// cuts each to its capacity.
struct INPUT_REC {
  std::int16_t STATUS = 0;  // 0 in use; else the free-list link of a deleted record
  std::string PROPERTY_TYPE;
  std::string SALE_STATUS;
  std::string AGENT_ONE;
  std::string AGENT_TWO;
  std::string OFFICE;
  std::string AREA;
  std::string ORIGIN;
  std::string BUYER;
  std::string TOTAL_COMM_PCT;  // percent, number text
  std::string AGENT_ONE_PCT;   // percent (above 100: dollars), number text
  std::string AGENT_TWO_PCT;   // as AGENT_ONE_PCT
  std::string REFERRAL_PCT;    // as AGENT_ONE_PCT
  std::string LISTING_DATE;    // mm/dd/yy, or a range in search criteria
  std::string EXPIRATION_DATE;
  std::string CLOSING_DATE;
  std::string SELLING_PRICE;  // dollars, number text
  std::string FRANCHISE_FEE;
  std::string RESIDUALS;
  std::array<std::uint8_t, kReservedSize> reserved{};  // kept as read
  std::array<std::uint8_t, kPackedSize> PACKED_ARRAY{};
};

using RecordBytes = std::array<std::uint8_t, kInputRecSize>;
// A record where it stands in memory, read without copying it.
using RecordView = std::span<const std::uint8_t, kInputRecSize>;

// The record to and from its 1770 bytes, field by field (encoding writes
// every byte, zero where no field lies).
void encode_input_rec(const INPUT_REC& rec, std::span<std::uint8_t, kInputRecSize> out);
void decode_input_rec(std::span<const std::uint8_t, kInputRecSize> in, INPUT_REC& rec);

// The message of the fatal error screen for a packed area INPUNPACK refuses.
inline constexpr const char* kUnpackError = "ERROR IN UNPACK";

// Bytes the packed form of these values takes, end mark included (values cut
// to kValueCapacity, as CHPACK packs them).
int packed_length(const FIELD_VALUES& values);
// Bytes the packed form of a listing padded to the current mask takes: every
// field at its full length, values beyond the field count empty. A mask for
// which this exceeds kPackedSize cannot be stored.
int mask_packed_length();

// Packs the values into rec.PACKED_ARRAY and sets STATUS to 0; the market data
// and the reserved bytes are not touched, nor the bytes behind the end mark.
// A value longer than kValueCapacity is packed cut to that length. Returns
// false, leaving rec as it was, when the packed form would not fit in
// kPackedSize bytes.
[[nodiscard]] bool CHPACK(const FIELD_VALUES& values, INPUT_REC& rec);

// Fills all 75 values from rec.PACKED_ARRAY (values not present stay empty)
// and returns the record's STATUS word in status. Returns false, with every
// value empty, for a packed area that CHPACK cannot have written: a length
// that is not a number from 0 to kValueCapacity, a value or a length running
// past the area, more than 75 values, or no end mark. The caller then stops
// with the fatal error screen and kUnpackError. Never reads outside the area.
[[nodiscard]] bool INPUNPACK(const INPUT_REC& rec, FIELD_VALUES& values, std::int16_t& status);

// Values 1 and 2 of a stored packed area, by the rules of INPUNPACK (false,
// both empty, where it refuses the area), without unpacking the rest: the
// keys of a listing for the tools that visit every record.
[[nodiscard]] bool packed_key_values(std::span<const std::uint8_t, kPackedSize> area,
                                     std::string& value1, std::string& value2);
// Value k of a stored packed area, by the rules of INPUNPACK (false, and
// empty, where it refuses the area), without unpacking the others: the price
// a search tests before it unpacks a listing to show it.
[[nodiscard]] bool packed_value(std::span<const std::uint8_t, kPackedSize> area, int k,
                                std::string& value);
// Value k where it stands in a stored packed area, walking only the values
// before it by the rules of INPUNPACK: false (and empty) where they or value
// k break them, or the area ends before value k. What follows value k is not
// looked at, so true does not promise that INPUNPACK takes the area. The
// view is into area.
[[nodiscard]] bool packed_value_in_place(std::span<const std::uint8_t, kPackedSize> area, int k,
                                         std::string_view& value);

// For fields 1 to MASK_FIELD_COUNT: the value padded with blanks, or cut, to
// exactly the mask field's length (a length below 0 counts as 0, above
// kValueCapacity as kValueCapacity). Values beyond the field count are kept.
void PAD_FIELDS(FIELD_VALUES& values);
// The same for value k alone.
void pad_field(std::string& value, int k);

// In the seven number fields, removes every blank and puts "0" into a field
// that is then empty. The other fields are not touched.
void NORMALISE_MARKET(INPUT_REC& rec);

}  // namespace storage
