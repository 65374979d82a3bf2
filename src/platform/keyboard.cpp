// Keyboard reads through the backend; the screen is presented before a wait.
#include "platform/keyboard.h"

#include "platform/backend.h"

namespace keyboard {

bool key_pressed() { return platform::backend().code_waiting(); }

int read_char() {
  auto& b = platform::backend();
  if (!b.code_waiting()) b.present();
  return b.read_code() & 0xFF;
}

void read_key(int& code, bool& extended) {
  code = read_char();
  extended = code == kEsc && key_pressed();
  if (extended) code = read_char();
}

void flush() {
  while (key_pressed()) read_char();
}

}  // namespace keyboard
