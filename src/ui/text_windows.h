// Pop-up text windows: the window stack, whose every window saves the whole
// screen when it opens and gives it back exactly when it closes; framed
// windows; the timed message box on rows 22 to 25; the row-24 key prompt.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "base/strings.h"  // UPPER_CASE and TRIM_TRAILING, which the window users share
#include "platform/screen.h"

namespace base {

constexpr int kMaxWindows = 5;  // nesting depth; a sixth window stops the program

// What an open window saved: the screen under it, and the window and cursor
// that were current before it opened.
struct SAVED_SCREEN {
  screen::Snapshot screen;
  int x1 = 1, y1 = 1, x2 = screen::kCols, y2 = screen::kRows;  // enclosing window, absolute
  int cursor_x = 1, cursor_y = 1;                              // inside the enclosing window
};

struct WindowStack {
  bool initialised = false;                                    // false until the first OPEN_WINDOW
  int x1 = 1, y1 = 1, x2 = screen::kCols, y2 = screen::kRows;  // current window, absolute
  int depth = 0;                                               // open windows, 0..MAX_WINDOWS
  // saved[d] belongs to the window opened at depth d (1..MAX_WINDOWS); it is
  // allocated when that window opens and freed when it closes.
  std::array<std::unique_ptr<SAVED_SCREEN>, kMaxWindows + 1> saved;
};

extern WindowStack WINDOW_STACK;

// Frame styles: 0 none, 1 single lines, 2 double lines, 3 double horizontal
// and single vertical lines (code page 437 box drawing).
constexpr int kNoFrame = 0, kSingleFrame = 1, kDoubleFrame = 2, kMixedFrame = 3;

void INIT_WINDOWS();

// Opens a window on the rectangle (absolute screen coordinates, whatever window
// is current): saves the screen, the current window and the cursor, moves a
// rectangle that reaches past column 80 or row 25 back onto the screen keeping
// its size (or cuts it at the edge when it is larger than the screen), draws
// the frame, and makes the inner area (the whole rectangle for style 0) the
// current window, cleared in the given colours. A sixth nested window rings
// the bell, writes " Windows nested too deep " and ends the program with
// status 1.
void OPEN_WINDOW(int x1, int y1, int x2, int y2, int text_color, int background, int frame);

// Closes the most recent window: the screen, window and cursor come back as
// they were, and the text colours become those of the cell under the cursor.
// Does nothing when no window is open.
void CLOSE_WINDOW();

// Draws the frame in the given colours (light grey on black on a monochrome
// display) and leaves the inner area as the current window, cleared, with the
// cursor at its (1, 1). The frame's cells are put directly, so the bottom
// right corner never scrolls the screen.
void FRAME_WINDOW(int x1, int y1, int x2, int y2, int frame, int text_color, int background);

// The two-tone beep, then the message in a double frame on rows 22 to 25 for
// 70 ms per character; keys typed meanwhile are discarded; then the screen
// comes back. Messages fit on the box's first row (under 78 characters).
void MESSAGE_BOX(std::string_view message);
constexpr int kMessageMsPerChar = 70;

// Writes the prompt and a blank at (1, 24) and waits for a key: an ordinary key
// (upper-cased) from `ordinary`, or an extended key whose scan code is in
// `extended` (pass {0} when none is accepted). Other keys give the message
// "Your entry is incorrect, please try again". The answer is the upper-cased
// character or the scan code (59 for F1). Row 24 is cleared afterwards and
// normal video set.
void KEY_PROMPT(std::string_view prompt, std::string_view ordinary,
                std::initializer_list<int> extended, int& answer);

}  // namespace base
