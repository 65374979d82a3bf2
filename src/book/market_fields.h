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

enum class MarketKind { kText, kPercent, kDate, kAmount };
enum class MarketCheck { kNone, kAmount, kDate };

struct MarketField {
  int position;                    // on the market data window, 1 to 23
  std::string INPUT_REC::*member;  // the record's string
  int offset;                      // of its length byte in the record
  MarketKind kind;
  const char* label;  // as the window shows it, dashes and blanks included

  constexpr int capacity() const {
    switch (kind) {
      case MarketKind::kText:
        return kTextCapacity;
      case MarketKind::kPercent:
        return kPctCapacity;
      case MarketKind::kDate:
        return kDateCapacity;
      case MarketKind::kAmount:
        return kAmountCapacity;
    }
    return 0;
  }
  constexpr MarketCheck check() const {
    return kind == MarketKind::kText   ? MarketCheck::kNone
           : kind == MarketKind::kDate ? MarketCheck::kDate
                                       : MarketCheck::kAmount;
  }
};

constexpr int kMarketFieldCount = 18;

inline constexpr MarketField kMarketFields[kMarketFieldCount] = {
    {1, &INPUT_REC::SALE_STATUS, 15, MarketKind::kText, "Sale status-----------"},
    {2, &INPUT_REC::PROPERTY_TYPE, 2, MarketKind::kText, "Property Type---------"},
    {3, &INPUT_REC::AGENT_ONE, 28, MarketKind::kText, "Agent one-------------"},
    {4, &INPUT_REC::AGENT_ONE_PCT, 112, MarketKind::kPercent, "Agent one commission%-"},
    {5, &INPUT_REC::AGENT_TWO, 41, MarketKind::kText, "Agent two------------- "},
    {6, &INPUT_REC::AGENT_TWO_PCT, 118, MarketKind::kPercent, "Agent two commission%-"},
    {7, &INPUT_REC::OFFICE, 54, MarketKind::kText, "Office---------------- "},
    {8, &INPUT_REC::AREA, 67, MarketKind::kText, "Area------------------ "},
    {9, &INPUT_REC::ORIGIN, 80, MarketKind::kText, "Origin---------------- "},
    {10, &INPUT_REC::BUYER, 93, MarketKind::kText, "Buyer----------------- "},
    {11, &INPUT_REC::TOTAL_COMM_PCT, 106, MarketKind::kPercent, "Total commission %----"},
    {12, &INPUT_REC::REFERRAL_PCT, 124, MarketKind::kPercent, "Referral fee %--------"},
    {13, &INPUT_REC::LISTING_DATE, 130, MarketKind::kDate, "Listing date------ "},
    {14, &INPUT_REC::EXPIRATION_DATE, 148, MarketKind::kDate, "Expiration date--- "},
    {15, &INPUT_REC::CLOSING_DATE, 166, MarketKind::kDate, "Closing date------ "},
    {16, &INPUT_REC::SELLING_PRICE, 184, MarketKind::kAmount, "Selling price----- "},
    {18, &INPUT_REC::FRANCHISE_FEE, 195, MarketKind::kAmount, "Franchise fee----- "},
    {22, &INPUT_REC::RESIDUALS, 206, MarketKind::kAmount, "Residuals--------- "},
};

// The fields fill the record from kOffsetPropertyType to kOffsetReserved
// exactly, none overlapping another, and each has a window position of its
// own, in the window's order.
constexpr bool market_fields_hold() {
  int total = 0, position = 0;
  for (const MarketField& f : kMarketFields) {
    const int end = f.offset + f.capacity() + 1;
    if (f.offset < kOffsetPropertyType || end > kOffsetReserved) return false;
    for (const MarketField& g : kMarketFields)
      if (&f != &g && g.offset >= f.offset && g.offset < end) return false;
    if (f.position <= position || f.position > 23) return false;
    position = f.position;
    total += f.capacity() + 1;
  }
  return total == kOffsetReserved - kOffsetPropertyType;
}
static_assert(market_fields_hold());

// The field's column in the exchange format: its label without the trailing
// dashes and blanks.
constexpr std::string_view market_column(const MarketField& f) {
  std::string_view s = f.label;
  while (!s.empty() && (s.back() == '-' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

}  // namespace storage
