// Small drawing steps the screens share: the one choice between colour and
// low video (a text shows in its colour on a colour screen and in low video
// on a black-and-white one), a text written at a place, a cleared row.
#pragma once

namespace base {

// Sets the text colour `color` when the configuration has a colour screen,
// low video otherwise.
void color_or_low_video(int color);
// Writes `text` from column x of row y of the current window.
void write_at(int x, int y, const char* text);
// Clears row y of the current window from column 1, leaving the cursor there.
void clear_row(int y);

}  // namespace base
