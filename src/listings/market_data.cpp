// The market data window (see market_data.h).
#include "listings/market_data.h"

#include <cmath>

#include "base/numbers.h"
#include "base/text_windows.h"
#include "listings/listing_form.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "storage/value_parsing.h"

namespace listings {
namespace {

using storage::INPUT_REC;

enum class Check { None, Amount, Date, Computed };

struct Position {
  int col, row;  // of the value, inside the window
  const char* label;
  std::string INPUT_REC::*field;  // stored positions
  double MarketSplit::*amount;    // computed positions
  int width;                      // the field's capacity in the record
  const char* hint;
  Check check;
};

constexpr int LEFT_LABEL = 1, RIGHT_LABEL = 40;
constexpr int PROMPT_ROW = 14, HINT_ROW = 15;
constexpr int HINT_COLOR = 7;
constexpr int LAST_RECALC_TRIGGER = 22;  // from here on accepted amounts recompute
constexpr int PAGE_STEP = 10;
constexpr int PAGE_LIMIT = 22;            // PgUp and PgDn never land on the company dollar
constexpr int AMOUNT_ROOM = 78 - 59 + 1;  // columns right of the value column

constexpr const char* PCT_HINT =
    "Enter percentage, if larger than 100 it will be taken as a $ amt.";
constexpr const char* DATE_HINT =
    "Enter as mm/dd/yy, or, if in SEARCH, a range (mm/dd/yy-mm/dd/yy) is ok";
constexpr const char* DOLLAR_HINT = "Enter a dollar amount";

// Index 0 is unused; positions 1 to 23 in the editor's order.
const Position POSITIONS[MARKET_POSITIONS + 1] = {
    {0, 0, "", nullptr, nullptr, 0, "", Check::None},
    {24, 1, "Sale status-----------", &INPUT_REC::SALE_STATUS, nullptr, storage::TEXT_CAPACITY,
     "Suggestions: `P` for Pending, `S` for Sold, etc.", Check::None},
    {24, 2, "Property Type---------", &INPUT_REC::PROPERTY_TYPE, nullptr, storage::TEXT_CAPACITY,
     "Suggestions: `R` for Residential, `C` for Commercial, etc", Check::None},
    {24, 3, "Agent one-------------", &INPUT_REC::AGENT_ONE, nullptr, storage::TEXT_CAPACITY,
     "Agent`s name", Check::None},
    {24, 4, "Agent one commission%-", &INPUT_REC::AGENT_ONE_PCT, nullptr, storage::PCT_CAPACITY,
     PCT_HINT, Check::Amount},
    {24, 5, "Agent two------------- ", &INPUT_REC::AGENT_TWO, nullptr, storage::TEXT_CAPACITY,
     "Agent`s name", Check::None},
    {24, 6, "Agent two commission%-", &INPUT_REC::AGENT_TWO_PCT, nullptr, storage::PCT_CAPACITY,
     PCT_HINT, Check::Amount},
    {24, 7, "Office---------------- ", &INPUT_REC::OFFICE, nullptr, storage::TEXT_CAPACITY,
     "Enter office", Check::None},
    {24, 8, "Area------------------ ", &INPUT_REC::AREA, nullptr, storage::TEXT_CAPACITY,
     "Enter geographic area", Check::None},
    {24, 9, "Origin---------------- ", &INPUT_REC::ORIGIN, nullptr, storage::TEXT_CAPACITY,
     "Enter origin, i.e. newspaper ad, etc.", Check::None},
    {24, 10, "Buyer----------------- ", &INPUT_REC::BUYER, nullptr, storage::TEXT_CAPACITY,
     "Enter buyers name", Check::None},
    {24, 11, "Total commission %----", &INPUT_REC::TOTAL_COMM_PCT, nullptr, storage::PCT_CAPACITY,
     "Enter total commission as a percentage", Check::Amount},
    {24, 12, "Referral fee %--------", &INPUT_REC::REFERRAL_PCT, nullptr, storage::PCT_CAPACITY,
     PCT_HINT, Check::Amount},
    {59, 1, "Listing date------ ", &INPUT_REC::LISTING_DATE, nullptr, storage::DATE_CAPACITY,
     DATE_HINT, Check::Date},
    {59, 2, "Expiration date--- ", &INPUT_REC::EXPIRATION_DATE, nullptr, storage::DATE_CAPACITY,
     "Enter as mm/dd/yy, or, if in SEARCH, a range (mm/dd/yy-mm/dd/yy),is ok", Check::Date},
    {59, 3, "Closing date------ ", &INPUT_REC::CLOSING_DATE, nullptr, storage::DATE_CAPACITY,
     DATE_HINT, Check::Date},
    {59, 4, "Selling price----- ", &INPUT_REC::SELLING_PRICE, nullptr, storage::AMOUNT_CAPACITY,
     DOLLAR_HINT, Check::Amount},
    {59, 5, "Total commission-- ", nullptr, &MarketSplit::total_commission, 0, "", Check::Computed},
    {59, 6, "Franchise fee----- ", &INPUT_REC::FRANCHISE_FEE, nullptr, storage::AMOUNT_CAPACITY,
     DOLLAR_HINT, Check::Amount},
    {59, 7, "Referral fee------ ", nullptr, &MarketSplit::referral_fee, 0, "", Check::Computed},
    {59, 8, "Agent one comm.--- ", nullptr, &MarketSplit::agent_one, 0, "", Check::Computed},
    {59, 9, "Agent two comm.--- ", nullptr, &MarketSplit::agent_two, 0, "", Check::Computed},
    {59, 10, "Residuals--------- ", &INPUT_REC::RESIDUALS, nullptr, storage::AMOUNT_CAPACITY,
     DOLLAR_HINT, Check::Amount},
    {59, 11, "Company dollar---- ", nullptr, &MarketSplit::company_dollar, 0, "", Check::Computed},
};

// The order in which the computed amounts are rewritten after a change.
constexpr int RECALC_ORDER[] = {20, 21, 19, 17, 23};

const KeySet MARKET_KEYS = key_set({CTRL_C, CTRL_E, TAB, ENTER, CTRL_Q, CTRL_R, CTRL_X, CTRL_Z});

// A figure of the split: empty or unreadable text counts as 0.
double figure(const std::string& text) {
  double v = 0;
  if (!num::read_real(text, v)) v = 0;
  return v;
}

// A commission rate: up to 100 a percentage of the price, above it dollars.
double rate_amount(const std::string& text, double price) {
  double v = figure(text);
  return v <= 100 ? v * price / 100 : v;
}

// Clears the computed position's line from its column and writes its amount.
void show_computed(const Position& pos, const MarketSplit& split) {
  screen::goto_xy(pos.col, pos.row);
  screen::clr_eol();
  screen::write(market_amount(split.*pos.amount));
}

}  // namespace

MarketSplit market_split(const INPUT_REC& rec) {
  MarketSplit s;
  double price = figure(rec.SELLING_PRICE);
  s.total_commission = figure(rec.TOTAL_COMM_PCT) * price / 100;
  s.referral_fee = rate_amount(rec.REFERRAL_PCT, price);
  s.agent_one = rate_amount(rec.AGENT_ONE_PCT, price);
  s.agent_two = rate_amount(rec.AGENT_TWO_PCT, price);
  s.company_dollar = s.total_commission - s.referral_fee - s.agent_one - s.agent_two -
                     figure(rec.FRANCHISE_FEE) - figure(rec.RESIDUALS);
  return s;
}

std::string market_amount(double v) {
  if (!std::isfinite(v)) return "";
  std::string text = num::format_real(v, 0, 2);
  if (static_cast<int>(text.size()) > AMOUNT_ROOM) return "";
  return text;
}

void MARKET_LABELS() {
  screen::clr_scr();
  for (int i = 1; i <= MARKET_POSITIONS; ++i) {
    const Position& pos = POSITIONS[i];
    screen::goto_xy(pos.col == 24 ? LEFT_LABEL : RIGHT_LABEL, pos.row);
    screen::write(pos.label);
  }
}

void MARKET_VALUES(INPUT_REC& rec) {
  storage::NORMALISE_MARKET(rec);
  MarketSplit split = market_split(rec);
  for (int i = 1; i <= MARKET_POSITIONS; ++i) {
    const Position& pos = POSITIONS[i];
    screen::goto_xy(pos.col, pos.row);
    if (pos.check == Check::Computed)
      screen::write(market_amount(split.*pos.amount));
    else
      screen::write(
          std::string_view(rec.*pos.field).substr(0, static_cast<std::size_t>(pos.width)));
  }
}

void RECALC_MARKET(INPUT_REC& rec) {
  int x = screen::where_x(), y = screen::where_y();
  MarketSplit split = market_split(rec);
  for (int i : RECALC_ORDER) show_computed(POSITIONS[i], split);
  screen::goto_xy(x, y);
}

void EDIT_MARKET_DATA(INPUT_REC& rec, bool entry_mode, bool& cancelled) {
  screen::goto_xy(1, PROMPT_ROW);
  screen::write("Push `End` key when done");
  int i = 1;
  bool ok = true;
  bool recalculate = false;
  int key = 0;
  for (;;) {
    const Position& pos = POSITIONS[i];
    ok = true;
    if (pos.check == Check::Computed) {
      // Shown on the way past; the cursor goes on in the direction it came.
      show_computed(pos, market_split(rec));
    } else {
      screen::goto_xy(1, HINT_ROW);
      screen::text_color(HINT_COLOR);
      screen::write(pos.hint);
      screen::text_color(MARKET_TEXT_COLOR);
      std::string& value = rec.*pos.field;
      EDIT_FIELD(value, pos.width, pos.col - 1, pos.row - 1, MARKET_KEYS, key);
      if (pos.check == Check::Amount) {
        storage::VALID_AMOUNT(value, ok, value, true);
        if (ok && recalculate) RECALC_MARKET(rec);
      } else if (pos.check == Check::Date) {
        if (entry_mode)
          storage::VALID_DATE(value, ok);
        else
          storage::VALID_DATE_RANGE(value, ok);
      }
    }
    screen::goto_xy(1, HINT_ROW);
    screen::clr_eol();
    cancelled = key == CTRL_Q;
    if (i == LAST_RECALC_TRIGGER) recalculate = true;

    if (ok) {
      switch (key) {
        case TAB:
        case ENTER:
        case CTRL_X:
          i = i >= MARKET_POSITIONS ? 1 : i + 1;
          break;
        case CTRL_E:
          i = i <= 1 ? MARKET_POSITIONS : i - 1;
          break;
        case CTRL_R:
          i = std::max(i - PAGE_STEP, 1);
          break;
        case CTRL_C:
          i = std::min(i + PAGE_STEP, PAGE_LIMIT);
          break;
        default:
          break;
      }
    } else if (!cancelled) {
      base::MESSAGE_BOX(pos.check == Check::Amount ? MARKET_AMOUNT_MESSAGE : MARKET_DATE_MESSAGE);
    }
    if ((key == CTRL_Z && ok) || cancelled) break;
  }
}

void OPEN_MARKET_DATA(INPUT_REC& rec, bool entry_mode, bool& cancelled) {
  base::OPEN_WINDOW(MARKET_X1, MARKET_Y1, MARKET_X2, MARKET_Y2, MARKET_TEXT_COLOR,
                    MARKET_BACKGROUND, base::DOUBLE_FRAME);
  MARKET_LABELS();
  MARKET_VALUES(rec);
  EDIT_MARKET_DATA(rec, entry_mode, cancelled);
  screen::clr_scr();
  base::CLOSE_WINDOW();
}

void VIEW_MARKET_DATA(INPUT_REC& rec) {
  base::OPEN_WINDOW(MARKET_X1, MARKET_Y1, MARKET_X2, MARKET_Y2, MARKET_TEXT_COLOR,
                    MARKET_BACKGROUND, base::DOUBLE_FRAME);
  MARKET_LABELS();
  MARKET_VALUES(rec);
  screen::goto_xy(1, PROMPT_ROW);
  screen::clr_eol();
  screen::write("Push any key to return ");
  keyboard::read_char();
  keyboard::flush();
  base::CLOSE_WINDOW();
}

}  // namespace listings
