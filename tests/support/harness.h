// The headless harness: runs the program, or one screen of it, in-process with
// a scripted keyboard, a virtual clock, a tone log, a captured printer and a
// fresh working folder per test (with the machine's KEYSTEAD_DRIVE_*,
// KEYSTEAD_PRINTER* and KEYSTEAD_DATA_DIR settings removed); and compares the screen model with
// expected screens written out in the test.
//
// Keystrokes are handed to the program when it waits for a key. A stroke can
// instead be marked as already typed ahead (it is waiting as soon as the
// strokes before it have been handed over, so a keyboard flush eats it) or as
// pressed during a computation (it becomes waiting after the program has asked
// "is a key waiting?" a given number of times).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace harness {

// Thrown when the program waits for a key and the script has none left.
struct ScriptEnded {};
constexpr int kScriptEnded = -1000;
// A stroke that stands for a termination signal (a hang-up): from the wait
// that meets it on, every wait for a key, poll and timed pause ends the
// program as the terminal front end does, by a signalled ProgramEnd.
constexpr int kHangUp = -1001;

struct Tone {
  int hz;
  std::int64_t start_ms;
  std::int64_t duration_ms;
};

class HeadlessBackend final : public platform::Backend {
 public:
  enum class Mode { kNormal, kAhead, kDuring };
  struct Stroke {
    std::vector<int> codes;
    Mode mode = Mode::kNormal;
    int polls = 0;  // During: polls to let pass before it is waiting
  };

  int read_code() override;
  bool code_waiting() override;
  void delay(int ms) override;
  std::int64_t now_ms() override { return now; }
  void sound(int hz) override;
  void no_sound() override;
  void bell() override { bells.push_back(now); }

  void add(Stroke s) { pending.push_back(std::move(s)); }
  bool script_done() const { return pending.empty() && buffer.empty(); }

  std::int64_t now = 0;
  std::vector<Tone> tones;
  std::vector<std::int64_t> bells;  // times of each bell ring
  std::int64_t reads = 0;           // codes handed to the program
  bool hung_up = false;             // a kHangUp stroke was met

  // Optional observers: on_delay runs at every timed pause (with its length,
  // before the clock moves), on_poll at every "is a key waiting?" question
  // (before any key becomes waiting). Tests use them to see what a screen
  // shows during a timed message or a running computation.
  std::function<void(int ms)> on_delay;
  std::function<void()> on_poll;

 private:
  void promote(bool polling);
  void close_tone();
  std::deque<Stroke> pending;
  std::deque<int> buffer;
  int open_hz = 0;
  std::int64_t open_start = 0;
};

// An expected screen: 25 rows of 80 blanks, with texts put at (column, row).
struct Expected {
  Expected();
  Expected& put(int x, int y, std::string_view text);
  std::vector<std::string> rows;  // 25 rows of 80 characters
};

// The test fixture every headless test derives from.
class Test : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // --- the script ---
  Test& keys(std::string_view text);  // each character one stroke
  Test& key(int code);                // one code
  Test& ext(int scan);                // an extended key: 27 and its scan code
  Test& enter() { return key(13); }
  Test& esc() { return key(27); }
  Test& line(std::string_view text) { return keys(text).enter(); }
  Test& ahead(std::string_view text);  // typed ahead
  Test& ahead_ext(int scan);
  Test& during(int code, int polls = 0);  // pressed while a computation runs
  // The terminal hangs up at this wait (see kHangUp).
  Test& hang_up() { return key(kHangUp); }

  // Runs fn (by default the whole program) until it ends through end_program
  // (returns the status) or waits for a key the script does not hold (returns
  // kScriptEnded).
  int run(const std::function<void()>& fn);
  int run_program();

  // --- the screen ---
  std::string row(int y) const;                  // the row's text with trailing blanks removed
  std::vector<std::string> screen_rows() const;  // all 25, 80 characters each
  std::uint8_t attr(int x, int y) const { return screen::cell_abs(x, y).attr; }
  void expect_screen(const Expected& e) const;
  std::string dump() const;  // the screen as text, for failure messages

  // --- files in the working folder ---
  void write_file(const std::string& name, const std::string& bytes);
  std::string read_file(const std::string& name) const;
  bool file_exists(const std::string& name) const;
  // Copies the standard REAL.MSK from the build into the working folder.
  void install_standard_mask();
  // A CONFIG.DTA with these settings (drive "B:" unless given).
  void write_config(bool pause, bool plain, const std::string& company, bool color,
                    const std::string& drive = "B:");

  HeadlessBackend kb;
  std::string printed;  // everything sent to the printer
  std::string dir;      // the working folder
  std::string old_cwd;
};

}  // namespace harness
