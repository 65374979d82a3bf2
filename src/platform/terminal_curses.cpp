// The ncursesw calls of the front end (see terminal_curses.h).
#include "platform/terminal_curses.h"

#include <cstdlib>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

namespace curses_io {
namespace {

// Non-null exactly while curses is open: open sets it, close resets it, and is_open only tests it.
SCREEN* term_screen = nullptr;
// Starts above KEY_MAX, the highest code curses itself defines, so a new binding cannot collide
// with a standard key.
int next_code = KEY_MAX + 1;

}  // namespace

bool open(int esc_delay_ms) {
  set_escdelay(esc_delay_ms);
  // newterm returns null on failure, where initscr would end the process, so the caller can still
  // report the problem.
  term_screen = newterm(nullptr, stdout, stdin);
  if (term_screen == nullptr) return false;
  set_term(term_screen);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  // Makes wgetch return ERR at once when no input waits, which read passes on as kNone.
  nodelay(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  curs_set(1);
  return true;
}

void close() {
  if (term_screen == nullptr) return;
  // endwin has to come first, while the screen that delscreen frees still exists.
  endwin();
  delscreen(term_screen);
  term_screen = nullptr;
}

bool is_open() { return term_screen != nullptr; }

int rows() { return LINES; }
int cols() { return COLS; }

bool has_colours() { return has_colors(); }
int colour_count() { return COLORS; }
int pair_limit() { return COLOR_PAIRS; }
void start_colours() { start_color(); }
void default_colours(int fg, int bg) { assume_default_colors(fg, bg); }
void set_pair(int pair, int fg, int bg) {
  init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
}

std::string capability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  // tigetstr gives -1 for a name that is no string capability and null for an absent one; both
  // become "".
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

int bound_code(const std::string& seq) { return key_defined(seq.c_str()); }

int bind_new_code(const std::string& seq) {
  // Skips codes that already have a sequence. keybound returns an allocated string, so each one is
  // freed.
  for (char* b; (b = keybound(next_code, 0)) != nullptr; ++next_code) std::free(b);
  if (define_key(seq.c_str(), next_code) != OK) return -1;
  return next_code++;
}

std::vector<std::pair<int, key_map::Key>> standard_codes() {
  using K = key_map::Key;
  std::vector<std::pair<int, K>> v = {
      {KEY_ENTER, K::kEnter},  {KEY_BACKSPACE, K::kBackspace},
      {KEY_HOME, K::kHome},    {KEY_END, K::kEnd},
      {KEY_UP, K::kUp},        {KEY_DOWN, K::kDown},
      {KEY_LEFT, K::kLeft},    {KEY_RIGHT, K::kRight},
      {KEY_PPAGE, K::kPgUp},   {KEY_NPAGE, K::kPgDn},
      {KEY_IC, K::kIns},       {KEY_DC, K::kDel},
      {KEY_BTAB, K::kBackTab}, {KEY_A1, K::kHome},
      {KEY_A3, K::kPgUp},      {KEY_C1, K::kEnd},
      {KEY_C3, K::kPgDn},
  };
  // Relies on kF1 and the eleven keys after it being consecutive in key_map::Key: i = 11 pairs
  // KEY_F(12) with kF1 + 11.
  for (int i = 0; i < 12; ++i)
    v.emplace_back(KEY_F(i + 1), static_cast<K>(static_cast<int>(K::kF1) + i));
  return v;
}

Input read(std::uint32_t& value) {
  int c = wgetch(stdscr);
  if (c == ERR) return Input::kNone;
  value = static_cast<std::uint32_t>(c);
  // Tested before the range check, because KEY_RESIZE is also above 0xFF and would otherwise come
  // out as kKey.
  if (c == KEY_RESIZE) return Input::kResize;
  return c > 0xFF ? Input::kKey : Input::kByte;
}

void put_cell(int row, int col, char32_t ch, bool bold, bool blink, bool reverse, int pair) {
  attr_t a = A_NORMAL;
  if (bold) a |= A_BOLD;
  if (blink) a |= A_BLINK;
  if (reverse) a |= A_REVERSE;
  wchar_t wch[2] = {static_cast<wchar_t>(ch), 0};
  cchar_t cc;
  setcchar(&cc, wch, a, static_cast<short>(pair), nullptr);
  mvadd_wch(row, col, &cc);
}

void put_text(int row, int col, const char* text) {
  attrset(A_NORMAL);
  mvaddnstr(row, col, text, COLS - col);
}

// werase, unlike wclear, does not force a full repaint, so the next refresh still sends only the
// differences.
void clear_all() { werase(stdscr); }
void place_cursor(int row, int col) { wmove(stdscr, row, col); }
void show() { wrefresh(stdscr); }

void resize(int r, int c) {
  resizeterm(r, c);
  // Marking curscr makes the next wrefresh repaint the whole terminal instead of trusting what
  // curses believes is there.
  clearok(curscr, TRUE);
}

void ring() { beep(); }

}  // namespace curses_io
