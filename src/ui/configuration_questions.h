// The configuration's questions, asked on first use and on the main menu's
// R, and the status line that shows the settings.
#pragma once

namespace base {

// Loads CONFIG_FILE, or (when it cannot be opened for reading, or when
// RECONFIGURE) asks the four questions and writes it. The file is replaced
// whole or not at all: when it cannot be written, a message line says so and
// the answers hold for this run. An empty file ends the program with the
// run-time error report.
void CONFIGURE(bool RECONFIGURE);
// The configuration status line on row 25; leaves normal video set.
void SHOW_CONFIG();

}  // namespace base
