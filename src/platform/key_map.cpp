// The key table of the terminal front end (see key_map.h).
#include "platform/key_map.h"

#include <array>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace key_map {
namespace {

using K = Key;

constexpr std::array<Entry, 35> kTable{{
    {"kf1", K::F1, nullptr},
    {"kf2", K::F2, nullptr},
    {"kf3", K::F3, nullptr},
    {"kf4", K::F4, nullptr},
    {"kf5", K::F5, nullptr},
    {"kf6", K::F6, nullptr},
    {"kf7", K::F7, nullptr},
    {"kf8", K::F8, nullptr},
    {"kf9", K::F9, nullptr},
    {"kf10", K::F10, nullptr},
    {"kf11", K::F11, nullptr},
    {"kf12", K::F12, nullptr},
    {"khome", K::Home, nullptr},
    {"kcuu1", K::Up, nullptr},
    {"kpp", K::PgUp, nullptr},
    {"kcub1", K::Left, nullptr},
    {"kcuf1", K::Right, nullptr},
    {"kend", K::End, nullptr},
    {"kcud1", K::Down, nullptr},
    {"knp", K::PgDn, nullptr},
    {"kich1", K::Ins, nullptr},
    {"kdch1", K::Del, nullptr},
    // The keypad's corner keys, where the description names them apart.
    {"ka1", K::Home, nullptr},
    {"ka3", K::PgUp, nullptr},
    {"kc1", K::End, nullptr},
    {"kc3", K::PgDn, nullptr},
    {"kent", K::Enter, nullptr},
    {"kbs", K::Backspace, nullptr},
    {"kcbt", K::BackTab, nullptr},
    // Extended capabilities for the Ctrl forms (xterm's modifier code 5).
    {"kHOM5", K::CtrlHome, "\033[1;5H"},
    {"kEND5", K::CtrlEnd, "\033[1;5F"},
    {"kLFT5", K::CtrlLeft, "\033[1;5D"},
    {"kRIT5", K::CtrlRight, "\033[1;5C"},
    {"kPRV5", K::CtrlPgUp, "\033[5;5~"},
    {"kNXT5", K::CtrlPgDn, "\033[6;5~"},
}};

int scan_code(Key k) {
  using namespace keyboard;
  switch (k) {
    case K::F1: return F1;
    case K::F2: return F2;
    case K::F3: return F3;
    case K::F4: return F4;
    case K::F5: return F5;
    case K::F6: return F6;
    case K::F7: return F7;
    case K::F8: return F8;
    case K::F9: return F9;
    case K::F10: return F10;
    case K::F11: return F11;
    case K::F12: return F12;
    case K::Home: return HOME;
    case K::Up: return UP;
    case K::PgUp: return PGUP;
    case K::Left: return LEFT;
    case K::Right: return RIGHT;
    case K::End: return END;
    case K::Down: return DOWN;
    case K::PgDn: return PGDN;
    case K::Ins: return INS;
    case K::Del: return DEL;
    case K::CtrlHome: return CTRL_HOME;
    case K::CtrlEnd: return 117;
    case K::CtrlLeft: return 115;
    case K::CtrlRight: return 116;
    case K::CtrlPgUp: return 132;
    case K::CtrlPgDn: return 118;
    case K::BackTab: return 15;
    case K::Enter:
    case K::Backspace: break;
  }
  return 0;
}

}  // namespace

std::span<const Entry> table() { return kTable; }

std::vector<int> codes_for_key(Key k) {
  if (k == K::Enter) return {keyboard::ENTER};
  if (k == K::Backspace) return {keyboard::BACKSPACE};
  return {keyboard::ESC, scan_code(k)};
}

std::vector<int> codes_for_char(char32_t c) {
  if (c == 0) return {};
  if (c == 127) return {keyboard::BACKSPACE};
  if (c < 127) return {static_cast<int>(c)};
  std::uint8_t byte = 0;
  if (cp437::from_unicode(c, byte) && byte >= 128) return {byte};
  return {};
}

}  // namespace key_map
