// The key table of the terminal front end (see key_map.h).
#include "platform/key_map.h"

#include <array>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace key_map {
namespace {

using K = Key;

// The size is written out and must follow the list: a larger number would leave trailing entries
// with a null capability, a smaller one does not compile.
constexpr std::array<Entry, 45> kTable{{
    {"kf1", K::kF1, nullptr},
    {"kf2", K::kF2, nullptr},
    {"kf3", K::kF3, nullptr},
    {"kf4", K::kF4, nullptr},
    {"kf5", K::kF5, nullptr},
    {"kf6", K::kF6, nullptr},
    {"kf7", K::kF7, nullptr},
    {"kf8", K::kF8, nullptr},
    {"kf9", K::kF9, nullptr},
    {"kf10", K::kF10, nullptr},
    {"kf11", K::kF11, nullptr},
    {"kf12", K::kF12, nullptr},
    {"khome", K::kHome, nullptr},
    {"kcuu1", K::kUp, nullptr},
    {"kpp", K::kPgUp, nullptr},
    {"kcub1", K::kLeft, nullptr},
    {"kcuf1", K::kRight, nullptr},
    {"kend", K::kEnd, nullptr},
    {"kcud1", K::kDown, nullptr},
    {"knp", K::kPgDn, nullptr},
    {"kich1", K::kIns, nullptr},
    {"kdch1", K::kDel, nullptr},
    // The keypad's corner keys, where the description names them apart.
    {"ka1", K::kHome, nullptr},
    {"ka3", K::kPgUp, nullptr},
    {"kc1", K::kEnd, nullptr},
    {"kc3", K::kPgDn, nullptr},
    {"ka2", K::kUp, nullptr},
    {"kb1", K::kLeft, nullptr},
    {"kb3", K::kRight, nullptr},
    {"kc2", K::kDown, nullptr},
    {"kpZRO", K::kIns, nullptr},
    {"kpDOT", K::kDel, nullptr},
    {"kpADD", K::kKpPlus, nullptr},
    {"kpSUB", K::kKpMinus, nullptr},
    {"kpMUL", K::kKpTimes, nullptr},
    {"kpDIV", K::kKpDivide, nullptr},
    {"kent", K::kEnter, nullptr},
    {"kbs", K::kBackspace, nullptr},
    {"kcbt", K::kBackTab, nullptr},
    // Extended capabilities for the Ctrl forms (xterm's modifier code 5).
    {"kHOM5", K::kCtrlHome, "\033[1;5H"},
    {"kEND5", K::kCtrlEnd, "\033[1;5F"},
    {"kLFT5", K::kCtrlLeft, "\033[1;5D"},
    {"kRIT5", K::kCtrlRight, "\033[1;5C"},
    {"kPRV5", K::kCtrlPgUp, "\033[5;5~"},
    {"kNXT5", K::kCtrlPgDn, "\033[6;5~"},
}};

// The second code of an extended key. There is no default case, so a compiler that checks enum
// switches can point out a Key added without a code here; such a key would otherwise go out with
// 0.
int scan_code(Key k) {
  using namespace keyboard;
  switch (k) {
    case K::kF1:
      return kF1;
    case K::kF2:
      return kF2;
    case K::kF3:
      return kF3;
    case K::kF4:
      return kF4;
    case K::kF5:
      return kF5;
    case K::kF6:
      return kF6;
    case K::kF7:
      return kF7;
    case K::kF8:
      return kF8;
    case K::kF9:
      return kF9;
    case K::kF10:
      return kF10;
    case K::kF11:
      return kF11;
    case K::kF12:
      return kF12;
    case K::kHome:
      return kHome;
    case K::kUp:
      return kUp;
    case K::kPgUp:
      return kPgup;
    case K::kLeft:
      return kLeft;
    case K::kRight:
      return kRight;
    case K::kEnd:
      return kEnd;
    case K::kDown:
      return kDown;
    case K::kPgDn:
      return kPgdn;
    case K::kIns:
      return kIns;
    case K::kDel:
      return kDel;
    case K::kCtrlHome:
      return kCtrlHome;
    case K::kCtrlEnd:
      return 117;
    case K::kCtrlLeft:
      return 115;
    case K::kCtrlRight:
      return 116;
    case K::kCtrlPgUp:
      return 132;
    case K::kCtrlPgDn:
      return 118;
    case K::kBackTab:
      return 15;
    // These keys have no scan code because codes_for_key answers for them before it calls here.
    case K::kEnter:
    case K::kBackspace:
    case K::kKpPlus:
    case K::kKpMinus:
    case K::kKpTimes:
    case K::kKpDivide:
      break;
  }
  return 0;
}

// ESC [ n ~: the VT220 numbers of the editing and function keys (1 Find and
// 4 Select stand where Home and End are; 7 and 8 are rxvt's Home and End).
bool tilde_key(int n, Key& k) {
  switch (n) {
    case 1:
    case 7:
      k = K::kHome;
      return true;
    case 2:
      k = K::kIns;
      return true;
    case 3:
      k = K::kDel;
      return true;
    case 4:
    case 8:
      k = K::kEnd;
      return true;
    case 5:
      k = K::kPgUp;
      return true;
    case 6:
      k = K::kPgDn;
      return true;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      // Relies on F1 to F5 standing in sequence in Key: 13 gives F1 + 2, which is F3.
      k = static_cast<K>(static_cast<int>(K::kF1) + n - 11);
      return true;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      // The numbering skips 16, so this run has its own base: 20 gives F6 + 3, which is F9. 22 is
      // skipped too, which is why F11 and F12 have their own cases.
      k = static_cast<K>(static_cast<int>(K::kF6) + n - 17);
      return true;
    case 23:
      k = K::kF11;
      return true;
    case 24:
      k = K::kF12;
      return true;
    default:
      return false;
  }
}

// The final letter of ESC [ x or ESC O x for the cursor keys, Home and End.
bool letter_key(char32_t c, Key& k) {
  switch (c) {
    case U'A':
      k = K::kUp;
      return true;
    case U'B':
      k = K::kDown;
      return true;
    case U'C':
      k = K::kRight;
      return true;
    case U'D':
      k = K::kLeft;
      return true;
    case U'H':
      k = K::kHome;
      return true;
    case U'F':
      k = K::kEnd;
      return true;
    default:
      return false;
  }
}

// ESC O x beyond the cursor keys: F1-F4 and the keypad in application mode.
void application_key(char32_t c, std::vector<int>& out) {
  // Goes through codes_for_key so that a key gives the same codes whichever sequence brought it.
  auto add = [&out](Key k) {
    for (int code : codes_for_key(k)) out.push_back(code);
  };
  Key k;
  if (letter_key(c, k)) {
    add(k);
    return;
  }
  if (c >= U'P' && c <= U'S') {
    // P to S map onto F1 to F4 by distance: R is 2 past P, so F1 + 2 is F3.
    add(static_cast<K>(static_cast<int>(K::kF1) + static_cast<int>(c - U'P')));
    return;
  }
  // The keypad's digits and point as the PC gives them with Num Lock off,
  // which is how the program reads the keyboard: 7 Home, 8 Up, 9 PgUp, 4 Left,
  // 5 nothing, 6 Right, 1 End, 2 Down, 3 PgDn, 0 Ins, point Del.
  switch (c) {
    case U'w':
      add(K::kHome);
      return;
    case U'x':
      add(K::kUp);
      return;
    case U'y':
      add(K::kPgUp);
      return;
    case U't':
      add(K::kLeft);
      return;
    case U'v':
      add(K::kRight);
      return;
    case U'q':
      add(K::kEnd);
      return;
    case U'r':
      add(K::kDown);
      return;
    case U's':
      add(K::kPgDn);
      return;
    case U'p':
      add(K::kIns);
      return;
    case U'n':
      add(K::kDel);
      return;
    case U'M':
      out.push_back(keyboard::kEnter);
      return;
    case U'k':
      out.push_back('+');
      return;
    case U'm':
      out.push_back('-');
      return;
    case U'j':
      out.push_back('*');
      return;
    case U'o':
      out.push_back('/');
      return;
    case U'l':
      out.push_back(',');
      return;
    case U'X':
      out.push_back('=');
      return;
    // The caller has already consumed the letter, so an unknown one, or the keypad's 5 (u),
    // vanishes without being typed.
    default:
      return;
  }
}

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run.
std::span<const Entry> table() { return kTable; }

// The keys that are plain characters must be answered first, since scan_code returns 0 for them.
// All others become two codes: F1 is 27 followed by its scan code.
std::vector<int> codes_for_key(Key k) {
  if (k == K::kEnter) return {keyboard::kEnter};
  if (k == K::kBackspace) return {keyboard::kBackspace};
  if (k == K::kKpPlus) return {'+'};
  if (k == K::kKpMinus) return {'-'};
  if (k == K::kKpTimes) return {'*'};
  if (k == K::kKpDivide) return {'/'};
  return {keyboard::kEsc, scan_code(k)};
}

std::vector<int> codes_for_char(char32_t c) {
  if (c == 0) return {};
  // DEL is tested before the ASCII range; together with the next test this leaves only code points
  // above 127 for the code page lookup.
  if (c == 127) return {keyboard::kBackspace};
  if (c < 127) return {static_cast<int>(c)};
  std::uint8_t byte = 0;
  // A conversion that lands below 128 is turned down, because the program would take that byte for
  // ASCII or a control key. An é (U+00E9) passes as 130.
  if (cp437::from_unicode(c, byte) && byte >= 128) return {byte};
  return {};
}

// A single left-to-right scan in which every round consumes at least one character, so it always
// ends. No state is kept between calls: a sequence must arrive whole in s to be recognised.
std::vector<int> codes_for_chars(std::u32string_view s, int* refused) {
  std::vector<int> out;
  auto add_key = [&out](Key k) {
    for (int code : codes_for_key(k)) out.push_back(code);
  };
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = s[i++];
    if (c != keyboard::kEsc) {
      std::vector<int> codes = codes_for_char(c);
      // NUL also yields no codes but is not a character the user typed, so it is not counted as
      // refused.
      if (codes.empty() && c != 0 && refused != nullptr) ++*refused;
      for (int code : codes) out.push_back(code);
      continue;
    }
    // The second Esc is looked at but not consumed, so it can open a sequence of its own: Esc Esc
    // [ A gives a lone Esc and then Up.
    if (i == s.size() || s[i] == keyboard::kEsc) {
      out.push_back(keyboard::kEsc);  // a lone Esc press
      continue;
    }
    char32_t intro = s[i++];
    if (intro == U'O') {
      // Exactly one character after ESC O is taken, known or not; with nothing behind it the pair
      // is dropped.
      if (i < s.size()) application_key(s[i++], out);
      continue;
    }
    if (intro != U'[') continue;         // Alt and a key: dropped
    if (i < s.size() && s[i] == U'[') {  // the Linux console's F1-F5
      ++i;
      if (i < s.size()) {
        // The letter is consumed even outside A to E, so it cannot show up as typed text. C gives
        // F1 + 2, which is F3.
        char32_t f = s[i++];
        if (f >= U'A' && f <= U'E') add_key(static_cast<K>(static_cast<int>(K::kF1) + (f - U'A')));
      }
      continue;
    }
    // A control sequence: parameter bytes 0x30-0x3F, intermediate bytes
    // 0x20-0x2F, then one final byte 0x40-0x7E.
    std::size_t params = i;
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
    std::u32string_view p = s.substr(params, i - params);
    // Plain means at least one parameter character and digits only. "15" is plain; "1;5" is not
    // because of the semicolon, and neither is an empty parameter.
    bool plain = !p.empty();
    for (char32_t d : p) plain = plain && d >= U'0' && d <= U'9';
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
    if (i == s.size()) break;  // unfinished: dropped
    char32_t final_byte = s[i];
    // The offending character is not consumed: the next round reads it afresh, as typed text or,
    // if it is an Esc, as the start of a new sequence.
    if (final_byte < 0x40 || final_byte > 0x7E) continue;  // malformed: dropped up to here
    ++i;
    Key k;
    // The limit of three digits keeps n at 999 or less, so the sum below cannot overflow.
    if (final_byte == U'~' && plain && p.size() <= 3) {
      int n = 0;
      // For "15" n goes 1, then 1 * 10 + 5 = 15, which tilde_key turns into F5.
      for (char32_t d : p) n = n * 10 + static_cast<int>(d - U'0');
      // A number tilde_key does not know, such as 200, adds nothing; the sequence is already
      // consumed, so it disappears whole.
      if (tilde_key(n, k)) add_key(k);
    } else if (p.empty() && letter_key(final_byte, k)) {
      // Reached only without parameters: ESC [ H is Home, while ESC [ 1 ; 5 H is dropped here
      // rather than passed on as a plain Home.
      add_key(k);
    }
  }
  return out;
}

}  // namespace key_map
