// The keyboard: the codes of the backend's queue, one at a time or one whole key
// at a time. An extended key is two codes that arrive together, 27 and then its
// scan code.
#pragma once

namespace keyboard {

// Scan codes of the extended keys the program acts on (second code after 27).
// clang-format off
enum Scan : int {
  F1 = 59, F2, F3, F4, F5, F6, F7, F8, F9, F10,  // 59..68
  HOME = 71, UP = 72, PGUP = 73, LEFT = 75, RIGHT = 77, END = 79, DOWN = 80, PGDN = 81,
  INS = 82, DEL = 83, CTRL_HOME = 119, F11 = 133, F12 = 134,
};
// clang-format on

constexpr int ESC = 27;
constexpr int ENTER = 13;
constexpr int BACKSPACE = 8;

// True when a code is waiting.
bool key_pressed();
// Waits for and returns the next code, without echo.
int read_char();
// Waits for one whole key: an ordinary key's code with extended false, or an
// extended key's scan code with extended true (Esc with a code waiting behind
// it). A lone Esc is 27 with extended false.
void read_key(int& code, bool& extended);
// Discards every waiting code.
void flush();

}  // namespace keyboard
