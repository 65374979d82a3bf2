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
#include <string_view>
#include <vector>

namespace key_map {

enum class Key {
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kHome,
  kUp,
  kPgUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPgDn,
  kIns,
  kDel,
  kCtrlHome,
  kCtrlEnd,
  kCtrlLeft,
  kCtrlRight,
  kCtrlPgUp,
  kCtrlPgDn,
  kBackTab,
  kEnter,
  kBackspace,
  kKpPlus,
  kKpMinus,
  kKpTimes,
  kKpDivide,  // the keypad's signs: their characters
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
// capabilities may name one key: the keypad's keys are read as the PC reads
// them with Num Lock off (its 7 is Home, its 8 Up, its 0 Ins).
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

// The codes for characters that arrived together and that the curses library
// passed on as characters. A terminal whose description does not match it
// (tmux under TERM=xterm-256color sends Home as ESC [ 1 ~, and its keypad in
// application mode as ESC O p ...) sends sequences the library does not know,
// and they come through as Esc and plain characters. They never reach the
// program as typed text:
//   ESC [ n ~, ESC [ A..D H F, ESC [ [ A..E (the Linux console's F1-F5) and
//   ESC O A..D H F P..S: the editing, cursor and function keys they name;
//   ESC O p..y n: the keypad's digits and point as the PC gives them with Num
//   Lock off (7 Home, 8 Up, 0 Ins, point Del ...); ESC O M k m j o l X: its
//   Enter and signs;
//   any other ESC [ or ESC O sequence, and Esc with one character (a key
//   pressed with Alt, which the PC keyboard never sends as Esc): dropped whole.
// An Esc with nothing after it is a lone Esc press; so is an Esc followed by
// another Esc. An unfinished sequence at the end is dropped. `refused`, when
// given, counts the typed characters that the PC set lacks (a euro sign, an
// emoji, input_decoder::REFUSED): the front end rings the bell for each.
std::vector<int> codes_for_chars(std::u32string_view chars, int* refused = nullptr);

}  // namespace key_map
