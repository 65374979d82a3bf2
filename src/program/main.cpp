// Program entry for the terminal build: takes over the terminal, runs the
// program, and on every way out runs the shutdown hooks, restores the terminal
// and writes the last screen again on the normal screen.
//
// Exit status: whatever END_PROGRAM gave (0 after Q, 1 after a run-time error
// report). An uncaught exception becomes the run-time error report with error
// number FF, status 1. A SIGTERM, SIGHUP, SIGINT or SIGQUIT unwinds like a normal end
// and then ends the process by that same signal (default action), so the
// parent sees what it sent: a shell reports 128 plus the signal number.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/backend.h"
#include "platform/display_map.h"
#include "platform/terminal.h"
#include "program/main_menu.h"

int main() {
  if (!terminal::start()) {
    terminal::restore();
    return 1;
  }
  platform::set_backend(&terminal::backend());

  int status = 0;
  try {
    program::PROGRAM_ENTRY();
  } catch (const platform::ProgramEnd& e) {
    status = e.status;
  } catch (...) {
    try {
      platform::RUNTIME_ERROR(false, 0xFF, 0);
    } catch (const platform::ProgramEnd& e) {
      status = e.status;
    }
  }

  platform::run_shutdown_hooks();
  terminal::restore();
  platform::set_backend(nullptr);

  int sig = terminal::termination_signal();
  // The last screen stays readable: the alternate screen went with the program.
  // After a hang-up nobody is there to read it.
  if (sig != SIGHUP) {
    std::string text = display_map::final_screen_text(terminal::utf8_terminal());
    if (!text.empty()) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    }
  }
  if (sig != 0) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return 128 + sig;
  }
  return status;
}
