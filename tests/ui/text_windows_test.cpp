// Text windows: frames over a filled screen, fitting onto the screen, nesting,
// restoring the screen and the colours under the cursor, the message box and
// the key prompt.
#include "ui/text_windows.h"

#include <gtest/gtest.h>

#include "base/configuration.h"
#include "platform/keyboard.h"
#include "support/harness.h"

namespace {

using base::CLOSE_WINDOW;
using base::OPEN_WINDOW;
using harness::Expected;

// Box-drawing characters of code page 437, as written in the frame table.
struct Style {
  int frame;
  char h, v, tl, tr, bl, br;
};
constexpr Style kStyles[] = {
    {1, '\xC4', '\xB3', '\xDA', '\xBF', '\xC0', '\xD9'},
    {2, '\xCD', '\xBA', '\xC9', '\xBB', '\xC8', '\xBC'},
    {3, '\xCD', '\xB3', '\xD5', '\xB8', '\xD4', '\xBE'},
};

class Windows : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    base::COLOR_SCREEN = true;
  }
  void TearDown() override {
    base::COLOR_SCREEN = false;
    harness::Test::TearDown();
  }

  // Every cell '.', in light cyan on black.
  static void fill_screen() {
    for (int y = 1; y <= screen::kRows; ++y)
      for (int x = 1; x <= screen::kCols; ++x) screen::put_cell_abs(x, y, '.', 0x0B);
  }
  static Expected filled() {
    Expected e;
    for (int y = 1; y <= screen::kRows; ++y) e.put(1, y, std::string(screen::kCols, '.'));
    return e;
  }
  // The expected frame of a window on (x1, y1, x2, y2), its inside blank.
  static void put_frame(Expected& e, const Style& s, int x1, int y1, int x2, int y2) {
    int w = x2 - x1 + 1;
    e.put(x1, y1, std::string(1, s.tl) + std::string(w - 2, s.h) + s.tr);
    for (int y = y1 + 1; y < y2; ++y)
      e.put(x1, y, std::string(1, s.v) + std::string(w - 2, ' ') + s.v);
    e.put(x1, y2, std::string(1, s.bl) + std::string(w - 2, s.h) + s.br);
  }
  static void inner_bounds(int& x1, int& y1, int& x2, int& y2) {
    screen::window_bounds(x1, y1, x2, y2);
  }
};

TEST_F(Windows, EachFrameStyleOverAFilledScreen) {
  for (const Style& s : kStyles) {
    screen::reset();
    fill_screen();
    OPEN_WINDOW(10, 5, 30, 10, 14, 1, s.frame);
    Expected e = filled();
    put_frame(e, s, 10, 5, 30, 10);
    expect_screen(e);
    EXPECT_EQ(attr(10, 5), 0x1E) << "frame " << s.frame;
    EXPECT_EQ(attr(20, 7), 0x1E) << "frame " << s.frame;
    EXPECT_EQ(attr(9, 5), 0x0B) << "frame " << s.frame;
    int x1, y1, x2, y2;
    inner_bounds(x1, y1, x2, y2);
    EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{11, 6, 29, 9}));
    EXPECT_EQ(screen::abs_x(), 11);
    EXPECT_EQ(screen::abs_y(), 6);
    CLOSE_WINDOW();
    expect_screen(filled());
  }
}

TEST_F(Windows, StyleZeroClearsTheWholeRectangle) {
  fill_screen();
  OPEN_WINDOW(10, 5, 30, 10, 15, 0, base::kNoFrame);
  Expected e = filled();
  for (int y = 5; y <= 10; ++y) e.put(10, y, std::string(21, ' '));
  expect_screen(e);
  int x1, y1, x2, y2;
  inner_bounds(x1, y1, x2, y2);
  EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{10, 5, 30, 10}));
}

// A frame on the bottom rows puts its last corner at (80, 25) without scrolling.
TEST_F(Windows, BottomRightCornerNeverScrolls) {
  fill_screen();
  OPEN_WINDOW(1, 22, 80, 25, 12, 0, 2);
  Expected e = filled();
  put_frame(e, kStyles[1], 1, 22, 80, 25);
  expect_screen(e);
}

TEST_F(Windows, FitsRectanglesOntoTheScreen) {
  struct Case {
    int x1, y1, x2, y2;      // asked
    int fx1, fy1, fx2, fy2;  // drawn
  } cases[] = {
      {70, 5, 90, 10, 60, 5, 80, 10},    // moved left, keeps its width
      {10, 20, 30, 28, 10, 17, 30, 25},  // moved up
      {5, 1, 100, 10, 5, 1, 80, 10},     // wider than the room: cut at the right
      {1, 10, 80, 40, 1, 10, 80, 25},    // taller: cut at the bottom
      {1, 1, 80, 25, 1, 1, 80, 25},
  };
  for (const auto& c : cases) {
    screen::reset();
    fill_screen();
    OPEN_WINDOW(c.x1, c.y1, c.x2, c.y2, 14, 1, 1);
    Expected e = filled();
    put_frame(e, kStyles[0], c.fx1, c.fy1, c.fx2, c.fy2);
    expect_screen(e);
    CLOSE_WINDOW();
  }
}

TEST_F(Windows, NestedWindowsGiveBackEachScreenAndCursor) {
  screen::window(1, 11, 80, 23);  // an enclosing window that is not the whole screen
  screen::goto_xy(7, 3);
  screen::text_color(10);
  screen::write("form text");
  std::vector<screen::Snapshot> before;
  std::vector<std::array<int, 6>> where;
  for (int d = 1; d <= base::kMaxWindows; ++d) {
    screen::Snapshot snap;
    screen::save(snap);
    before.push_back(snap);
    int x1, y1, x2, y2;
    screen::window_bounds(x1, y1, x2, y2);
    where.push_back({x1, y1, x2, y2, screen::where_x(), screen::where_y()});
    OPEN_WINDOW(2 * d, d, 40 + 2 * d, 10 + d, d, d, d % 4);
    screen::write("depth " + std::to_string(d));
    EXPECT_EQ(base::WINDOW_STACK.depth, d);
  }
  for (int d = base::kMaxWindows; d >= 1; --d) {
    CLOSE_WINDOW();
    screen::Snapshot now;
    screen::save(now);
    EXPECT_TRUE(now == before[d - 1]) << "after closing depth " << d;
    int x1, y1, x2, y2;
    screen::window_bounds(x1, y1, x2, y2);
    EXPECT_EQ((std::array{x1, y1, x2, y2, screen::where_x(), screen::where_y()}), where[d - 1]);
    EXPECT_EQ(base::WINDOW_STACK.depth, d - 1);
    EXPECT_EQ(base::WINDOW_STACK.saved[d], nullptr);
  }
}

TEST_F(Windows, SixthNestedWindowStopsTheProgram) {
  int status = run([] {
    for (int d = 1; d <= base::kMaxWindows; ++d) OPEN_WINDOW(10, 5, 50, 15, 14, 1, 1);
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(kb.bells.empty());
  status = run([] { OPEN_WINDOW(10, 5, 50, 15, 14, 1, 1); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(kb.bells.size(), 1u);
  // Written where the fifth window's cursor stood, at its inner (1, 1).
  EXPECT_EQ(screen::row_text(6).substr(10, 25), " Windows nested too deep ");
}

TEST_F(Windows, CloseTakesTheColoursUnderTheCursor) {
  struct Case {
    std::uint8_t under;  // attribute of the cell under the cursor
    std::uint8_t after;  // text attribute after the close
  } cases[] = {
      {0x0A, 0x0A},  // light green on black: the listing form's values
      {0x1E, 0x1E},  // yellow on blue
      {0xCA, 0x4A},  // blink dropped, background taken modulo 8
  };
  for (const auto& c : cases) {
    screen::reset();
    screen::put_cell_abs(12, 3, 'x', c.under);
    screen::goto_xy(12, 3);
    screen::text_color(14);  // the colour set before the window opened
    screen::text_background(0);
    OPEN_WINDOW(1, 4, 80, 20, 14, 9, 2);
    CLOSE_WINDOW();
    EXPECT_EQ(screen::text_attr(), c.after) << int(c.under);
    EXPECT_EQ(screen::abs_x(), 12);
    EXPECT_EQ(screen::abs_y(), 3);
  }
}

TEST_F(Windows, MonochromeFramesInLightGreyOnBlack) {
  screen::set_monochrome(true);
  OPEN_WINDOW(1, 4, 80, 20, 14, 9, 2);
  EXPECT_EQ(attr(1, 4), 0x07);
  EXPECT_EQ(attr(40, 10), 0x07);
  EXPECT_EQ(screen::text_attr(), 0x07);
}

TEST_F(Windows, CloseWithNothingOpenDoesNothing) {
  fill_screen();
  CLOSE_WINDOW();
  expect_screen(filled());
  EXPECT_EQ(base::WINDOW_STACK.depth, 0);
}

// Forwards to the scripted keyboard and keeps the screen as it stood during
// the longest wait, so a timed message can be looked at while it shows.
struct WatchingBackend final : platform::Backend {
  explicit WatchingBackend(harness::HeadlessBackend& kb) : kb(kb) {}
  int read_code() override { return kb.read_code(); }
  bool code_waiting() override { return kb.code_waiting(); }
  void delay(int ms) override {
    if (ms > longest) {
      longest = ms;
      for (int y = 1; y <= screen::kRows; ++y) seen[y - 1] = screen::row_text(y);
      seen_attr = screen::cell_abs(2, 23).attr;
    }
    kb.delay(ms);
  }
  std::int64_t now_ms() override { return kb.now_ms(); }
  void sound(int hz) override { kb.sound(hz); }
  void no_sound() override { kb.no_sound(); }
  void bell() override { kb.bell(); }
  harness::HeadlessBackend& kb;
  int longest = 0;
  std::array<std::string, screen::kRows> seen;
  std::uint8_t seen_attr = 0;
};

TEST_F(Windows, MessageBoxShowsForSeventyMillisecondsPerCharacter) {
  WatchingBackend watch(kb);
  platform::set_backend(&watch);
  fill_screen();
  ahead("xyz");
  const std::string message = "Invalid price range!";  // 20 characters
  base::MESSAGE_BOX(message);
  platform::set_backend(&kb);

  EXPECT_EQ(kb.now, 100 + 100 + 1400);
  EXPECT_EQ(watch.longest, 1400);
  ASSERT_EQ(kb.tones.size(), 2u);
  EXPECT_EQ(kb.tones[0].hz, 100);
  EXPECT_EQ(kb.tones[0].duration_ms, 100);
  EXPECT_EQ(kb.tones[1].hz, 440);
  EXPECT_EQ(kb.tones[1].duration_ms, 100);

  Expected during = filled();
  put_frame(during, kStyles[1], 1, 22, 80, 25);
  during.put(2, 23, message);
  for (int y = 1; y <= screen::kRows; ++y)
    EXPECT_EQ(watch.seen[y - 1], during.rows[y - 1]) << "row " << y;
  EXPECT_EQ(watch.seen_attr, 0x0C);  // light red on a colour screen

  expect_screen(filled());  // the screen comes back
  EXPECT_FALSE(keyboard::key_pressed()) << "keys typed ahead are discarded";
  EXPECT_EQ(base::WINDOW_STACK.depth, 0);
}

TEST_F(Windows, MessageBoxInWhiteWithoutColour) {
  base::COLOR_SCREEN = false;
  WatchingBackend watch(kb);
  platform::set_backend(&watch);
  base::MESSAGE_BOX("Data files do not exist ");
  platform::set_backend(&kb);
  EXPECT_EQ(watch.longest, 24 * 70);
  EXPECT_EQ(watch.seen_attr, 0x0F);
}

class KeyPrompt : public Windows {
 protected:
  int answer = 0;
  int messages() const {  // each message box starts with a 100 Hz tone
    int n = 0;
    for (const auto& t : kb.tones) n += t.hz == 100;
    return n;
  }
};

TEST_F(KeyPrompt, AcceptsOnlyTheGivenKeys) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> strokes;  // each an ordinary code or an extended pair
    std::initializer_list<int> extended;
    int answer;
    int messages;
  } cases[] = {
      {"lower-case y", {{'y'}}, {0}, 'Y', 0},
      {"N", {{'N'}}, {0}, 'N', 0},
      {"F1 at a Y/N prompt", {{27, 59}, {'n'}}, {0}, 'N', 1},
      {"other letters", {{'x'}, {'1'}, {'y'}}, {0}, 'Y', 2},
      {"lone Esc", {{27}, {'Y'}}, {0}, 'Y', 1},
      {"F1 accepted", {{27, 59}}, {59}, 59, 0},
      {"a typed ; is not F1", {{';'}, {27, 59}}, {59}, 59, 1},
      {"Ctrl-Home accepted", {{27, 119}}, {119}, 119, 0},
  };
  for (const auto& c : cases) {
    kb.tones.clear();
    for (const auto& s : c.strokes) {
      if (s.size() == 2)
        ext(s[1]);
      else
        key(s[0]);
    }
    answer = 0;
    auto ext_set = c.extended;
    int status =
        run([&] { base::KEY_PROMPT("Create new data files? (Y/N) ", "YN", ext_set, answer); });
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(messages(), c.messages) << c.what;
    EXPECT_TRUE(kb.script_done()) << c.what;
  }
}

TEST_F(KeyPrompt, ShowsThePromptAndClearsItAfterwards) {
  fill_screen();
  EXPECT_EQ(
      run([&] { base::KEY_PROMPT("Enter `T` to try again or `Q` to quit", "TQ", {0}, answer); }),
      harness::kScriptEnded);
  Expected e = filled();
  e.put(1, 24, std::string(80, ' '));
  e.put(1, 24, "Enter `T` to try again or `Q` to quit ");
  expect_screen(e);
  EXPECT_EQ(attr(1, 24), 0x0F);
  EXPECT_EQ(screen::abs_x(), 39);  // the cursor waits after the prompt and its blank
  EXPECT_EQ(screen::abs_y(), 24);

  key('q');
  EXPECT_EQ(
      run([&] { base::KEY_PROMPT("Enter `T` to try again or `Q` to quit", "TQ", {0}, answer); }),
      0);
  EXPECT_EQ(answer, 'Q');
  e.put(1, 24, std::string(80, ' '));
  expect_screen(e);
  EXPECT_EQ(screen::text_attr(), 0x0E);  // normal video
}

}  // namespace
