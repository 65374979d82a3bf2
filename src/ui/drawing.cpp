// Drawing steps the screens share (see drawing.h).
#include "ui/drawing.h"

#include "base/configuration.h"
#include "platform/screen.h"

namespace base {

void color_or_low_video(int color) {
  if (COLOR_SCREEN)
    screen::text_color(color);
  else
    screen::low_video();
}

void write_at(int x, int y, const char* text) {
  screen::goto_xy(x, y);
  screen::write(text);
}

void clear_row(int y) {
  screen::goto_xy(1, y);
  screen::clr_eol();
}

}  // namespace base
