// The text screen model (see screen.h).
#include "platform/screen.h"

#include "platform/backend.h"

namespace screen {
namespace {

// Character output goes through one State: a row-by-row grid of cells, the window, the cursor and
// the current attribute. Window-relative positions become absolute on entry, so the cursor and
// at() work in screen coordinates throughout. Changes to cells raise gen, which the front end
// compares with the value it last drew; moving the cursor or choosing an attribute leaves it
// alone.
struct State {
  Snapshot cells{};
  int wx1 = 1, wy1 = 1, wx2 = kCols, wy2 = kRows;
  int cx = 1, cy = 1;  // absolute cursor
  std::uint8_t attr = 0x0E;
  bool mono = false;
  std::uint64_t gen = 0;
};
State s;

// Unchecked, so callers must pass a position on the screen: (80, 25) gives 24 * 80 + 79 = 1999,
// the last cell.
Cell& at(int x, int y) { return s.cells[(y - 1) * kCols + (x - 1)]; }

// Rows are copied top down, so each is read before it is overwritten; a one-row window is simply
// blanked.
void scroll_up() {
  for (int y = s.wy1; y < s.wy2; ++y)
    for (int x = s.wx1; x <= s.wx2; ++x) at(x, y) = at(x, y + 1);
  for (int x = s.wx1; x <= s.wx2; ++x) at(x, s.wy2) = Cell{' ', s.attr};
  ++s.gen;
}

void line_feed() {
  if (s.cy < s.wy2)
    ++s.cy;
  else
    scroll_up();
}

std::uint8_t normal_attr() { return s.mono ? 0x0F : 0x0E; }

platform::StateReset reset_screen("screen", [] { reset(); });

}  // namespace

void reset() {
  s = State{};
  s.attr = normal_attr();
  ++s.gen;
}

void window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > kCols || y2 > kRows || x1 > x2 || y1 > y2) return;
  s.wx1 = x1;
  s.wy1 = y1;
  s.wx2 = x2;
  s.wy2 = y2;
  s.cx = x1;
  s.cy = y1;
}

void window_bounds(int& x1, int& y1, int& x2, int& y2) {
  x1 = s.wx1;
  y1 = s.wy1;
  x2 = s.wx2;
  y2 = s.wy2;
}

void goto_xy(int x, int y) {
  int ax = s.wx1 + x - 1, ay = s.wy1 + y - 1;
  if (x < 1 || y < 1 || ax > s.wx2 || ay > s.wy2) return;
  s.cx = ax;
  s.cy = ay;
}

int where_x() { return s.cx - s.wx1 + 1; }
int where_y() { return s.cy - s.wy1 + 1; }
int abs_x() { return s.cx; }
int abs_y() { return s.cy; }

void clr_scr() {
  for (int y = s.wy1; y <= s.wy2; ++y)
    for (int x = s.wx1; x <= s.wx2; ++x) at(x, y) = Cell{' ', s.attr};
  s.cx = s.wx1;
  s.cy = s.wy1;
  ++s.gen;
}

void clr_eol() {
  for (int x = s.cx; x <= s.wx2; ++x) at(x, s.cy) = Cell{' ', s.attr};
  ++s.gen;
}

void text_color(int c) {
  // Blink is set afresh each time, so a colour without kBlink ends blinking. With attr 0x1E, c =
  // 128 + 12 gives 0x10 | 0x0C | 0x80 = 0x9C.
  s.attr = static_cast<std::uint8_t>((s.attr & 0x70) | (c & 0x0F) | ((c & kBlink) ? 0x80 : 0));
}

void text_background(int c) {
  s.attr = static_cast<std::uint8_t>((s.attr & 0x8F) | ((c & 7) << 4));
}

void low_video() { s.attr = 0x07; }
void normal_video() { s.attr = normal_attr(); }
std::uint8_t text_attr() { return s.attr; }
void set_text_attr(std::uint8_t attr) { s.attr = attr; }

void write_char(std::uint8_t c) {
  switch (c) {
    case 7:
      platform::backend().bell();
      return;
    case 8:
      if (s.cx > s.wx1) --s.cx;
      return;
    case 10:
      line_feed();
      return;
    case 13:
      s.cx = s.wx1;
      return;
    default:
      break;
  }
  at(s.cx, s.cy) = Cell{c, s.attr};
  ++s.gen;
  if (s.cx < s.wx2) {
    ++s.cx;
  } else {
    // The wrap comes as soon as the last column is filled, so a byte in the window's bottom right
    // cell scrolls at once, and writeln of a full-width line moves down two rows.
    s.cx = s.wx1;
    line_feed();
  }
}

void write(std::string_view text) {
  for (char ch : text) write_char(static_cast<std::uint8_t>(ch));
}

void writeln(std::string_view text) {
  write(text);
  write_char(13);
  write_char(10);
}

void put_cell_abs(int x, int y, std::uint8_t ch, std::uint8_t attr) {
  if (x < 1 || y < 1 || x > kCols || y > kRows) return;
  at(x, y) = Cell{ch, attr};
  ++s.gen;
}

Cell cell_abs(int x, int y) {
  if (x < 1 || y < 1 || x > kCols || y > kRows) return Cell{};
  return at(x, y);
}

void save(Snapshot& out) { out = s.cells; }
void restore(const Snapshot& in) {
  s.cells = in;
  ++s.gen;
}

bool monochrome() { return s.mono; }
void set_monochrome(bool mono) {
  // Tested before the mode changes, because normal_attr() depends on it; an attribute other than
  // the normal one is kept.
  bool was_normal = s.attr == normal_attr();
  s.mono = mono;
  if (was_normal) s.attr = normal_attr();
}

std::string row_text(int y) {
  std::string out;
  if (y < 1 || y > kRows) return out;
  out.reserve(kCols);
  for (int x = 1; x <= kCols; ++x) out.push_back(static_cast<char>(at(x, y).ch));
  return out;
}

std::uint64_t generation() { return s.gen; }

}  // namespace screen
