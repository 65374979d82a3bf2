// Key decoding for the terminal front end, kept apart from the terminal so it
// can be tested: which terminal key becomes which PC keyboard codes.
//
// The front end asks the terminal description (terminfo, through keypad mode)
// what each key capability sends and which key code the curses library
// reports for it; this table then says what the program receives. A key the
// terminal description does not know (the Ctrl forms of the cursor keys on many
// descriptions) is defined with the xterm modifier sequence listed here, which
// xterm and tmux send for it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace key_map {

enum class Key {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del,
  CtrlHome, CtrlEnd, CtrlLeft, CtrlRight, CtrlPgUp, CtrlPgDn,
  BackTab, Enter, Backspace,
};

// One line of the key table: a terminfo key capability, the key it names, and
// the sequence to define when the terminal description lacks the capability
// (null: nothing to define, the key is simply missing on such a terminal).
struct Entry {
  const char* capability;
  Key key;
  const char* fallback;
};

// The whole table, in the order the front end registers it. Several
// capabilities may name one key (the keypad's own Home is Home).
std::span<const Entry> table();

// The codes the program receives for a key: an extended key is 27 and its scan
// code; Enter is 13, Backspace 8.
std::vector<int> codes_for_key(Key k);

// The codes for a typed character (a Unicode code point from the terminal):
// printable ASCII as itself, Ctrl-letters as 1-26, Esc as 27, the DEL byte
// that most terminals send for Backspace as 8, characters of code page 437
// above 127 as their PC byte. Nothing for characters the PC set lacks, nor for
// the NUL byte.
std::vector<int> codes_for_char(char32_t c);

}  // namespace key_map
