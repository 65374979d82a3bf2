// The screen model: windows, wrapping and scrolling, colours, control bytes.
#include "platform/screen.h"

#include "support/harness.h"

namespace {

using Screen = harness::Test;

// Window positions count from 1, so column 2 in a window starting at column 10 is 10 + 2 - 1 = 11
// on the screen, and row 2 is 5 + 2 - 1 = 6.
TEST_F(Screen, WindowRelativeCursorAndIgnoredMoves) {
  screen::window(10, 5, 20, 8);
  screen::goto_xy(2, 2);
  EXPECT_EQ(screen::abs_x(), 11);
  EXPECT_EQ(screen::abs_y(), 6);
  // Columns 10 to 20 make 11, so 12 is the first one outside.
  screen::goto_xy(12, 1);  // outside the window: ignored
  EXPECT_EQ(screen::where_x(), 2);
  EXPECT_EQ(screen::where_y(), 2);
}

TEST_F(Screen, WritingWrapsAndScrollsOnlyTheWindow) {
  screen::goto_xy(1, 1);
  screen::write("top");
  screen::window(1, 10, 5, 11);
  // The text fills abcde, then fghij; klm needs a third row, so abcde scrolls away while row 1
  // stays.
  screen::write("abcdefghijklm");  // 13 characters in a 5 x 2 window
  EXPECT_EQ(row(1), "top");
  EXPECT_EQ(row(10), "fghij");
  EXPECT_EQ(row(11), "klm");
}

TEST_F(Screen, ControlBytes) {
  screen::goto_xy(5, 3);
  // The backspace only moves the cursor, and X then overwrites the b.
  screen::write("ab\bX\r\nY");
  EXPECT_EQ(row(3), "    aX");
  EXPECT_EQ(row(4), "Y");
  screen::write_char(7);
  EXPECT_EQ(kb.bells.size(), 1u);
}

TEST_F(Screen, ColoursAndVideo) {
  screen::text_color(12);
  screen::text_background(13);  // modulo 8: 5
  screen::write("x");
  EXPECT_EQ(attr(1, 1), 0x5C);
  screen::text_color(10 + screen::kBlink);
  // Blink is the top bit: 0x80 + background 0x50 + colour 0x0A = 0xDA.
  screen::write("y");
  EXPECT_EQ(attr(2, 1), 0xDA);
  screen::low_video();
  EXPECT_EQ(screen::text_attr(), 0x07);
  screen::normal_video();
  EXPECT_EQ(screen::text_attr(), 0x0E);
  screen::set_monochrome(true);
  screen::normal_video();
  EXPECT_EQ(screen::text_attr(), 0x0F);
}

TEST_F(Screen, ClearsUseTheCurrentBackground) {
  screen::text_background(1);
  screen::window(1, 2, 80, 3);
  screen::clr_scr();
  EXPECT_EQ(attr(80, 3), 0x1E);
  EXPECT_EQ(attr(1, 1), 0x07);
}

TEST_F(Screen, SaveAndRestoreEveryCell) {
  screen::write("keep");
  screen::Snapshot snap;
  screen::save(snap);
  screen::clr_scr();
  screen::restore(snap);
  EXPECT_EQ(row(1), "keep");
}

}  // namespace
