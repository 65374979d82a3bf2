// The keyboard: the codes of the backend's queue, one at a time or one whole key
// at a time. An extended key is two codes that arrive together, 27 and then its
// scan code.
#pragma once

namespace keyboard {

// Scan codes of the extended keys the program acts on (second code after 27).
// clang-format off
enum Scan : int {
  kF1 = 59, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,  // 59..68
  kHome = 71, kUp = 72, kPgup = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80, kPgdn = 81,
  kIns = 82, kDel = 83, kCtrlHome = 119, kF11 = 133, kF12 = 134,
};
// clang-format on

constexpr int kEsc = 27;
constexpr int kEnter = 13;
constexpr int kBackspace = 8;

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
