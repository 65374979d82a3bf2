// The qualification worksheet (see qualification.h): the labels, the line
// loop with its computing stations, the one-line field editor and the seven
// computations.
#include "qualification/qualification.h"

#include <algorithm>
#include <cmath>

#include "base/configuration.h"
#include "base/numbers.h"
#include "loans/loan_entry.h"
#include "loans/loan_solver.h"
#include "platform/backend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/console.h"

namespace qual {

QualRec QUAL_REC;
bool QUAL_QUIT = false;

namespace {

platform::StateReset reset_qual("qualification", [] {
  for (auto& e : QUAL_REC) e.clear();
  QUAL_QUIT = false;
});

enum class Kind { Required, Optional, Computed };

struct Line {
  int row;
  const char* label;
  Kind kind;
  int width;  // typed lines: field width
};

constexpr int ENTRY_COLUMN = 31;  // typed fields start here (column offset 30)
constexpr int RATIO_COLUMN = 60;  // the two ratios
constexpr int LAST_LINE = 14;
constexpr std::size_t ENTRY_MAX = 10;

const Line LINES[LAST_LINE + 1] = {
    {0, "", Kind::Computed, 0},
    {2, "Monthly gross income-------", Kind::Required, 10},
    {3, "Monthly installment debts--", Kind::Optional, 10},
    {4, "Total available income-----", Kind::Computed, 0},
    {6, "Purchase price of home-----", Kind::Required, 10},
    {7, "Down payment---------------", Kind::Optional, 10},
    {8, "Total amount financed------", Kind::Computed, 0},
    {9, "Down payment percentage----", Kind::Computed, 0},
    {11, "Term of loan (years)-------", Kind::Required, 4},
    {12, "Interest rate--------------", Kind::Required, 5},
    {13, "Monthly payments (P&I)-----", Kind::Computed, 0},
    {15, "Monthly Taxes & Insurance--", Kind::Optional, 10},
    {17, "Calculated PITI------------", Kind::Computed, 0},
    {19, "Ratio of PITI divided by income------------------------ %", Kind::Computed, 0},
    {20, "Ratio of (PITI + Installment Debts) divided by income-- %", Kind::Computed, 0},
};

const char* const REFUSED = "You must enter proper numbers here, try again ";
const char* const HELP = "Push the `End` key when your done, use arrow keys to move around";

int value_color() { return base::COLOR_SCREEN ? 14 : 15; }

// The number an entry holds; false for an empty entry or a text that does not
// read as one number (two decimal points).
bool entry_value(const std::string& entry, double& v) {
  if (entry.empty()) return false;
  double r = 0;
  if (!num::read_real(entry, r)) return false;
  v = r;
  return true;
}

// Writes one result at (column, row) and stores it, cut to 10 characters, in
// its entry. Without a usable value the place is cleared and the entry left
// empty: when `have` is false, when the result is not finite, or when its
// integer part (with the sign) is longer than the 10 stored characters, since
// cutting such a text would change its magnitude, not just drop decimals.
// A text that passes has at most 13 characters (10, the point, 2 decimals),
// so it always fits on its row, even from column 60.
void show_result(QualRec& rec, int entry, int column, bool have, double v, int decimals,
                 int edit_color) {
  screen::text_color(value_color());
  std::string text;
  if (have && std::isfinite(v)) {
    text = num::format_real(v, 0, decimals);
    base::REMOVE_BLANKS(text);
    std::size_t integer_part = std::min(text.find('.'), text.size());
    if (integer_part > ENTRY_MAX) text.clear();
  }
  screen::goto_xy(column, LINES[entry].row);
  screen::clr_eol();
  screen::write(text);
  rec[entry] = text.substr(0, ENTRY_MAX);
  screen::text_color(edit_color);
}

// The characters a worksheet line takes: codes 32 to 127.
bool sheet_accepts(int code) { return code >= 32 && code <= 127; }

void compute_line(QualRec& rec, int line, int edit_color) {
  switch (line) {
    case 3:
      CALC_AVAILABLE(rec, edit_color);
      break;
    case 6:
      CALC_FINANCED(rec, edit_color);
      break;
    case 7:
      CALC_DOWN_PERCENT(rec, edit_color);
      break;
    case 10:
      CALC_PAYMENT(rec, edit_color);
      break;
    case 12:
      CALC_PITI(rec, edit_color);
      break;
    case 13:
      CALC_PITI_RATIO(rec, edit_color);
      break;
    case 14:
      CALC_DEBT_RATIO(rec, edit_color);
      break;
    default:
      break;
  }
}

}  // namespace

const KeySet FIELD_KEYS = base::key_set({CTRL_E, TAB, ENTER, CTRL_Q, CTRL_X, CTRL_Z});

void QUAL_LABELS() {
  screen::text_color(15);
  screen::clr_scr();
  for (int line = 1; line <= LAST_LINE; ++line) {
    screen::goto_xy(2, LINES[line].row);
    screen::write(LINES[line].label);
  }
}

void FIELD_INPUT(std::string& s, int width, int x, int y, const KeySet& ending, int& key) {
  base::FieldRules rules;
  rules.ending = ending;
  rules.typeable = sheet_accepts;
  rules.f1 = BACKSPACE;
  rules.capacity = ENTRY_MAX;
  base::edit_field(s, width, x, y, rules, key);
}

void CALC_AVAILABLE(QualRec& rec, int edit_color) {
  double income = 0, debts = 0;
  bool have = entry_value(rec[1], income) && entry_value(rec[2], debts);
  show_result(rec, 3, ENTRY_COLUMN, have, income - debts, 2, edit_color);
}

void CALC_FINANCED(QualRec& rec, int edit_color) {
  double price = 0, down = 0;
  bool have = entry_value(rec[4], price) && entry_value(rec[5], down);
  show_result(rec, 6, ENTRY_COLUMN, have, price - down, 2, edit_color);
}

void CALC_DOWN_PERCENT(QualRec& rec, int edit_color) {
  double price = 0, down = 0;
  bool have = entry_value(rec[4], price) && entry_value(rec[5], down) && price != 0;
  show_result(rec, 7, ENTRY_COLUMN, have, have ? down / price * 100 : 0, 1, edit_color);
}

void CALC_PAYMENT(QualRec& rec, int edit_color) {
  loans::LOAN_FIGURES f;
  bool have = entry_value(rec[6], f.PRINCIPAL) && entry_value(rec[9], f.RATE) &&
              entry_value(rec[8], f.TERM) && f.RATE != 0 && f.TERM != 0;
  if (have) {
    loans::MONTHLY_PAYMENT(f);
    f.PAYMENT += 0.01;
  }
  show_result(rec, 10, ENTRY_COLUMN, have, f.PAYMENT, 2, edit_color);
}

void CALC_PITI(QualRec& rec, int edit_color) {
  double payment = 0, taxes = 0;
  bool have = entry_value(rec[10], payment) && entry_value(rec[11], taxes);
  show_result(rec, 12, ENTRY_COLUMN, have, payment + taxes, 2, edit_color);
}

void CALC_PITI_RATIO(QualRec& rec, int edit_color) {
  double piti = 0, income = 0;
  bool have = entry_value(rec[12], piti) && entry_value(rec[1], income) && income != 0;
  show_result(rec, 13, RATIO_COLUMN, have, have ? piti / income * 100 : 0, 2, edit_color);
}

void CALC_DEBT_RATIO(QualRec& rec, int edit_color) {
  double piti = 0, debts = 0, income = 0;
  bool have = entry_value(rec[12], piti) && entry_value(rec[2], debts) &&
              entry_value(rec[1], income) && income != 0;
  show_result(rec, 14, RATIO_COLUMN, have, have ? (piti + debts) / income * 100 : 0, 2, edit_color);
}

void QUAL_RECALC(QualRec& rec, int edit_color) {
  int x = screen::where_x();
  int y = screen::where_y();
  CALC_AVAILABLE(rec, edit_color);
  CALC_FINANCED(rec, edit_color);
  CALC_DOWN_PERCENT(rec, edit_color);
  CALC_PAYMENT(rec, edit_color);
  CALC_PITI(rec, edit_color);
  CALC_PITI_RATIO(rec, edit_color);
  CALC_DEBT_RATIO(rec, edit_color);
  screen::goto_xy(x, y);
}

void QUAL_EDIT(QualRec& rec, bool& quit) {
  bool passed = false;  // true once the last line has been reached
  int edit_color = base::COLOR_SCREEN ? 11 : 7;
  screen::low_video();
  screen::goto_xy(1, 23);
  screen::clr_eol();
  screen::write(HELP);
  screen::text_color(edit_color);

  int line = 1;
  int key = 0;
  bool ok = false;
  quit = false;
  for (;;) {
    const Line& current = LINES[line];
    if (current.kind == Kind::Computed) {
      // A station: computed on the way through; key and ok stay as they were.
      compute_line(rec, line, edit_color);
    } else {
      if (current.kind == Kind::Optional && rec[line] == "0") rec[line].clear();
      FIELD_INPUT(rec[line], current.width, ENTRY_COLUMN - 1, current.row, FIELD_KEYS, key);
      if (current.kind == Kind::Required) {
        // An empty required line becomes "0", which the entry check refuses.
        base::REMOVE_BLANKS(rec[line]);
        if (rec[line].empty()) rec[line].push_back('0');
      }
      std::string cleaned;
      loans::CLEAN_NUMBER(rec[line], ok, cleaned);
      rec[line] = cleaned;
      if (passed && ok) QUAL_RECALC(rec, edit_color);
    }
    quit = key == CTRL_Q;
    if (line == LAST_LINE) passed = true;
    if (ok || key == CTRL_E) {
      if (key == TAB || key == ENTER || key == CTRL_X)
        line = line == LAST_LINE ? 1 : line + 1;
      else if (key == CTRL_E)
        line = line == 1 ? 1 : line - 1;
    } else if (key != CTRL_Z) {
      base::MESSAGE_LINE(REFUSED);
      screen::text_color(edit_color);
    }
    if (key == CTRL_Z || quit) break;
  }
  screen::normal_video();
  screen::goto_xy(1, 24);
  screen::clr_eol();
}

}  // namespace qual
