// The text screen model: 80 x 25 cells of a code page 437 character byte and an
// attribute byte, with the cursor, the current text window and the current
// attribute. It knows nothing of any terminal; the front end draws it.
//
// Attribute byte: bits 0-3 foreground (0-15), bits 4-6 background (0-7),
// bit 7 blink. Positions are (column, row) from 1; the routines that take a
// position take it relative to the current window unless named _abs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace screen {

constexpr int kCols = 80;
constexpr int kRows = 25;
constexpr int kBlink = 128;  // add to a text colour for blinking text

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// A copy of every cell of the screen (the cursor and window are not included).
using Snapshot = std::array<Cell, kCols * kRows>;

// Back to the start-up state: blank cells, whole-screen window, cursor at
// (1, 1), normal video, colour mode.
void reset();

// Window in absolute coordinates; an invalid rectangle is ignored. Moves the
// cursor to the window's (1, 1).
void window(int x1, int y1, int x2, int y2);
void window_bounds(int& x1, int& y1, int& x2, int& y2);

// Cursor relative to the current window; a position outside it is ignored.
void goto_xy(int x, int y);
int where_x();
int where_y();
int abs_x();  // absolute cursor column
int abs_y();  // absolute cursor row

void clr_scr();  // clears the window in the current attribute, cursor to (1, 1)
void clr_eol();  // from the cursor to the window's right edge

void text_color(int c);       // 0-15, plus BLINK for blinking text
void text_background(int c);  // taken modulo 8
void low_video();             // light grey on black
void normal_video();          // yellow on black, or bright white on black in monochrome
std::uint8_t text_attr();
void set_text_attr(std::uint8_t attr);

// Writes bytes at the cursor: printable bytes advance it (wrapping and
// scrolling the window), 7 rings the bell, 8 moves left, 10 moves down,
// 13 returns to the window's first column.
void write(std::string_view text);
void write_char(std::uint8_t c);
void writeln(std::string_view text);  // text, then 13 and 10

// Direct cell access in absolute coordinates; never moves the cursor or scrolls.
void put_cell_abs(int x, int y, std::uint8_t ch, std::uint8_t attr);
Cell cell_abs(int x, int y);

void save(Snapshot& out);
void restore(const Snapshot& in);

bool monochrome();
void set_monochrome(bool mono);

// The 80 character bytes of an absolute row (for the front end and tests).
std::string row_text(int y);

// Counts every change to the cells, so a front end can skip redrawing an
// unchanged screen.
std::uint64_t generation();

}  // namespace screen
