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

enum class Kind { kRequired, kOptional, kComputed };

struct Line {
  int row;
  const char* label;
  Kind kind;
  int width;  // typed lines: field width
};

constexpr int kEntryColumn = 31;  // typed fields start here (column offset 30)
constexpr int kRatioColumn = 60;  // the two ratios
constexpr int kLastLine = 14;
constexpr std::size_t kEntryMax = 10;

const Line kLines[kLastLine + 1] = {
    {0, "", Kind::kComputed, 0},
    {2, "Monthly gross income-------", Kind::kRequired, 10},
    {3, "Monthly installment debts--", Kind::kOptional, 10},
    {4, "Total available income-----", Kind::kComputed, 0},
    {6, "Purchase price of home-----", Kind::kRequired, 10},
    {7, "Down payment---------------", Kind::kOptional, 10},
    {8, "Total amount financed------", Kind::kComputed, 0},
    {9, "Down payment percentage----", Kind::kComputed, 0},
    {11, "Term of loan (years)-------", Kind::kRequired, 4},
    {12, "Interest rate--------------", Kind::kRequired, 5},
    {13, "Monthly payments (P&I)-----", Kind::kComputed, 0},
    {15, "Monthly Taxes & Insurance--", Kind::kOptional, 10},
    {17, "Calculated PITI------------", Kind::kComputed, 0},
    {19, "Ratio of PITI divided by income------------------------ %", Kind::kComputed, 0},
    {20, "Ratio of (PITI + Installment Debts) divided by income-- %", Kind::kComputed, 0},
};

const char* const kRefused = "You must enter proper numbers here, try again ";
const char* const kHelp = "Push the `End` key when your done, use arrow keys to move around";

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
    if (integer_part > kEntryMax) text.clear();
  }
  screen::goto_xy(column, kLines[entry].row);
  screen::clr_eol();
  screen::write(text);
  rec[entry] = text.substr(0, kEntryMax);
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

const KeySet FIELD_KEYS = base::key_set({kFieldUp, kTab, kEnter, kCancel, kFieldDown, kFinish});

void QUAL_LABELS() {
  screen::text_color(15);
  screen::clr_scr();
  for (int line = 1; line <= kLastLine; ++line) {
    screen::goto_xy(2, kLines[line].row);
    screen::write(kLines[line].label);
  }
}

void FIELD_INPUT(std::string& s, int width, int x, int y, const KeySet& ending, int& key) {
  base::FieldRules rules;
  rules.ending = ending;
  rules.typeable = sheet_accepts;
  rules.f1 = kBackspace;
  rules.capacity = kEntryMax;
  base::edit_field(s, width, x, y, rules, key);
}

void CALC_AVAILABLE(QualRec& rec, int edit_color) {
  double income = 0, debts = 0;
  bool have = entry_value(rec[1], income) && entry_value(rec[2], debts);
  show_result(rec, 3, kEntryColumn, have, income - debts, 2, edit_color);
}

void CALC_FINANCED(QualRec& rec, int edit_color) {
  double price = 0, down = 0;
  bool have = entry_value(rec[4], price) && entry_value(rec[5], down);
  show_result(rec, 6, kEntryColumn, have, price - down, 2, edit_color);
}

void CALC_DOWN_PERCENT(QualRec& rec, int edit_color) {
  double price = 0, down = 0;
  bool have = entry_value(rec[4], price) && entry_value(rec[5], down) && price != 0;
  show_result(rec, 7, kEntryColumn, have, have ? down / price * 100 : 0, 1, edit_color);
}

void CALC_PAYMENT(QualRec& rec, int edit_color) {
  loans::LoanFigures f;
  bool have = entry_value(rec[6], f.principal) && entry_value(rec[9], f.rate) &&
              entry_value(rec[8], f.term) && f.rate != 0 && f.term != 0;
  if (have) {
    loans::MONTHLY_PAYMENT(f);
    f.payment += 0.01;
  }
  show_result(rec, 10, kEntryColumn, have, f.payment, 2, edit_color);
}

void CALC_PITI(QualRec& rec, int edit_color) {
  double payment = 0, taxes = 0;
  bool have = entry_value(rec[10], payment) && entry_value(rec[11], taxes);
  show_result(rec, 12, kEntryColumn, have, payment + taxes, 2, edit_color);
}

void CALC_PITI_RATIO(QualRec& rec, int edit_color) {
  double piti = 0, income = 0;
  bool have = entry_value(rec[12], piti) && entry_value(rec[1], income) && income != 0;
  show_result(rec, 13, kRatioColumn, have, have ? piti / income * 100 : 0, 2, edit_color);
}

void CALC_DEBT_RATIO(QualRec& rec, int edit_color) {
  double piti = 0, debts = 0, income = 0;
  bool have = entry_value(rec[12], piti) && entry_value(rec[2], debts) &&
              entry_value(rec[1], income) && income != 0;
  show_result(rec, 14, kRatioColumn, have, have ? (piti + debts) / income * 100 : 0, 2, edit_color);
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
  screen::write(kHelp);
  screen::text_color(edit_color);

  int line = 1;
  int key = 0;
  bool ok = false;
  quit = false;
  for (;;) {
    const Line& current = kLines[line];
    if (current.kind == Kind::kComputed) {
      // A station: computed on the way through; key and ok stay as they were.
      compute_line(rec, line, edit_color);
    } else {
      if (current.kind == Kind::kOptional && rec[line] == "0") rec[line].clear();
      FIELD_INPUT(rec[line], current.width, kEntryColumn - 1, current.row, FIELD_KEYS, key);
      if (current.kind == Kind::kRequired) {
        // An empty required line becomes "0", which the entry check refuses.
        base::REMOVE_BLANKS(rec[line]);
        if (rec[line].empty()) rec[line].push_back('0');
      }
      std::string cleaned;
      loans::CLEAN_NUMBER(rec[line], ok, cleaned);
      rec[line] = cleaned;
      if (passed && ok) QUAL_RECALC(rec, edit_color);
    }
    quit = key == kCancel;
    if (line == kLastLine) passed = true;
    if (ok || key == kFieldUp) {
      if (key == kTab || key == kEnter || key == kFieldDown)
        line = line == kLastLine ? 1 : line + 1;
      else if (key == kFieldUp)
        line = line == 1 ? 1 : line - 1;
    } else if (key != kFinish) {
      base::MESSAGE_LINE(kRefused);
      screen::text_color(edit_color);
    }
    if (key == kFinish || quit) break;
  }
  screen::normal_video();
  screen::goto_xy(1, 24);
  screen::clr_eol();
}

}  // namespace qual
