// Console prompts and messages shared by the main menu, the configuration, the
// date entry, the loan screens and the worksheet: the message line, the Y/N
// check, string and line entry, single keys, the stop notice, the printer
// check and the shaded bars.
#pragma once

#include <string>
#include <string_view>

#include "base/strings.h"  // UPCASE, CHAR_STRING and REMOVE_BLANKS, which the prompts' users share

namespace base {

extern int MENU_CHOICE;  // last main menu key, upper-cased; the listing menu reuses it
extern bool ASK_AGAIN;   // redraw request shared by the menu and the configuration loops

// Row-24 message with the two-tone beep, shown 60 ms per character, then row 24
// is cleared, the text colour set to 15 and waiting keys discarded.
void MESSAGE_LINE(std::string_view text);
// The caller has read one key into `answer` with the cursor at (x, y) behind its
// question; returns with answer 'Y' or 'N'.
void CHECK_YES_NO(int& answer, int x, int y);
// Keys with echo until Enter; Esc (or an extended key) gives the one-character
// string "\x1b". It reads one code at a time: an extended key ends it by its
// Esc and leaves its scan code waiting for the next read.
void READ_STRING(std::string& s);
// One key; an extended key gives its scan code with extended true. Every
// prompt reads its keys through this (or read_answer_key), so an extended
// key's scan code is never left waiting for the next prompt; READ_STRING
// alone reads one code at a time (see there).
void READ_KEY(int& c, bool& extended);
// One key for a single-key prompt: its code, or Esc (27) for an extended key,
// the code such a key begins with and which no prompt takes for an answer.
int read_answer_key();
void NUMLOCK_OFF();
void BEEP();
// The two-tone beep of the timed messages: 100 Hz, then 440 Hz, 100 ms each.
void two_tone_beep();
// A typed line with echo and the line editing keys; the line fills s (cut to
// `capacity`) or, in the second form, its first character fills c (0 if empty).
void LINE_INPUT(std::string& s, std::size_t capacity = 255);
void LINE_INPUT(int& c);
void STOP_NOTICE(bool printing, bool visible);
void PRINTER_CHECK();
void WIPE_BARS();

}  // namespace base
