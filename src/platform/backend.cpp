// Backend selection, the program end, the run-time error report, state resets.
#include "platform/backend.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace platform {
namespace {

// Used until a real backend is installed: no keys, time stands still.
struct QuietBackend final : Backend {
  std::int64_t now = 0;
  int read_code() override { end_program(1); }
  bool code_waiting() override { return false; }
  void delay(int ms) override { now += ms; }
  std::int64_t now_ms() override { return now; }
  void sound(int) override {}
  void no_sound() override {}
  void bell() override {}
};

QuietBackend quiet;
Backend* current = &quiet;

std::vector<std::pair<const char*, std::function<void()>>>& resets() {
  static std::vector<std::pair<const char*, std::function<void()>>> list;
  return list;
}

struct Hook {
  std::string name;
  std::function<void()> fn;
};
std::vector<Hook>& hooks() {
  static std::vector<Hook> list;
  return list;
}
bool hooks_running = false;

}  // namespace

void on_shutdown(const char* name, std::function<void()> fn) {
  for (auto& h : hooks()) {
    if (h.name == name) {
      h.fn = std::move(fn);
      return;
    }
  }
  hooks().push_back(Hook{name, std::move(fn)});
}

void run_shutdown_hooks() {
  if (hooks_running) return;
  hooks_running = true;
  // A copy, so a hook that registers or replaces hooks cannot disturb the walk.
  std::vector<Hook> list = hooks();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    try {
      if (it->fn) it->fn();
    } catch (...) {
      // The program is ending already; the remaining hooks still run.
    }
  }
  hooks_running = false;
}

Backend& backend() { return *current; }
void set_backend(Backend* b) { current = b ? b : &quiet; }

void end_program(int status) { throw ProgramEnd{status}; }

void runtime_error(bool io, int code, std::uint16_t where) {
  char line[64];
  std::snprintf(line, sizeof line, "%s error %02X, PC=%04X", io ? "I/O" : "Run-time", code & 0xFF,
                static_cast<unsigned>(where));
  screen::writeln("");
  screen::writeln(line);
  screen::writeln("Program aborted");
  end_program(1);
}

StateReset::StateReset(const char* name, std::function<void()> fn) {
  resets().emplace_back(name, std::move(fn));
}

void reset_all_state() {
  for (auto& r : resets()) r.second();
}

}  // namespace platform
