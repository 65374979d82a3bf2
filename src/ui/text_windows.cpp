// The window stack, frames, message box and key prompt (see text_windows.h).
#include "ui/text_windows.h"

#include <algorithm>

#include "base/configuration.h"
#include "platform/backend.h"
#include "platform/keyboard.h"
#include "platform/timing.h"
#include "ui/console.h"
#include "ui/drawing.h"

namespace base {

WindowStack WINDOW_STACK;

namespace {

platform::StateReset reset_windows("windows", [] { WINDOW_STACK = WindowStack{}; });

struct FrameChars {
  std::uint8_t horizontal, vertical, top_left, top_right, bottom_left, bottom_right;
};

constexpr FrameChars kFrames[] = {
    {0, 0, 0, 0, 0, 0},
    {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9},
    {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC},
    {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE},
};

// Moves a span that reaches past `limit` back by the excess; a span longer
// than the screen keeps its start and is cut at the edge.
void fit(int& lo, int& hi, int limit) {
  if (hi > limit) {
    int d = hi - limit;
    if (lo > d) lo -= d;
    hi -= d;
  }
  lo = std::max(lo, 1);
}

void set_colours(int text_color, int background) {
  screen::text_color(text_color);
  screen::text_background(background);
}

}  // namespace

void INIT_WINDOWS() {
  WINDOW_STACK.x1 = 1;
  WINDOW_STACK.y1 = 1;
  WINDOW_STACK.x2 = screen::kCols;
  WINDOW_STACK.y2 = screen::kRows;
  WINDOW_STACK.depth = 0;
  WINDOW_STACK.initialised = true;
}

void FRAME_WINDOW(int x1, int y1, int x2, int y2, int frame, int text_color, int background) {
  if (screen::monochrome()) {
    text_color = 7;
    background = 0;
  }
  screen::window(x1, y1, x2, y2);
  set_colours(text_color, background);
  if (frame > 0 && frame <= 3) {
    const FrameChars& f = kFrames[frame];
    std::uint8_t attr = screen::text_attr();
    for (int x = x1 + 1; x < x2; ++x) {
      screen::put_cell_abs(x, y1, f.horizontal, attr);
      screen::put_cell_abs(x, y2, f.horizontal, attr);
    }
    for (int y = y1 + 1; y < y2; ++y) {
      screen::put_cell_abs(x1, y, f.vertical, attr);
      screen::put_cell_abs(x2, y, f.vertical, attr);
    }
    screen::put_cell_abs(x1, y1, f.top_left, attr);
    screen::put_cell_abs(x2, y1, f.top_right, attr);
    screen::put_cell_abs(x1, y2, f.bottom_left, attr);
    screen::put_cell_abs(x2, y2, f.bottom_right, attr);
    screen::window(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  }
  screen::goto_xy(1, 1);
  set_colours(text_color, background);
  screen::clr_scr();
}

void OPEN_WINDOW(int x1, int y1, int x2, int y2, int text_color, int background, int frame) {
  if (!WINDOW_STACK.initialised) INIT_WINDOWS();
  if (WINDOW_STACK.depth >= kMaxWindows) {
    // More windows than callers ever nest: a fault of the program itself.
    // end_program unwinds to main, which closes whatever is still open.
    base::BEEP();
    screen::writeln(" Windows nested too deep ");
    platform::end_program(1);
  }
  int depth = ++WINDOW_STACK.depth;
  auto saved = std::make_unique<SAVED_SCREEN>();
  screen::save(saved->screen);
  screen::window_bounds(saved->x1, saved->y1, saved->x2, saved->y2);
  saved->cursor_x = screen::where_x();
  saved->cursor_y = screen::where_y();
  WINDOW_STACK.saved[depth] = std::move(saved);

  fit(x1, x2, screen::kCols);
  fit(y1, y2, screen::kRows);
  FRAME_WINDOW(x1, y1, x2, y2, frame, text_color, background);
  screen::window_bounds(WINDOW_STACK.x1, WINDOW_STACK.y1, WINDOW_STACK.x2, WINDOW_STACK.y2);
}

void CLOSE_WINDOW() {
  int depth = WINDOW_STACK.depth;
  if (depth < 1) return;
  std::unique_ptr<SAVED_SCREEN> saved = std::move(WINDOW_STACK.saved[depth]);
  screen::restore(saved->screen);
  screen::window(saved->x1, saved->y1, saved->x2, saved->y2);
  screen::goto_xy(saved->cursor_x, saved->cursor_y);
  WINDOW_STACK.x1 = saved->x1;
  WINDOW_STACK.y1 = saved->y1;
  WINDOW_STACK.x2 = saved->x2;
  WINDOW_STACK.y2 = saved->y2;
  // Text written next continues in the colours of the spot under the cursor.
  std::uint8_t attr = screen::cell_abs(screen::abs_x(), screen::abs_y()).attr;
  set_colours(attr & 0x0F, (attr >> 4) % 8);
  WINDOW_STACK.depth = depth - 1;
}

void MESSAGE_BOX(std::string_view message) {
  base::two_tone_beep();
  int display = static_cast<int>(message.size()) * kMessageMsPerChar;
  OPEN_WINDOW(1, 22, 80, 25, base::COLOR_SCREEN ? 12 : 15, 0, kDoubleFrame);
  screen::goto_xy(1, 1);
  // No line end after the message: on the box's last row it would scroll a
  // message that fills the row out of sight, and closing restores the cursor.
  screen::write(message);
  timing::delay(display);
  keyboard::flush();
  CLOSE_WINDOW();
}

void KEY_PROMPT(std::string_view prompt, std::string_view ordinary,
                std::initializer_list<int> extended, int& answer) {
  color_or_low_video(15);
  screen::goto_xy(1, 24);
  screen::write(prompt);
  screen::write(" ");
  screen::clr_eol();
  for (;;) {
    int c = 0;
    bool is_extended = false;
    base::READ_KEY(c, is_extended);
    // Only an ordinary key is upper-cased, and each kind is looked up in its
    // own set: a typed ";" is not F1, and Ctrl-Home (119) is not "W".
    answer = is_extended ? c : base::upcase(c);
    bool accepted = is_extended
                        ? std::find(extended.begin(), extended.end(), answer) != extended.end()
                        : ordinary.find(static_cast<char>(answer)) != std::string_view::npos;
    if (accepted) break;
    MESSAGE_BOX("Your entry is incorrect, please try again");
  }
  screen::goto_xy(1, 24);
  screen::clr_eol();
  screen::normal_video();
}

}  // namespace base
