// The seam between the program and the machine it runs on. The program talks
// to the keyboard, clock, speaker and screen refresh only through the backend
// installed here: the terminal front end installs a real one, the headless test
// harness a scripted one. This file also owns the way the program ends
// (end_program), the shutdown hooks that run on every clean way out, and the
// registry of per-subsystem state resets for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// One implementation per kind of run. Codes are the PC keyboard codes: an
// extended key arrives as 27 followed by its scan code, both waiting at once.
struct Backend {
  virtual ~Backend() = default;
  // Blocks until a code is available and returns it (0..255).
  virtual int read_code() = 0;
  // True when a code can be read without waiting.
  virtual bool code_waiting() = 0;
  // Waits the given number of milliseconds (virtual in tests).
  virtual void delay(int ms) = 0;
  // Milliseconds since an arbitrary start (virtual in tests).
  virtual std::int64_t now_ms() = 0;
  // Speaker: a tone at hz until no_sound; bell is one ring of the bell character.
  virtual void sound(int hz) = 0;
  virtual void no_sound() = 0;
  virtual void bell() = 0;
  // Called before every wait (for a key or a pause) so a real terminal can draw
  // the screen model. Headless runs need nothing here.
  virtual void present() {}
};

// The backend in force; never null (a quiet headless default until one is set).
Backend& backend();
void set_backend(Backend* b);

// Thrown by end_program and caught in main (or by the test harness).
// `signalled`: the end was asked for by a termination signal (a hang-up,
// SIGTERM) rather than by the program, so work that must not be cut (a report
// being printed) may be finished first, as long as it waits for nothing.
struct ProgramEnd {
  int status;
  bool signalled = false;
};

// Ends the program with the given exit status by unwinding to main, which
// restores the terminal. Never returns.
[[noreturn]] void end_program(int status);

// The run-time error report for failures no other routine handles: after a line
// end "I/O" (io true) or "Run-time", " error ", the code in two hex digits,
// ", PC=", `where` in four hex digits, a line end and "Program aborted".
// Ends the program with status 1.
[[noreturn]] void runtime_error(bool io, int code, std::uint16_t where);

// Shutdown hooks: work that must happen however the program ends, short of a
// crash (for example "close the listing data files"). The terminal front end
// runs them after the program has unwound through end_program, after an
// uncaught exception, and on SIGTERM or SIGHUP before the terminal is restored.
// A hook must be harmless when there is nothing to do (files already closed),
// because a normal end may already have done the work. Registering a hook under
// a name that is already registered replaces the earlier one.
void on_shutdown(const char* name, std::function<void()> fn);
// Runs every hook once, the most recently registered first. A hook that throws
// (even ProgramEnd) does not stop the others. Calls made while the hooks are
// running (a hook ending the program again) return at once.
void run_shutdown_hooks();
// Registers a hook at static initialisation, in the style of StateReset.
struct ShutdownHook {
  ShutdownHook(const char* name, std::function<void()> fn) { on_shutdown(name, std::move(fn)); }
};

// Every subsystem that keeps global state registers a function that puts it
// back as it is at program start; the harness calls them before each test.
struct StateReset {
  StateReset(const char* name, std::function<void()> fn);
};
void reset_all_state();

}  // namespace platform
