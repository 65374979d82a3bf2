// The headless harness (see harness.h).
#include "support/harness.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/printer.h"
#include "program/failure_report.h"
#include "program/main_menu.h"

namespace harness {

// ---------------------------------------------------------------- keyboard

void HeadlessBackend::promote(bool polling) {
  // Only the front stroke is ever judged, so one that is not yet due holds back all behind it,
  // typed-ahead ones included. That keeps the script in order.
  while (!pending.empty()) {
    Stroke& s = pending.front();
    if (s.mode == Mode::kAhead) {
      // waiting now
    } else if (s.mode == Mode::kDuring && polling) {
      // With polls = 2, the first two polls count down to 0 and return, and the third moves the
      // stroke to the buffer. The loop then goes on to the next stroke, whose own count starts in
      // that same poll.
      if (s.polls > 0) {
        --s.polls;
        return;
      }
    } else {
      // A normal stroke, or a kDuring one when nobody is polling, stays here until read_code takes
      // it.
      return;
    }
    for (int c : s.codes) buffer.push_back(c);
    pending.pop_front();
  }
}

namespace {
// Test::run catches this, runs the shutdown hooks and returns the status 1.
[[noreturn]] void end_by_signal() { throw platform::ProgramEnd{1, true}; }
}  // namespace

int HeadlessBackend::read_code() {
  if (hung_up) end_by_signal();
  promote(false);
  if (buffer.empty()) {
    // Nothing is waiting, so the program would block here: the next stroke is handed over whatever
    // its mode, even a kDuring one with polls left.
    if (pending.empty()) throw ScriptEnded{};
    // All codes of a stroke go in together, so after the 27 of an extended key a poll finds its
    // scan code waiting.
    for (int c : pending.front().codes) buffer.push_back(c);
    pending.pop_front();
  }
  int c = buffer.front();
  buffer.pop_front();
  if (c == kHangUp) {
    // The flag is set before the throw, so the next wait, poll or pause ends the program again
    // even if this exception was caught on the way. The stroke is not counted in reads.
    hung_up = true;
    end_by_signal();
  }
  ++reads;
  return c;
}

bool HeadlessBackend::code_waiting() {
  if (hung_up) end_by_signal();
  if (on_poll) on_poll();
  promote(true);
  // Only the front counts: codes buffered before the hang-up are still read first.
  if (!buffer.empty() && buffer.front() == kHangUp) {
    buffer.pop_front();
    hung_up = true;
    end_by_signal();
  }
  return !buffer.empty();
}

void HeadlessBackend::delay(int ms) {
  if (hung_up) end_by_signal();
  if (on_delay) on_delay(ms);
  // No real time passes. A pause of zero or less reaches the observer but leaves the clock alone.
  if (ms > 0) now += ms;
}

void HeadlessBackend::close_tone() {
  // A tone is logged when it ends, with its length on the virtual clock: sound(440) at 100,
  // delay(50) and no_sound() give {440, 100, 50}. An open_hz of 0 means silence, so a repeated
  // no_sound logs nothing.
  if (open_hz != 0) tones.push_back(Tone{open_hz, open_start, now - open_start});
  open_hz = 0;
}

void HeadlessBackend::sound(int hz) {
  // A new tone ends the one before it, so tones in the log never overlap.
  close_tone();
  open_hz = hz;
  open_start = now;
}

void HeadlessBackend::no_sound() { close_tone(); }

// ---------------------------------------------------------------- screens

Expected::Expected() : rows(screen::kRows, std::string(screen::kCols, ' ')) {}

Expected& Expected::put(int x, int y, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    int col = x + static_cast<int>(i);
    // Columns and rows count from 1, and what falls outside the screen is dropped: "ABC" put at
    // column 79 keeps only A and B.
    if (col >= 1 && col <= screen::kCols && y >= 1 && y <= screen::kRows)
      rows[y - 1][col - 1] = text[i];
  }
  return *this;
}

std::string Test::row(int y) const {
  std::string r = screen::row_text(y);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

std::vector<std::string> Test::screen_rows() const {
  std::vector<std::string> rows;
  for (int y = 1; y <= screen::kRows; ++y) rows.push_back(screen::row_text(y));
  return rows;
}

std::string Test::dump() const {
  std::ostringstream out;
  for (int y = 1; y <= screen::kRows; ++y) {
    char num[8];
    std::snprintf(num, sizeof num, "%2d|", y);
    out << num << screen::row_text(y) << "|\n";
  }
  return out.str();
}

void Test::expect_screen(const Expected& e) const {
  auto got = screen_rows();
  std::ostringstream diff;
  bool same = true;
  for (int y = 0; y < screen::kRows; ++y) {
    // Only the text is compared, padding blanks included; colours need attr().
    if (got[y] != e.rows[y]) {
      same = false;
      diff << "row " << (y + 1) << "\n  expected |" << e.rows[y] << "|\n  actual   |" << got[y]
           << "|\n";
    }
  }
  EXPECT_TRUE(same) << diff.str() << "whole screen:\n" << dump();
}

// ---------------------------------------------------------------- fixture

void Test::SetUp() {
  char cwd[4096];
  // TearDown goes back to this folder, or to the root if it cannot be told.
  old_cwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
  std::string templ = (std::filesystem::temp_directory_path() / "keystead-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a zero
  // byte.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  dir = buf.data();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The settings of the machine the tests run on stay out of them: a drive
  // mapped to a real office folder would receive the tests' listing files.
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    unsetenv((std::string("KEYSTEAD_DRIVE_") + letter).c_str());
  for (const char* name :
       {"KEYSTEAD_PRINTER", "KEYSTEAD_PRINTER_CHARSET", "KEYSTEAD_DATA_DIR", "KEYSTEAD_BOOK"})
    unsetenv(name);
  platform::reset_all_state();
  platform::set_backend(&kb);
  printer::set_capture(&printed);
}

void Test::TearDown() {
  // The capture and the backend point into this fixture, so both are detached before it is
  // destroyed.
  printer::set_capture(nullptr);
  platform::set_backend(nullptr);
  platform::reset_all_state();
  // The process must leave the folder before it is removed; otherwise the next test would start in
  // one that is gone.
  if (chdir(old_cwd.c_str()) != 0) std::abort();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

Test& Test::keys(std::string_view text) {
  // The cast keeps bytes above 127 positive: 0x81 becomes code 129, not -127.
  for (char c : text) kb.add({{static_cast<unsigned char>(c)}});
  return *this;
}

Test& Test::key(int code) {
  kb.add({{code}});
  return *this;
}

Test& Test::ext(int scan) {
  kb.add({{27, scan}});
  return *this;
}

Test& Test::ahead(std::string_view text) {
  for (char c : text) kb.add({{static_cast<unsigned char>(c)}, HeadlessBackend::Mode::kAhead});
  return *this;
}

Test& Test::ahead_ext(int scan) {
  kb.add({{27, scan}, HeadlessBackend::Mode::kAhead});
  return *this;
}

Test& Test::during(int code, int polls) {
  kb.add({{code}, HeadlessBackend::Mode::kDuring, polls});
  return *this;
}

int Test::run(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const base::Failure& f) {
    program::show_failure(f);  // as the program's main does
    platform::run_shutdown_hooks();
    return f.status;
  } catch (const platform::ProgramEnd& e) {
    platform::run_shutdown_hooks();  // as the program's main does
    return e.status;
  } catch (const ScriptEnded&) {
    // The shutdown hooks do not run here: the program was still waiting for a key, and the test
    // looks at the screen as it stood.
    return kScriptEnded;
  }
  return 0;
}

int Test::run_program() {
  return run([] { program::program_entry(); });
}

void Test::write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Test::read_file(const std::string& name) const {
  // A missing file reads as empty; file_exists tells the two apart.
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Test::file_exists(const std::string& name) const { return std::filesystem::exists(name); }

void Test::install_standard_mask() {
  std::string from = std::string(KEYSTEAD_BINARY_DIR) + "/REAL.MSK";
  std::filesystem::copy_file(from, "REAL.MSK", std::filesystem::copy_options::overwrite_existing);
}

void Test::write_config(bool pause, bool plain, const std::string& company, bool color,
                        const std::string& drive) {
  // The record is 262 bytes: two flags, the company's length at 2 and its text from 3, the colour
  // flag at 258, the drive's length at 259 and its text from 260. "ACME" puts 4 at byte 2 and
  // fills bytes 3 to 6. The size holds only for a company of up to 255 characters and a drive of
  // up to 2.
  std::string rec(262, '\0');
  rec[0] = pause ? 1 : 0;
  rec[1] = plain ? 1 : 0;
  rec[2] = static_cast<char>(company.size());
  rec.replace(3, company.size(), company);
  rec[258] = color ? 1 : 0;
  rec[259] = static_cast<char>(drive.size());
  rec.replace(260, drive.size(), drive);
  write_file("CONFIG.DTA", rec);
}

}  // namespace harness
