// A thin wrapper over ncursesw, so the rest of the front end never includes
// curses (whose macros would clash with the screen model's names). Rows and
// columns here are from 0, as curses counts them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/key_map.h"

namespace curses_io {

// newterm on the standard streams, raw keys (no signals, no flow control),
// no echo, keypad mode with the given Esc delay, non-blocking reads. False
// when the terminal type is unknown.
bool open(int esc_delay_ms);
// endwin and the release of the curses screen; harmless when not open.
void close();
bool is_open();

int rows();
int cols();

// Colours: what the terminal has, and setting up pairs on it.
bool has_colours();
int colour_count();
int pair_limit();
void start_colours();
void default_colours(int fg, int bg);  // what pair 0 shows
void set_pair(int pair, int fg, int bg);

// A terminfo string capability ("" when the description lacks it).
std::string capability(const char* name);
// The curses key code bound to a sequence (0 when none, -1 when it is only a
// prefix of bound ones).
int bound_code(const std::string& seq);
// Binds a sequence to a fresh key code; -1 on failure.
int bind_new_code(const std::string& seq);
// The curses codes of the standard keys, for the few the description may not
// name (a keypad Enter, say).
std::vector<std::pair<int, key_map::Key>> standard_codes();

// One read without waiting: a key the terminal description names (its curses
// code), or one byte of typed text (0-255, decoded by the caller in the
// locale's character set, so that an unknown byte loses nothing behind it).
enum class Input { kNone, kByte, kKey, kResize };
Input read(std::uint32_t& value);

void put_cell(int row, int col, char32_t ch, bool bold, bool blink, bool reverse, int pair);
void put_text(int row, int col, const char* text);  // plain video, cut at the right edge
void clear_all();
void place_cursor(int row, int col);
void show();
void resize(int rows, int cols);  // after SIGWINCH; the next refresh redraws everything
void ring();

}  // namespace curses_io
