// The market data fields of a listing: the one table from which the record's
// layout (listing_record.h), the normalisation of its numbers, the search's
// comparisons, the market data window (its stored positions) and the columns
// of the exchange format are all derived, so that none of them can drift from
// another.
//
// Each field is a length-byte string of the 1770-byte record (the byte layout
// is documented in listing_record.h). Its kind gives its capacity and the
// check the window and the import make:
//
//   kind     capacity  check                        compared in a search as
//   TEXT         12    none                         text, blanks and case ignored
//   PERCENT       5    an amount (VALID_AMOUNT)     number text; "0" no condition
//   DATE         17    a date, or a range in search a date range
//   AMOUNT       10    an amount                    number text; "0" no condition
//
// The table is in the window's order; positions 17, 19, 20, 21 and 23 of the
// window are amounts it computes, which are never stored (market_data.h).
#pragma once

#include <string>
#include <string_view>

#include "book/listing_record.h"

namespace storage {

enum class MARKET_KIND { TEXT, PERCENT, DATE, AMOUNT };
enum class MARKET_CHECK { NONE, AMOUNT, DATE };

struct MARKET_FIELD {
  int POSITION;                    // on the market data window, 1 to 23
  std::string INPUT_REC::*MEMBER;  // the record's string
  int OFFSET;                      // of its length byte in the record
  MARKET_KIND KIND;
  const char* LABEL;  // as the window shows it, dashes and blanks included

  constexpr int capacity() const {
    switch (KIND) {
      case MARKET_KIND::TEXT:
        return TEXT_CAPACITY;
      case MARKET_KIND::PERCENT:
        return PCT_CAPACITY;
      case MARKET_KIND::DATE:
        return DATE_CAPACITY;
      case MARKET_KIND::AMOUNT:
        return AMOUNT_CAPACITY;
    }
    return 0;
  }
  constexpr MARKET_CHECK check() const {
    return KIND == MARKET_KIND::TEXT   ? MARKET_CHECK::NONE
           : KIND == MARKET_KIND::DATE ? MARKET_CHECK::DATE
                                       : MARKET_CHECK::AMOUNT;
  }
};

constexpr int MARKET_FIELD_COUNT = 18;

inline constexpr MARKET_FIELD MARKET_FIELDS[MARKET_FIELD_COUNT] = {
    {1, &INPUT_REC::SALE_STATUS, 15, MARKET_KIND::TEXT, "Sale status-----------"},
    {2, &INPUT_REC::PROPERTY_TYPE, 2, MARKET_KIND::TEXT, "Property Type---------"},
    {3, &INPUT_REC::AGENT_ONE, 28, MARKET_KIND::TEXT, "Agent one-------------"},
    {4, &INPUT_REC::AGENT_ONE_PCT, 112, MARKET_KIND::PERCENT, "Agent one commission%-"},
    {5, &INPUT_REC::AGENT_TWO, 41, MARKET_KIND::TEXT, "Agent two------------- "},
    {6, &INPUT_REC::AGENT_TWO_PCT, 118, MARKET_KIND::PERCENT, "Agent two commission%-"},
    {7, &INPUT_REC::OFFICE, 54, MARKET_KIND::TEXT, "Office---------------- "},
    {8, &INPUT_REC::AREA, 67, MARKET_KIND::TEXT, "Area------------------ "},
    {9, &INPUT_REC::ORIGIN, 80, MARKET_KIND::TEXT, "Origin---------------- "},
    {10, &INPUT_REC::BUYER, 93, MARKET_KIND::TEXT, "Buyer----------------- "},
    {11, &INPUT_REC::TOTAL_COMM_PCT, 106, MARKET_KIND::PERCENT, "Total commission %----"},
    {12, &INPUT_REC::REFERRAL_PCT, 124, MARKET_KIND::PERCENT, "Referral fee %--------"},
    {13, &INPUT_REC::LISTING_DATE, 130, MARKET_KIND::DATE, "Listing date------ "},
    {14, &INPUT_REC::EXPIRATION_DATE, 148, MARKET_KIND::DATE, "Expiration date--- "},
    {15, &INPUT_REC::CLOSING_DATE, 166, MARKET_KIND::DATE, "Closing date------ "},
    {16, &INPUT_REC::SELLING_PRICE, 184, MARKET_KIND::AMOUNT, "Selling price----- "},
    {18, &INPUT_REC::FRANCHISE_FEE, 195, MARKET_KIND::AMOUNT, "Franchise fee----- "},
    {22, &INPUT_REC::RESIDUALS, 206, MARKET_KIND::AMOUNT, "Residuals--------- "},
};

// The fields fill the record from OFFSET_PROPERTY_TYPE to OFFSET_RESERVED
// exactly, none overlapping another, and each has a window position of its
// own, in the window's order.
constexpr bool market_fields_hold() {
  int total = 0, position = 0;
  for (const MARKET_FIELD& f : MARKET_FIELDS) {
    const int end = f.OFFSET + f.capacity() + 1;
    if (f.OFFSET < OFFSET_PROPERTY_TYPE || end > OFFSET_RESERVED) return false;
    for (const MARKET_FIELD& g : MARKET_FIELDS)
      if (&f != &g && g.OFFSET >= f.OFFSET && g.OFFSET < end) return false;
    if (f.POSITION <= position || f.POSITION > 23) return false;
    position = f.POSITION;
    total += f.capacity() + 1;
  }
  return total == OFFSET_RESERVED - OFFSET_PROPERTY_TYPE;
}
static_assert(market_fields_hold());

// The field's column in the exchange format: its label without the trailing
// dashes and blanks.
constexpr std::string_view market_column(const MARKET_FIELD& f) {
  std::string_view s = f.LABEL;
  while (!s.empty() && (s.back() == '-' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

}  // namespace storage
