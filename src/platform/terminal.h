// The terminal front end: the backend for a real terminal through ncursesw,
// and the one function that undoes every change it makes to the terminal.
// Linked only into the program, never into the tests.
#pragma once

#include "platform/backend.h"

namespace terminal {

// Takes over the terminal: alternate screen, raw keys without flow control or
// signals, colours, the signal handlers. False, with a message on stderr, when
// standard input and output are not a terminal, or when its type is unknown
// or cannot place the cursor.
bool start();

// Undoes everything start did. Idempotent, and harmless when start failed or
// the terminal has gone away. On a terminal without an alternate screen the
// cursor is left on a fresh line below the program's last screen.
void restore();

// True when the terminal's character set is UTF-8 (known once start has run).
bool utf8_terminal();

// True when the terminal has an alternate screen, so that the program's last
// screen went away with it (known once start has run).
bool alternate_screen();

// The backend to install once start has succeeded.
platform::Backend& backend();

// The SIGTERM, SIGHUP, SIGINT or SIGQUIT that asked the program to end (0 when none).
// The program unwinds from its next wait as a clean end would.
int termination_signal();

}  // namespace terminal
