// The buyer qualification (PITI) worksheet (main menu choice F): 14 lines of
// income, debts, price, down payment, term, rate and taxes, with the derived
// available income, amount financed, down payment percentage, monthly
// payment, PITI and the two income ratios.
//
// Every figure is held as text in QUAL_REC: a typed entry holds the cleaned
// number text of the entry check, a computed entry the formatted result cut
// to 10 characters. Computations read their inputs back from these texts, so
// later results use the rounded values that earlier ones stored.
//
// A computation that cannot give a number leaves its line blank: when an
// input entry is empty or does not read as a number (1.2.3), when a divisor
// is zero (price, income, rate or term), or when the result is not finite or
// has more integer digits than the 10 stored characters hold, the value area
// is cleared and the entry stored empty, so every result that depends on it
// is blank as well.
#pragma once

#include <array>
#include <string>

#include "ui/field_editor.h"

namespace qual {

// Entries 1..14 of the worksheet (index 0 unused), each up to 10 characters.
using QualRec = std::array<std::string, 15>;

extern QualRec QUAL_REC;
extern bool QUAL_QUIT;  // set when the sheet ended with Ctrl-Q or Ctrl-Home

// The field editor's control codes and key sets are base's (field_editor.h),
// shared with the listing form.
using enum base::EditCode;
using base::KeySet;

// Ctrl-E (Up), Tab, Enter, Ctrl-Q (Ctrl-Home), Ctrl-X (Down), Ctrl-Z (End).
extern const KeySet FIELD_KEYS;

// White labels on a cleared screen.
void QUAL_LABELS();
// Runs the sheet on `rec` until End, Ctrl-Q or Ctrl-Home; `quit` tells whether
// it ended with Ctrl-Q or Ctrl-Home.
void QUAL_EDIT(QualRec& rec, bool& quit);

// Edits `s` (at most 10 characters) in a field of `width` places shown from
// column x + 1 of row y, until one of the `ending` codes; `key` is that code.
// The cursor keys arrive translated to their control codes (Up Ctrl-E, Down
// Ctrl-X, End Ctrl-Z, Ctrl-Home Ctrl-Q, Left Ctrl-S, Right Ctrl-D, Home
// Ctrl-A, Del Ctrl-G, F1 Backspace); any other extended key only beeps.
void FIELD_INPUT(std::string& s, int width, int x, int y, const KeySet& ending, int& key);

// The computations: each writes its value at its place in the value colour,
// stores it in its entry and sets `edit_color` again.
void CALC_AVAILABLE(QualRec& rec, int edit_color);     // 3 = 1 - 2
void CALC_FINANCED(QualRec& rec, int edit_color);      // 6 = 4 - 5
void CALC_DOWN_PERCENT(QualRec& rec, int edit_color);  // 7 = 5 / 4 * 100
void CALC_PAYMENT(QualRec& rec, int edit_color);       // 10 = payment(6, 9, 8) + 0.01
void CALC_PITI(QualRec& rec, int edit_color);          // 12 = 10 + 11
void CALC_PITI_RATIO(QualRec& rec, int edit_color);    // 13 = 12 / 1 * 100
void CALC_DEBT_RATIO(QualRec& rec, int edit_color);    // 14 = (12 + 2) / 1 * 100
// All seven in worksheet order; the cursor is put back where it was.
void QUAL_RECALC(QualRec& rec, int edit_color);

}  // namespace qual
