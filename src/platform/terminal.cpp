// The ncursesw front end: draws the screen model, turns terminal keys into PC
// keyboard codes, sleeps, rings the bell, watches the window size and the
// signals, and restores the terminal on every way out.
//
// Signals never touch curses. SIGTERM, SIGHUP, SIGINT and SIGQUIT record the signal and
// write a byte to a self-pipe; SIGWINCH writes one too. The waits poll that
// pipe together with the keyboard, and the next wait or keyboard poll ends the
// program by end_program, so the shutdown hooks run and the terminal is
// restored exactly as after a normal end. Crash signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) restore the terminal with async-signal-safe calls
// only (a prepared byte string and tcsetattr), write the last screen, and die
// by the same signal.
#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/display_map.h"
#include "platform/input_decoder.h"
#include "platform/key_map.h"
#include "platform/screen.h"
#include "platform/terminal_curses.h"

namespace terminal {
namespace {

constexpr int kEscDelayMs = 25;
constexpr int kPollRedrawMs = 50;

volatile std::sig_atomic_t term_signal = 0;
volatile std::sig_atomic_t resize_pending = 0;
volatile std::sig_atomic_t crash_armed = 0;
int wake_pipe[2] = {-1, -1};

bool utf8 = true;
// Whether the terminal has an alternate screen (smcup); without one (vt100)
// the program's last screen stays where the shell goes on.
bool alternate = true;
// Whether curses was started, so that restore knows there is a screen to
// leave.
bool curses_started = false;
termios saved_termios{};
bool have_saved_termios = false;
// Bytes that leave the alternate screen and reset the video attributes and the
// cursor, for the crash handler, which may not call curses.
char crash_reset[256];
std::size_t crash_reset_len = 0;

display_map::Palette palette = display_map::Palette::kMono;
std::map<int, key_map::Key> curses_keys;  // curses key code -> key

void on_wake_signal(int sig) {
  int saved = errno;
  if (sig == SIGWINCH)
    resize_pending = 1;
  else
    term_signal = sig;
  if (wake_pipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = ::write(wake_pipe[1], &b, 1);
    (void)ignored;
  }
  errno = saved;
}

void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// The last screen, written with no allocation (for the crash handler).
void write_final_screen_raw() {
  char line[screen::kCols * 3 + 1];
  for (int y = 1; y <= screen::kRows; ++y) {
    int last = 0;
    for (int x = 1; x <= screen::kCols; ++x) {
      char32_t cp = cp437::to_unicode(screen::cell_abs(x, y).ch);
      if (cp != U' ' && cp != 0xA0) last = x;
    }
    if (last == 0) continue;
    std::size_t n = 0;
    for (int x = 1; x <= last; ++x) {
      std::uint8_t byte = screen::cell_abs(x, y).ch;
      char32_t cp =
          utf8 ? cp437::to_unicode(byte) : static_cast<char32_t>(display_map::ascii_glyph(byte));
      if (cp < 0x80) {
        line[n++] = static_cast<char>(cp);
      } else if (cp < 0x800) {
        line[n++] = static_cast<char>(0xC0 | (cp >> 6));
        line[n++] = static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        line[n++] = static_cast<char>(0xE0 | (cp >> 12));
        line[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        line[n++] = static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
    line[n++] = '\n';
    write_all(STDOUT_FILENO, line, n);
  }
}

void on_crash_signal(int sig) {
  if (crash_armed) {
    crash_armed = 0;
    write_all(STDOUT_FILENO, crash_reset, crash_reset_len);
    if (have_saved_termios) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    write_final_screen_raw();
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install(int sig, void (*fn)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, nullptr);
}

// Appends a terminfo string without its padding marks ("$<5>").
void add_cap(const char* name) {
  std::string cap = curses_io::capability(name);
  for (const char* p = cap.c_str(); *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* q = std::strchr(p, '>');
      if (q) {
        p = q;
        continue;
      }
    }
    if (crash_reset_len + 1 < sizeof crash_reset) crash_reset[crash_reset_len++] = *p;
  }
}

// Binds every key of the table to the curses key code the terminal's
// description gives it, defining the modified keys the description lacks.
void learn_keys() {
  for (const auto& e : key_map::table()) {
    std::string seq = curses_io::capability(e.capability);
    if (seq.empty() && e.fallback != nullptr) seq = e.fallback;
    if (seq.empty()) continue;
    int code = curses_io::bound_code(seq);
    if (code <= 0) code = curses_io::bind_new_code(seq);
    if (code > 0) curses_keys.emplace(code, e.key);
  }
  for (const auto& [code, key] : curses_io::standard_codes()) curses_keys.emplace(code, key);
}

bool window_too_small() {
  return curses_io::rows() < screen::kRows || curses_io::cols() < screen::kCols;
}

void set_colours() {
  const char* nc = std::getenv("NO_COLOR");
  bool no_color = nc != nullptr && *nc != '\0';
  bool has = curses_io::has_colours();
  if (has && !no_color) curses_io::start_colours();
  palette = display_map::choose_palette(has, has ? curses_io::colour_count() : 0,
                                        has ? curses_io::pair_limit() : 0, no_color);
  if (palette == display_map::Palette::kMono) {
    screen::set_monochrome(true);
    return;
  }
  curses_io::default_colours(7, 0);  // pair 0: light grey on black
  for (int p = 1; p < display_map::pair_count(palette); ++p) {
    int fg, bg;
    display_map::pair_colours(p, palette, fg, bg);
    curses_io::set_pair(p, fg, bg);
  }
}

class TerminalBackend final : public platform::Backend {
 public:
  int read_code() override {
    for (;;) {
      check_end();
      if (!queue_.empty()) {
        int c = queue_.front();
        queue_.pop_front();
        return c;
      }
      draw();
      wait_for_input(-1);
      pump();
    }
  }

  bool code_waiting() override {
    check_end();
    if (queue_.empty()) pump();
    if (throttle_.poll_may_draw(now_ms())) draw();
    check_end();
    return !queue_.empty();
  }

  void delay(int ms) override {
    std::int64_t until = now_ms() + ms;
    for (;;) {
      check_end();
      std::int64_t left = until - now_ms();
      if (left <= 0) return;
      pollfd p{wake_pipe[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) > 0) drain_wake_pipe();
      if (resize_pending) draw();
    }
  }

  std::int64_t now_ms() override {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  void sound(int) override {
    if (bell_.sound()) ring();
  }
  void no_sound() override { bell_.no_sound(); }
  void bell() override { ring(); }

  void present() override { draw(); }

  // Typed text is decoded by the locale's character set from here on.
  void set_codeset(const std::string& codeset) {
    decoder_ = std::make_unique<input_decoder::Decoder>(codeset);
  }

 private:
  void ring() {
    if (curses_io::is_open()) curses_io::ring();
  }

  // A termination signal ends the program from whatever wait noticed it, and
  // from every wait after that.
  void check_end() {
    if (term_signal != 0) throw platform::ProgramEnd{1, true};
  }

  void drain_wake_pipe() {
    char buf[64];
    while (::read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
  }

  void wait_for_input(int timeout_ms) {
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int n = ::poll(p, 2, timeout_ms);
    if (n <= 0) return;
    if (p[1].revents) drain_wake_pipe();
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))
      term_signal = SIGHUP;  // the terminal is gone
  }

  // Moves every key the terminal has sent into the queue. Keys typed while the
  // window is too small are dropped: the user cannot see what they answer.
  // Characters are gathered until a key or the end of what is waiting, so a
  // sequence the terminal description lacks is decoded whole.
  void pump() {
    if (!curses_io::is_open()) return;
    std::string bytes;
    auto take_chars = [&] {
      std::u32string chars;
      if (!decoder_) set_codeset("UTF-8");
      decoder_->feed(bytes, chars);
      bytes.clear();
      int refused = 0;
      for (int c : key_map::codes_for_chars(chars, &refused)) queue_.push_back(c);
      // A character the PC set lacks is refused as a wrong key is: a bell,
      // and nothing of it reaches the program.
      for (int k = 0; k < refused; ++k) ring();
    };
    for (;;) {
      std::uint32_t v = 0;
      curses_io::Input in = curses_io::read(v);
      if (in == curses_io::Input::kNone) {
        take_chars();
        // Nothing more to read; a terminal that has hung up says so here.
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
          term_signal = SIGHUP;
        return;
      }
      if (in == curses_io::Input::kResize) {
        resize_pending = 1;
        continue;
      }
      if (window_too_small()) continue;
      if (in == curses_io::Input::kKey) {
        take_chars();
        auto it = curses_keys.find(static_cast<int>(v));
        if (it == curses_keys.end()) continue;
        for (int c : key_map::codes_for_key(it->second)) queue_.push_back(c);
      } else {
        bytes.push_back(static_cast<char>(v));
      }
    }
  }

  void apply_resize() {
    resize_pending = 0;
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      curses_io::resize(ws.ws_row, ws.ws_col);
    drawn_generation_ = ~0ull;
  }

  void draw_notice() {
    curses_io::clear_all();
    const char* lines[] = {"Keystead needs a window of at least", "80 columns by 25 rows.",
                           "Please make this window larger."};
    int y = 0;
    for (const char* l : lines) {
      if (y >= curses_io::rows()) break;
      curses_io::put_text(y++, 0, l);
    }
    char size[40];
    std::snprintf(size, sizeof size, "(now %d by %d)", curses_io::cols(), curses_io::rows());
    if (y < curses_io::rows()) curses_io::put_text(y, 0, size);
    curses_io::show();
    drawn_generation_ = ~0ull;
    notice_shown_ = true;
  }

  void draw() {
    if (!curses_io::is_open()) return;
    if (resize_pending) apply_resize();
    if (window_too_small()) {
      draw_notice();
      return;
    }
    std::uint64_t gen = screen::generation();
    int cx = screen::abs_x(), cy = screen::abs_y();
    if (!notice_shown_ && gen == drawn_generation_ && cx == drawn_x_ && cy == drawn_y_) return;
    if (notice_shown_) {
      curses_io::clear_all();
      notice_shown_ = false;
    }
    for (int y = 1; y <= screen::kRows; ++y) {
      for (int x = 1; x <= screen::kCols; ++x) {
        screen::Cell c = screen::cell_abs(x, y);
        display_map::Style st = display_map::style_for(c.attr, palette);
        char32_t ch = U' ';
        if (!st.hidden)
          ch = utf8 ? cp437::to_unicode(c.ch)
                    : static_cast<char32_t>(display_map::ascii_glyph(c.ch));
        curses_io::put_cell(y - 1, x - 1, ch, st.bold, st.blink, st.reverse, st.pair);
      }
    }
    curses_io::place_cursor(cy - 1, cx - 1);
    curses_io::show();
    drawn_generation_ = gen;
    drawn_x_ = cx;
    drawn_y_ = cy;
    throttle_.drew(now_ms());
  }

  std::deque<int> queue_;
  std::unique_ptr<input_decoder::Decoder> decoder_;
  display_map::RedrawThrottle throttle_{kPollRedrawMs};
  display_map::BellGate bell_;
  std::uint64_t drawn_generation_ = ~0ull;
  int drawn_x_ = 0, drawn_y_ = 0;
  bool notice_shown_ = false;
};

TerminalBackend the_backend;

}  // namespace

bool start() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fputs("keystead: this program needs a terminal\n", stderr);
    return false;
  }
  // Only the character set comes from the environment: numbers are read and
  // written the same way in every locale.
  std::setlocale(LC_CTYPE, "");
  const char* cs = nl_langinfo(CODESET);
  utf8 = cs != nullptr && std::strcmp(cs, "UTF-8") == 0;
  the_backend.set_codeset(cs != nullptr ? cs : "ASCII");

  if (::tcgetattr(STDIN_FILENO, &saved_termios) == 0) have_saved_termios = true;
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("keystead: pipe");
    return false;
  }
  // Our own SIGWINCH handler goes in first, so curses leaves the signal alone.
  install(SIGWINCH, on_wake_signal, SA_RESTART);
  install(SIGTERM, on_wake_signal, SA_RESTART);
  install(SIGHUP, on_wake_signal, SA_RESTART);
  install(SIGINT, on_wake_signal, SA_RESTART);
  install(SIGQUIT, on_wake_signal, SA_RESTART);

  if (!curses_io::open(kEscDelayMs)) {
    std::fputs("keystead: this terminal type is not known (check TERM)\n", stderr);
    return false;
  }
  // A terminal that cannot place the cursor (TERM=dumb) would show nothing at
  // all while the program waits for keys.
  if (curses_io::capability("cup").empty()) {
    curses_io::close();
    std::fputs("keystead: this terminal cannot place the cursor (check TERM)\n", stderr);
    return false;
  }
  curses_started = true;
  alternate = !curses_io::capability("smcup").empty();
  set_colours();
  learn_keys();

  crash_reset_len = 0;
  add_cap("rmcup");
  add_cap("sgr0");
  add_cap("cnorm");
  add_cap("rmkx");
  crash_armed = 1;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    install(sig, on_crash_signal, SA_RESETHAND | SA_NODEFER);

  return true;
}

void restore() {
  crash_armed = 0;
  // endwin leaves the alternate screen, resets video and cursor, and puts
  // the tty modes back; the saved modes are set again in case it could not.
  curses_io::close();
  if (have_saved_termios) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
  // Without an alternate screen the cursor is left at the start of the last
  // screen's bottom row: a line end puts it on a fresh line below, so that the
  // shell's prompt overwrites nothing.
  if (curses_started && !alternate) std::fputs("\r\n", stdout);
  curses_started = false;
  std::fflush(stdout);
}

platform::Backend& backend() { return the_backend; }

int termination_signal() { return term_signal; }

bool utf8_terminal() { return utf8; }

bool alternate_screen() { return alternate; }

}  // namespace terminal
