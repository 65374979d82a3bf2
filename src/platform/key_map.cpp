// The key table of the terminal front end (see key_map.h).
#include "platform/key_map.h"

#include <array>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace key_map {
namespace {

using K = Key;

constexpr std::array<Entry, 45> kTable{{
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
    {"ka2", K::Up, nullptr},
    {"kb1", K::Left, nullptr},
    {"kb3", K::Right, nullptr},
    {"kc2", K::Down, nullptr},
    {"kpZRO", K::Ins, nullptr},
    {"kpDOT", K::Del, nullptr},
    {"kpADD", K::KpPlus, nullptr},
    {"kpSUB", K::KpMinus, nullptr},
    {"kpMUL", K::KpTimes, nullptr},
    {"kpDIV", K::KpDivide, nullptr},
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
    case K::Backspace:
    case K::KpPlus:
    case K::KpMinus:
    case K::KpTimes:
    case K::KpDivide: break;
  }
  return 0;
}

// ESC [ n ~: the VT220 numbers of the editing and function keys (1 Find and
// 4 Select stand where Home and End are; 7 and 8 are rxvt's Home and End).
bool tilde_key(int n, Key& k) {
  switch (n) {
    case 1: case 7: k = K::Home; return true;
    case 2: k = K::Ins; return true;
    case 3: k = K::Del; return true;
    case 4: case 8: k = K::End; return true;
    case 5: k = K::PgUp; return true;
    case 6: k = K::PgDn; return true;
    case 11: case 12: case 13: case 14: case 15:
      k = static_cast<K>(static_cast<int>(K::F1) + n - 11);
      return true;
    case 17: case 18: case 19: case 20: case 21:
      k = static_cast<K>(static_cast<int>(K::F6) + n - 17);
      return true;
    case 23: k = K::F11; return true;
    case 24: k = K::F12; return true;
    default: return false;
  }
}

// The final letter of ESC [ x or ESC O x for the cursor keys, Home and End.
bool letter_key(char32_t c, Key& k) {
  switch (c) {
    case U'A': k = K::Up; return true;
    case U'B': k = K::Down; return true;
    case U'C': k = K::Right; return true;
    case U'D': k = K::Left; return true;
    case U'H': k = K::Home; return true;
    case U'F': k = K::End; return true;
    default: return false;
  }
}

// ESC O x beyond the cursor keys: F1-F4 and the keypad in application mode.
void application_key(char32_t c, std::vector<int>& out) {
  auto add = [&out](Key k) {
    for (int code : codes_for_key(k)) out.push_back(code);
  };
  Key k;
  if (letter_key(c, k)) {
    add(k);
    return;
  }
  if (c >= U'P' && c <= U'S') {
    add(static_cast<K>(static_cast<int>(K::F1) + static_cast<int>(c - U'P')));
    return;
  }
  // The keypad's digits and point as the PC gives them with Num Lock off,
  // which is how the program reads the keyboard: 7 Home, 8 Up, 9 PgUp, 4 Left,
  // 5 nothing, 6 Right, 1 End, 2 Down, 3 PgDn, 0 Ins, point Del.
  switch (c) {
    case U'w': add(K::Home); return;
    case U'x': add(K::Up); return;
    case U'y': add(K::PgUp); return;
    case U't': add(K::Left); return;
    case U'v': add(K::Right); return;
    case U'q': add(K::End); return;
    case U'r': add(K::Down); return;
    case U's': add(K::PgDn); return;
    case U'p': add(K::Ins); return;
    case U'n': add(K::Del); return;
    case U'M': out.push_back(keyboard::ENTER); return;
    case U'k': out.push_back('+'); return;
    case U'm': out.push_back('-'); return;
    case U'j': out.push_back('*'); return;
    case U'o': out.push_back('/'); return;
    case U'l': out.push_back(','); return;
    case U'X': out.push_back('='); return;
    default: return;
  }
}

}  // namespace

std::span<const Entry> table() { return kTable; }

std::vector<int> codes_for_key(Key k) {
  if (k == K::Enter) return {keyboard::ENTER};
  if (k == K::Backspace) return {keyboard::BACKSPACE};
  if (k == K::KpPlus) return {'+'};
  if (k == K::KpMinus) return {'-'};
  if (k == K::KpTimes) return {'*'};
  if (k == K::KpDivide) return {'/'};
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

std::vector<int> codes_for_chars(std::u32string_view s, int* refused) {
  std::vector<int> out;
  auto add_key = [&out](Key k) {
    for (int code : codes_for_key(k)) out.push_back(code);
  };
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = s[i++];
    if (c != keyboard::ESC) {
      std::vector<int> codes = codes_for_char(c);
      if (codes.empty() && c != 0 && refused != nullptr) ++*refused;
      for (int code : codes) out.push_back(code);
      continue;
    }
    if (i == s.size() || s[i] == keyboard::ESC) {
      out.push_back(keyboard::ESC);  // a lone Esc press
      continue;
    }
    char32_t intro = s[i++];
    if (intro == U'O') {
      if (i < s.size()) application_key(s[i++], out);
      continue;
    }
    if (intro != U'[') continue;  // Alt and a key: dropped
    if (i < s.size() && s[i] == U'[') {  // the Linux console's F1-F5
      ++i;
      if (i < s.size()) {
        char32_t f = s[i++];
        if (f >= U'A' && f <= U'E') add_key(static_cast<K>(static_cast<int>(K::F1) + (f - U'A')));
      }
      continue;
    }
    // A control sequence: parameter bytes 0x30-0x3F, intermediate bytes
    // 0x20-0x2F, then one final byte 0x40-0x7E.
    std::size_t params = i;
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
    std::u32string_view p = s.substr(params, i - params);
    bool plain = !p.empty();
    for (char32_t d : p) plain = plain && d >= U'0' && d <= U'9';
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
    if (i == s.size()) break;  // unfinished: dropped
    char32_t final_byte = s[i];
    if (final_byte < 0x40 || final_byte > 0x7E) continue;  // malformed: dropped up to here
    ++i;
    Key k;
    if (final_byte == U'~' && plain && p.size() <= 3) {
      int n = 0;
      for (char32_t d : p) n = n * 10 + static_cast<int>(d - U'0');
      if (tilde_key(n, k)) add_key(k);
    } else if (p.empty() && letter_key(final_byte, k)) {
      add_key(k);
    }
  }
  return out;
}

}  // namespace key_map
