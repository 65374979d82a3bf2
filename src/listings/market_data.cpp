// The market data window (see market_data.h).
#include "listings/market_data.h"

#include <array>
#include <cmath>
#include <iterator>

#include "base/numbers.h"
#include "book/field_checks.h"
#include "book/market_fields.h"
#include "listings/listing_form.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/console.h"
#include "ui/text_windows.h"

namespace listings {
namespace {

using storage::INPUT_REC;

// A position of the window: a stored market data field, or an amount the
// window computes.
struct Position {
  int col = 0, row = 0;  // of the value, inside the window
  const char* label = "";
  const storage::MarketField* stored = nullptr;  // stored positions
  // Each position from 1 to 23 is meant to have exactly one of stored and amount set; the code
  // below tests stored against null and otherwise follows amount.
  double MarketSplit::*amount = nullptr;         // computed positions
  const char* hint = "";                         // stored positions
};

constexpr int kLeftLabel = 1, kRightLabel = 40;
constexpr int kPromptRow = 14, kHintRow = 15;
constexpr int kHintColor = 7;
constexpr int kLastRecalcTrigger = 22;    // from here on accepted amounts recompute
constexpr int kPageLimit = 22;            // PgUp and PgDn never land on the company dollar
// The value column itself counts, so 78 - 59 + 1 leaves 20 characters.
constexpr int kAmountRoom = 78 - 59 + 1;  // columns right of the value column

constexpr const char* kPctHint =
    "Enter percentage, if larger than 100 it will be taken as a $ amt.";
constexpr const char* kDateHint =
    "Enter as mm/dd/yy, or, if in SEARCH, a range (mm/dd/yy-mm/dd/yy) is ok";
constexpr const char* kDollarHint = "Enter a dollar amount";

// What the window adds to the stored fields (book/market_fields.h): the
// hint of each, and the amounts it computes at the positions between them.
struct Hint {
  // Doubles as the lookup key: make_positions compares it with the member of each stored field.
  std::string INPUT_REC::*member;
  const char* text;
};
// A stored field with no entry here keeps the empty hint from Position.
const Hint kHints[] = {
    {&INPUT_REC::SALE_STATUS, "Suggestions: `P` for Pending, `S` for Sold, etc."},
    {&INPUT_REC::PROPERTY_TYPE, "Suggestions: `R` for Residential, `C` for Commercial, etc"},
    {&INPUT_REC::AGENT_ONE, "Agent`s name"},
    {&INPUT_REC::AGENT_ONE_PCT, kPctHint},
    {&INPUT_REC::AGENT_TWO, "Agent`s name"},
    {&INPUT_REC::AGENT_TWO_PCT, kPctHint},
    {&INPUT_REC::OFFICE, "Enter office"},
    {&INPUT_REC::AREA, "Enter geographic area"},
    {&INPUT_REC::ORIGIN, "Enter origin, i.e. newspaper ad, etc."},
    {&INPUT_REC::BUYER, "Enter buyers name"},
    {&INPUT_REC::TOTAL_COMM_PCT, "Enter total commission as a percentage"},
    {&INPUT_REC::REFERRAL_PCT, kPctHint},
    {&INPUT_REC::LISTING_DATE, kDateHint},
    {&INPUT_REC::EXPIRATION_DATE,
     "Enter as mm/dd/yy, or, if in SEARCH, a range (mm/dd/yy-mm/dd/yy),is ok"},
    {&INPUT_REC::CLOSING_DATE, kDateHint},
    {&INPUT_REC::SELLING_PRICE, kDollarHint},
    {&INPUT_REC::FRANCHISE_FEE, kDollarHint},
    {&INPUT_REC::RESIDUALS, kDollarHint},
};
struct Computed {
  int position;
  const char* label;
  double MarketSplit::*amount;
};
constexpr Computed kComputed[] = {
    {17, "Total commission-- ", &MarketSplit::total_commission},
    {19, "Referral fee------ ", &MarketSplit::referral_fee},
    {20, "Agent one comm.--- ", &MarketSplit::agent_one},
    {21, "Agent two comm.--- ", &MarketSplit::agent_two},
    {23, "Company dollar---- ", &MarketSplit::company_dollar},
};
// Catches a field added to or dropped from either table, but compares counts only. Two entries
// given the same position would still pass and leave another position with neither a field nor an
// amount.
static_assert(std::size(kComputed) + storage::kMarketFieldCount == kMarketPositions);

// Positions 1 to 12 stand in the left half, 13 to 23 in the right.
Position placed(int position) {
  Position p;
  p.col = position <= 12 ? 24 : 59;
  // Position 12 is row 12 on the left, 13 is row 1 on the right and 23 is row 11, so rows 14 and
  // 15 stay free for the prompt and the hint.
  p.row = position <= 12 ? position : position - 12;
  return p;
}

// Index 0 is unused; positions 1 to 23 in the editor's order.
std::array<Position, kMarketPositions + 1> make_positions() {
  std::array<Position, kMarketPositions + 1> out{};
  for (const storage::MarketField& f : storage::kMarketFields) {
    Position& p = out[static_cast<std::size_t>(f.position)] = placed(f.position);
    p.label = f.label;
    // Points into the shared table instead of copying the entry, so that table must stay in place
    // as long as kPositions is used.
    p.stored = &f;
    for (const Hint& h : kHints)
      if (h.member == f.member) p.hint = h.text;
  }
  for (const Computed& c : kComputed) {
    Position& p = out[static_cast<std::size_t>(c.position)] = placed(c.position);
    p.label = c.label;
    p.amount = c.amount;
  }
  return out;
}
const std::array<Position, kMarketPositions + 1> kPositions = make_positions();

// The order in which the computed amounts are rewritten after a change.
constexpr int kRecalcOrder[] = {20, 21, 19, 17, 23};

// The codes that end EDIT_FIELD in this window; EDIT_MARKET_DATA then acts on them to move, finish
// or cancel.
const KeySet kMarketKeys =
    key_set({kPageDown, kFieldUp, kTab, kEnter, kCancel, kPageUp, kFieldDown, kFinish});

// A figure of the split: empty or unreadable text counts as 0.
double figure(const std::string& text) {
  double v = 0;
  // The reset makes sure nothing left in v by a failed read enters the split.
  if (!num::read_real(text, v)) v = 0;
  return v;
}

// A commission rate: up to 100 a percentage of the price, above it dollars.
double rate_amount(const std::string& text, double price) {
  double v = figure(text);
  // With a price of 200000, "3" gives 6000 and "100" gives 200000, but "101" gives just 101
  // dollars.
  return v <= 100 ? v * price / 100 : v;
}

// Clears the computed position's line from its column and writes its amount.
void show_computed(const Position& pos, const MarketSplit& split) {
  screen::goto_xy(pos.col, pos.row);
  // Without this a shorter amount would leave digits of the old one behind. It clears to the
  // window's right edge, which suits computed positions because they all stand in the right half;
  // in the left half it would wipe the neighbouring label and value.
  screen::clr_eol();
  screen::write(market_amount(split.*pos.amount));
}

}  // namespace

// For example, price 200000, total commission 6, referral 500, agents 2 and 1.5, franchise fee 250
// and no residuals give 12000 - 500 - 4000 - 3000 - 250 = 4250 for the company.
MarketSplit market_split(const INPUT_REC& rec) {
  MarketSplit s;
  double price = figure(rec.SELLING_PRICE);
  // Unlike the other rates, this one has no dollar reading: "150" means 150 percent of the price.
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
  // The point, the decimals and a minus count too, so at most 17 digits fit before the point, or
  // 16 when negative.
  if (static_cast<int>(text.size()) > kAmountRoom) return "";
  return text;
}

void MARKET_LABELS() {
  screen::clr_scr();
  for (int i = 1; i <= kMarketPositions; ++i) {
    const Position& pos = kPositions[i];
    screen::goto_xy(pos.col == 24 ? kLeftLabel : kRightLabel, pos.row);
    screen::write(pos.label);
  }
}

void MARKET_VALUES(INPUT_REC& rec) {
  // Comes first so that the split and the texts written below both use the cleaned fields.
  storage::NORMALISE_MARKET(rec);
  MarketSplit split = market_split(rec);
  for (int i = 1; i <= kMarketPositions; ++i) {
    const Position& pos = kPositions[i];
    screen::goto_xy(pos.col, pos.row);
    // Stored text longer than its field is cut at the field's capacity on screen only; the record
    // keeps it whole.
    if (pos.stored == nullptr)
      screen::write(market_amount(split.*pos.amount));
    else
      screen::write(std::string_view(rec.*pos.stored->member)
                        .substr(0, static_cast<std::size_t>(pos.stored->capacity())));
  }
}

// Reads the split once, so the five amounts shown agree with each other, and puts the cursor back
// for the caller.
void RECALC_MARKET(INPUT_REC& rec) {
  int x = screen::where_x(), y = screen::where_y();
  MarketSplit split = market_split(rec);
  for (int i : kRecalcOrder) show_computed(kPositions[i], split);
  screen::goto_xy(x, y);
}

// Each round edits or shows one position, checks it, and lets the last key choose the next. Edits
// go straight into rec, so a cancel does not undo them.
void EDIT_MARKET_DATA(INPUT_REC& rec, bool entry_mode, bool& cancelled) {
  screen::goto_xy(1, kPromptRow);
  screen::write("Push `End` key when done");
  int i = 1;
  bool ok = true;
  bool recalculate = false;
  int key = 0;
  for (;;) {
    const Position& pos = kPositions[i];
    // Computed positions and fields without a check never touch ok, so it must start true each
    // round or they could not be left.
    ok = true;
    const storage::MarketCheck check =
        pos.stored ? pos.stored->check() : storage::MarketCheck::kNone;
    // No key is read here: key still holds the code that ended the last edited field, and
    // next_field uses it again. Position 1 must therefore be a stored field, since key starts at
    // 0.
    if (pos.stored == nullptr) {
      // Shown on the way past; the cursor goes on in the direction it came.
      show_computed(pos, market_split(rec));
    } else {
      screen::goto_xy(1, kHintRow);
      screen::text_color(kHintColor);
      screen::write(pos.hint);
      screen::text_color(kMarketTextColor);
      std::string& value = rec.*pos.stored->member;
      // EDIT_FIELD adds 1 to both coordinates, hence the subtraction.
      EDIT_FIELD(value, pos.stored->capacity(), pos.col - 1, pos.row - 1, kMarketKeys, key);
      if (check == storage::MarketCheck::kAmount) {
        storage::VALID_AMOUNT(value, ok, value, true);
        if (ok && recalculate) RECALC_MARKET(rec);
      } else if (check == storage::MarketCheck::kDate) {
        if (entry_mode)
          storage::VALID_DATE(value, ok);
        else
          storage::VALID_DATE_RANGE(value, ok);
      }
    }
    screen::goto_xy(1, kHintRow);
    screen::clr_eol();
    cancelled = key == kCancel;
    // Set after the amount check above, so the first pass through position 22 does not itself
    // redraw the amounts; from then on each accepted amount does, until the window is left.
    if (i == kLastRecalcTrigger) recalculate = true;

    if (ok) {
      i = base::next_field(key, i, kMarketPositions, kPageLimit);
    } else if (!cancelled) {
      // Only the amount and date checks can clear ok, so these two messages cover each case. The
      // position is unchanged, and the same field is edited again.
      base::MESSAGE_BOX(check == storage::MarketCheck::kAmount ? kMarketAmountMessage
                                                               : kMarketDateMessage);
    }
    // End on a refused field stays in the loop, while a cancel leaves even then, with the refused
    // text still in rec.
    if ((key == kFinish && ok) || cancelled) break;
  }
}

// The window must be open before anything is written, because positions are relative to it, and
// the values must be drawn before editing, because the editor draws only the positions it visits.
void open_market_data(INPUT_REC& rec, bool entry_mode, bool& cancelled) {
  base::OPEN_WINDOW(kMarketX1, kMarketY1, kMarketX2, kMarketY2, kMarketTextColor, kMarketBackground,
                    base::kDoubleFrame);
  MARKET_LABELS();
  MARKET_VALUES(rec);
  EDIT_MARKET_DATA(rec, entry_mode, cancelled);
  screen::clr_scr();
  base::CLOSE_WINDOW();
}

void view_market_data(INPUT_REC& rec) {
  base::OPEN_WINDOW(kMarketX1, kMarketY1, kMarketX2, kMarketY2, kMarketTextColor, kMarketBackground,
                    base::kDoubleFrame);
  MARKET_LABELS();
  MARKET_VALUES(rec);
  screen::goto_xy(1, kPromptRow);
  screen::clr_eol();
  screen::write("Push any key to return ");
  base::read_answer_key();
  // Keys typed ahead would otherwise be taken as the answer to whatever prompt reads the keyboard
  // next.
  keyboard::flush();
  base::CLOSE_WINDOW();
}

}  // namespace listings
