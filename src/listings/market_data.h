// The market data window: a listing's fixed market data (sale status, agents,
// rates, dates, amounts) shown and edited in a pop-up over the listing form,
// with the commission split computed from it. Editable from the form (F1), or
// shown for viewing only from the browse prompts. The computed amounts are
// never stored.
//
// The window is (1, 4, 80, 20), double frame, yellow on blue; positions are
// relative to its inner area of 78 columns by 15 rows. Labels of positions 1
// to 12 stand in column 1 with their values in column 24, those of positions
// 13 to 23 in column 40 with their values in column 59. Row 14 holds the
// window's prompt, row 15 the hint of the position being edited.
#pragma once

#include <string>

#include "book/listing_record.h"

namespace listings {

constexpr int kMarketPositions = 23;
constexpr int kMarketX1 = 1, kMarketY1 = 4, kMarketX2 = 80, kMarketY2 = 20;
constexpr int kMarketTextColor = 14, kMarketBackground = 9;  // background taken modulo 8

// The commission split of a record. A figure whose text is empty or does not
// read as one number (such as "1.2.3", which the amount check lets through)
// counts as 0. A commission rate up to and including 100 is a percentage of
// the selling price; above 100 it is a dollar amount.
struct MarketSplit {
  double total_commission = 0;
  double referral_fee = 0;
  double agent_one = 0;
  double agent_two = 0;
  double company_dollar = 0;  // may be negative
};
MarketSplit market_split(const storage::INPUT_REC& rec);

// An amount as the window shows it: two decimals, no leading blanks, a minus
// when negative. Empty when the amount is not finite or would not fit in the
// 20 columns right of the value column (only records written by other means,
// with figures such as 1e300, come near that).
std::string market_amount(double v);

// Clears the current window and writes the 23 labels.
void MARKET_LABELS();
// Normalises the record's number fields (blanks removed, "0" when empty), then
// writes every stored value and computed amount at its position.
void MARKET_VALUES(storage::INPUT_REC& rec);
// Rewrites the computed amounts (positions 20, 21, 19, 17 and 23); the cursor
// stays where it was.
void RECALC_MARKET(storage::INPUT_REC& rec);
// Edits the market data in place until End (with the current position
// acceptable) or Ctrl-Home, which sets `cancelled` (and so cancels the listing
// form too). In entry mode dates must be single dates; in search mode they may
// be ranges.
void EDIT_MARKET_DATA(storage::INPUT_REC& rec, bool entry_mode, bool& cancelled);

// The editable window as the listing form opens it on F1: open, labels,
// values, editor, window cleared and closed.
void open_market_data(storage::INPUT_REC& rec, bool entry_mode, bool& cancelled);
// The view for the browse prompts: open, labels, values, "Push any key to
// return " on row 14, one key (the rest of the keyboard buffer is discarded),
// close. The record's number fields are normalised on the way.
void view_market_data(storage::INPUT_REC& rec);

// The window's messages.
inline constexpr const char* kMarketAmountMessage = "Value filled in incorrectly, use numbers only";
inline constexpr const char* kMarketDateMessage = "Date format incorrect or out of range";

}  // namespace listings
