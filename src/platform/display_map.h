// The pure rules of drawing the screen model on a terminal, kept apart from the
// curses glue so they can be tested: how a PC attribute byte becomes a colour
// pair and video attributes on terminals of 16, 8 or no colours; which lines
// are written again on the normal screen when the program ends; the redraw
// throttle; and when the speaker rings the terminal bell.
#pragma once

#include <cstdint>
#include <string>

namespace display_map {

// What the terminal can show. Sixteen: 16 foreground colours and 8 backgrounds
// as 128 colour pairs. Eight: 8 colours, bright foregrounds shown as bold (the
// Linux console). Mono: no colour pairs at all, the PC monochrome display.
enum class Palette { kMono, kEight, kSixteen };

// NO_COLOR (set and not empty) or a terminal without at least 8 colours and 64
// pairs gives Mono.
Palette choose_palette(bool has_colors, int colors, int pairs, bool no_color);

// PC colour numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey, +8 bright) to ANSI/curses numbers (0 black, 1 red,
// 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white, +8 bright).
int pc_to_ansi(int pc);

// How one cell is drawn. Pair 0 is light grey on black (the front end sets the
// terminal's default colours so), so plain text needs no pair of its own.
struct Style {
  int pair = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;  // Mono only: a cell with a background
  bool hidden = false;   // Mono only: black on black, drawn as a blank
  bool operator==(const Style&) const = default;
};
Style style_for(std::uint8_t attr, Palette p);

// The colour pairs a palette uses are 1..pair_count(p)-1 (pair 0 is fixed);
// pair_colours gives the ANSI foreground and background of one of them.
int pair_count(Palette p);
void pair_colours(int pair, Palette p, int& fg, int& bg);

// The screen model's non-blank rows as UTF-8 lines, trailing blanks trimmed,
// each ending in a newline; empty when the screen is blank. Written to the
// normal screen after the terminal is restored, so the last message of the
// program stays readable. Without UTF-8 the cells are written as ascii_glyph
// draws them.
std::string final_screen_text(bool utf8 = true);

// What a cell shows when the terminal's character set is not UTF-8: the ASCII
// byte itself, frames as + - = |, blocks and shades as #, anything else as ?.
char ascii_glyph(std::uint8_t byte);

// Redraws requested by keyboard polls during a computation are allowed at most
// once per interval; a wait for a key or a pause always draws.
class RedrawThrottle {
 public:
  explicit RedrawThrottle(std::int64_t interval_ms = 50) : interval_(interval_ms) {}
  // True when a poll at now_ms may draw; it then counts as the last draw.
  bool poll_may_draw(std::int64_t now_ms);
  // Records a draw made for a wait.
  void drew(std::int64_t now_ms) {
    last_ = now_ms;
    drawn_ = true;
  }

 private:
  std::int64_t interval_;
  std::int64_t last_ = 0;
  bool drawn_ = false;
};

// The speaker on a terminal: one bell per beep, not one per tone. A tone that
// starts after silence rings; further tones before the next silence do not.
class BellGate {
 public:
  bool sound() {
    bool ring = !sounding_;
    sounding_ = true;
    return ring;
  }
  void no_sound() { sounding_ = false; }

 private:
  bool sounding_ = false;
};

}  // namespace display_map
