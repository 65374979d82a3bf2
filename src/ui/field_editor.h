// The one-line field editor that the listing form, the market data window and
// the qualification worksheet share: the control codes it works on, the one
// table of the extended keys that stand for them, key sets, and the editing
// loop itself. Each caller keeps its own rules: which codes end a field,
// which codes are typed as characters, what F1 stands for and how many
// characters the text keeps.
//
// The editor always overtypes. The free places are shown as "_" while a
// field is edited and as blanks afterwards. Codes that do nothing ring the
// bell, and so does every extended key without an editing function.
#pragma once

#include <bitset>
#include <initializer_list>
#include <string>
#include <string_view>

namespace base {

// The control codes the editor works on. The extended keys arrive translated
// to them (Left Ctrl-S, Right Ctrl-D, Up Ctrl-E, Down Ctrl-X, Del Ctrl-G, End
// Ctrl-Z, Home Ctrl-A, PgUp Ctrl-R, PgDn Ctrl-C, Ctrl-Home Ctrl-Q, F1 Ctrl-B
// unless the caller says otherwise); typing the control code itself does the
// same as the key.
enum EditCode : int {
  kToStart = 1,      // Home: to the start of the text
  kMarketData = 2,   // F1 on the listing form: market data
  kPageDown = 3,     // PgDn
  kCursorRight = 4,  // Right
  kFieldUp = 5,      // Up
  kToEnd = 6,        // to the end of the text
  kDeleteAfter = 7,  // Del: the character after the cursor
  kBackspace = 8,
  kTab = 9,
  kEnter = 13,
  kCancel = 17,      // Ctrl-Home: cancel
  kPageUp = 18,      // PgUp
  kCursorLeft = 19,  // Left
  kFieldDown = 24,   // Down
  kCutRest = 25,     // cut the text at the cursor
  kFinish = 26,      // End: done
  kRubout = 127,     // as Backspace, unless the caller types it as a character
};

// A set of key codes, indexed by code.
using KeySet = std::bitset<256>;
KeySet key_set(std::initializer_list<int> codes);
// True when code is in the set (codes outside 0..255 never are).
bool in_set(const KeySet& set, int code);

// The control code an extended key stands for, or 0 for an extended key that
// has no editing function (F2 to F10, Ins, Alt and other Ctrl combinations).
int translate_extended(int scan);

// How one caller edits its fields.
struct FieldRules {
  KeySet ending;                         // codes that end the field; `key` receives the code
  bool (*typeable)(int code) = nullptr;  // codes typed into the text as characters
  int f1 = kMarketData;                  // the code F1 stands for
  std::size_t capacity = 0;              // characters the text keeps; 0: no limit
};

// Edits text in a field of `width` places whose first place is column x + 1
// of row `row` of the current window, until a code of rules.ending; `key`
// receives it. Typing stops at the last place; the field never reaches past
// the window's right edge.
void edit_field(std::string& text, int width, int x, int row, const FieldRules& rules, int& key);

// The field a form of fields 1 to last moves to from field i on the code that
// ended its editing: Tab, Enter and Ctrl-X (Down) the next, the first after
// the last; Ctrl-E (Up) the one before, the last before the first; Ctrl-R
// (PgUp) ten back, not before the first; Ctrl-C (PgDn) ten on, not past
// page_last. Any other code stays on field i.
int next_field(int key, int i, int last, int page_last);

// Writes s from (x, y), cut at the window's right edge; nothing when the place
// lies outside the window.
void write_clipped(int x, int y, std::string_view s);
// Columns from x to the right edge of the current window.
int columns_from(int x);

}  // namespace base
