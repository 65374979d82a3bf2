// Console prompts and messages (see console.h).
#include "ui/console.h"

#include "base/configuration.h"
#include "platform/backend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "platform/timing.h"
#include "ui/drawing.h"

namespace base {

int MENU_CHOICE = 0;
bool ASK_AGAIN = false;

namespace {

constexpr std::size_t kLineMax = 126;  // printable characters kept per typed line
// LINE_INPUT replaces it at every Enter, even with an empty line, and recall copies from it by
// position.
std::string previous_line;             // for Ctrl-D and Ctrl-R

platform::StateReset reset_console("console", [] {
  previous_line.clear();
  MENU_CHOICE = 0;
  ASK_AGAIN = false;
});

// The line must not be empty, since pop_back on an empty string is undefined; both callers test
// first.
void erase_last(std::string& line) {
  line.pop_back();
  screen::write("\b \b");
}

}  // namespace

void two_tone_beep() {
  speaker::sound(100);
  timing::delay(100);
  speaker::sound(440);
  timing::delay(100);
  speaker::no_sound();
}

void MESSAGE_LINE(std::string_view text) {
  two_tone_beep();
  // The wait grows with the text: a message of 28 characters stays 1680 ms.
  int display = static_cast<int>(text.size()) * 60;
  color_or_low_video(12);
  screen::goto_xy(1, 24);
  screen::clr_eol();
  screen::write(text);
  timing::delay(display);
  screen::goto_xy(1, 24);
  screen::clr_eol();
  screen::text_color(15);
  // Keys pressed during the wait would otherwise answer the prompt that follows.
  keyboard::flush();
}

// Judges the key already in answer before reading another, so a good first key returns without a
// message. Esc is just a wrong key here.
void CHECK_YES_NO(int& answer, int x, int y) {
  for (;;) {
    answer = upcase(answer);
    if (answer == 'Y' || answer == 'N') return;
    MESSAGE_LINE("You must enter a Y or N here");
    screen::goto_xy(x, y);
    screen::clr_eol();
    answer = read_answer_key();
  }
}

void READ_STRING(std::string& s) {
  // Backspace compares with this column so that it cannot erase the prompt to its left.
  int start = screen::where_x();
  s.clear();
  for (;;) {
    int c = keyboard::read_char();
    if (c == keyboard::kEsc) {
      // Whatever was typed is dropped, and the lone escape character lets the caller tell a cancel
      // from an empty line.
      s = std::string(1, '\x1b');
      return;
    }
    if (c == keyboard::kEnter) return;
    if (c == keyboard::kBackspace) {
      if (screen::where_x() > start) {
        screen::write_char(8);
        screen::clr_eol();
        if (!s.empty()) s.pop_back();
      }
      continue;
    }
    screen::write_char(static_cast<unsigned char>(c));
    if (s.size() < 255) s.push_back(static_cast<char>(c));
  }
}

void NUMLOCK_OFF() {
  // The numeric keypad of a terminal always sends cursor keys: nothing to do.
}

void READ_KEY(int& c, bool& extended) {
  NUMLOCK_OFF();
  keyboard::read_key(c, extended);
}

int read_answer_key() {
  int c = 0;
  bool extended = false;
  READ_KEY(c, extended);
  // Without this the scan code would pass for a letter: Up would read as H.
  return extended ? keyboard::kEsc : c;
}

void BEEP() { screen::write_char(7); }

void LINE_INPUT(std::string& s, std::size_t capacity) {
  std::string line;
  // One code of the line; false for Enter, which ends it.
  auto take = [&](int c) {
    if (c == keyboard::kEnter) return false;
    if (c == 8 || c == 127) {
      if (!line.empty()) erase_last(line);
    } else if (c == 24 || c == 27) {
      while (!line.empty()) erase_last(line);
    } else if (c == 4) {
      // Ctrl-D copies the one character at the same position of the previous line: after 11 over a
      // previous 12/25/86 it adds the slash. At the end of that line it does nothing.
      if (line.size() < previous_line.size() && line.size() < kLineMax) {
        char next = previous_line[line.size()];
        line.push_back(next);
        screen::write_char(static_cast<unsigned char>(next));
      }
    } else if (c == 18) {
      // Ctrl-R copies all that remains in the same way, so 11 becomes 11/25/86.
      while (line.size() < previous_line.size() && line.size() < kLineMax) {
        char next = previous_line[line.size()];
        line.push_back(next);
        screen::write_char(static_cast<unsigned char>(next));
      }
    } else if (c >= 32) {
      if (line.size() < kLineMax) {
        line.push_back(static_cast<char>(c));
        screen::write_char(static_cast<unsigned char>(c));
      }
    }
    return true;
  };
  for (;;) {
    int c = 0;
    bool extended = false;
    READ_KEY(c, extended);
    // An extended key counts as its two codes: its Esc erases the line and its
    // scan code is then typed (Up types H).
    if (extended) take(keyboard::kEsc);
    if (!take(c)) break;
  }
  screen::write_char(13);
  screen::write_char(10);
  // Stored before the cut to capacity, so a recall can bring back more than the caller received.
  previous_line = line;
  s = line.substr(0, capacity);
}

void LINE_INPUT(int& c) {
  std::string line;
  LINE_INPUT(line);
  c = line.empty() ? 0 : static_cast<unsigned char>(line[0]);
}

void STOP_NOTICE(bool printing, bool visible) {
  // The notice is placed in full-screen coordinates; the smaller window set at the end is left for
  // the caller on both paths.
  screen::window(1, 1, 80, 25);
  if (visible) {
    screen::goto_xy(65, 3);
    screen::write("Press any");
    screen::goto_xy(65, 4);
    screen::write("key to");
    screen::goto_xy(65, 5);
    screen::write("stop display");
    if (printing) {
      screen::goto_xy(65, 6);
      screen::write("or printer");
    }
  } else {
    for (int row = 3; row <= 6; ++row) {
      screen::goto_xy(65, row);
      screen::clr_eol();
    }
  }
  screen::window(1, 11, 80, 23);
}

void PRINTER_CHECK() {
  screen::goto_xy(1, 23);
  screen::clr_eol();
  screen::write("Check printer and press the return key to start/resume printing");
  screen::write_char(7);
  int ignored;
  // Waits for Enter whatever else is typed; that text also becomes the previous line for recall.
  LINE_INPUT(ignored);
  screen::goto_xy(1, 23);
  screen::clr_eol();
}

void WIPE_BARS() {
  color_or_low_video(9);
  // Row 1 fills from left to right, then row 8 from right to left, 79 steps of 2 ms each.
  for (int col = 1; col <= 79; ++col) {
    screen::goto_xy(col, 1);
    screen::write_char(177);
    timing::delay(2);
  }
  for (int col = 79; col >= 1; --col) {
    screen::goto_xy(col, 8);
    screen::write_char(177);
    timing::delay(2);
  }
  screen::text_color(15);
}

}  // namespace base
