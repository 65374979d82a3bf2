// Drawing rules of the terminal front end: colours on terminals of 16, 8 or no
// colours, the text left on the normal screen at the end, redraw pacing and
// the bell.
#include "platform/display_map.h"

#include "support/harness.h"

namespace {

using display_map::Palette;

TEST(DisplayMap, PcColoursBecomeAnsiColours) {
  const std::pair<int, int> cases[] = {
      {0, 0}, {1, 4},  {2, 2},   {3, 6},   {4, 1},  {5, 5},   {6, 3},   {7, 7},
      {8, 8}, {9, 12}, {10, 10}, {11, 14}, {12, 9}, {13, 13}, {14, 11}, {15, 15},
  };
  for (auto [pc, ansi] : cases) EXPECT_EQ(display_map::pc_to_ansi(pc), ansi) << pc;
}

TEST(DisplayMap, PaletteFollowsTheTerminal) {
  struct Case {
    bool has;
    int colors, pairs;
    bool no_color;
    Palette want;
  };
  const Case cases[] = {
      {true, 256, 65536, false, Palette::kSixteen}, {true, 16, 256, false, Palette::kSixteen},
      {true, 8, 64, false, Palette::kEight},        {true, 256, 64, false, Palette::kEight},
      {true, 256, 65536, true, Palette::kMono},     {false, 0, 0, false, Palette::kMono},
      {true, 2, 2, false, Palette::kMono},
  };
  for (const auto& c : cases)
    EXPECT_EQ(display_map::choose_palette(c.has, c.colors, c.pairs, c.no_color), c.want)
        << c.colors << "/" << c.pairs << " no_color=" << c.no_color;
}

// Every attribute byte gets a pair inside the palette whose colours are the
// attribute's own, and light grey on black is pair 0.
TEST(DisplayMap, EveryAttributeHasItsColourPair) {
  for (int a = 0; a < 256; ++a) {
    auto attr = static_cast<std::uint8_t>(a);
    int fg = a & 15, bg = (a >> 4) & 7;
    for (Palette p : {Palette::kSixteen, Palette::kEight}) {
      display_map::Style s = display_map::style_for(attr, p);
      ASSERT_GE(s.pair, 0);
      ASSERT_LT(s.pair, display_map::pair_count(p));
      EXPECT_EQ(s.blink, (a & 0x80) != 0) << a;
      if (s.pair == 0) {
        EXPECT_EQ(fg & (p == Palette::kEight ? 7 : 15), 7) << a;
        EXPECT_EQ(bg, 0) << a;
        continue;
      }
      int pf, pb;
      display_map::pair_colours(s.pair, p, pf, pb);
      EXPECT_EQ(pb, display_map::pc_to_ansi(bg)) << a;
      if (p == Palette::kSixteen) {
        EXPECT_EQ(pf, display_map::pc_to_ansi(fg)) << a;
        EXPECT_FALSE(s.bold) << a;
      } else {
        EXPECT_EQ(pf, display_map::pc_to_ansi(fg & 7)) << a;
        EXPECT_EQ(s.bold, fg >= 8) << a;
      }
    }
  }
  EXPECT_EQ(display_map::style_for(0x07, Palette::kSixteen).pair, 0);
  EXPECT_EQ(display_map::style_for(0x07, Palette::kEight).pair, 0);
}

TEST(DisplayMap, MonochromeUsesVideoAttributesOnly) {
  struct Case {
    std::uint8_t attr;
    display_map::Style want;
    const char* what;
  };
  const Case cases[] = {
      {0x07, {0, false, false, false, false}, "low video"},
      {0x0F, {0, true, false, false, false}, "bright white"},
      {0x0E, {0, true, false, false, false}, "yellow counts as bright"},
      {0x70, {0, false, false, true, false}, "black on grey: reverse"},
      {0x5F, {0, true, false, true, false}, "bright on magenta"},
      {0x8F, {0, true, true, false, false}, "blinking"},
      {0x00, {0, false, false, false, true}, "black on black: hidden"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(display_map::style_for(c.attr, Palette::kMono), c.want) << c.what;
}

TEST(DisplayMap, AsciiGlyphsWithoutUtf8) {
  const std::pair<int, char> cases[] = {
      {'A', 'A'}, {' ', ' '}, {0, ' '},   {255, ' '}, {179, '|'}, {186, '|'}, {196, '-'},
      {205, '='}, {201, '+'}, {218, '+'}, {192, '+'}, {177, '#'}, {219, '#'}, {130, '?'},
  };
  for (auto [b, c] : cases)
    EXPECT_EQ(display_map::ascii_glyph(static_cast<std::uint8_t>(b)), c) << b;
}

using FinalScreen = harness::Test;

TEST_F(FinalScreen, NonBlankRowsTrimmedAsUtf8) {
  EXPECT_EQ(display_map::final_screen_text(), "");  // a blank screen leaves nothing
  screen::goto_xy(1, 2);
  screen::writeln("");
  screen::writeln("Run-time error 02, PC=0000   ");
  screen::write("Program aborted");
  screen::put_cell_abs(5, 20, 0xC9, 0x0F);
  screen::put_cell_abs(6, 20, 0xCD, 0x0F);
  screen::put_cell_abs(7, 20, 0xFF, 0x0F);  // a non-breaking blank trails like a blank
  screen::put_cell_abs(80, 25, 'x', 0x07);
  EXPECT_EQ(display_map::final_screen_text(),
            "Run-time error 02, PC=0000\n"
            "Program aborted\n"
            "    \u2554\u2550\n" +
                std::string(79, ' ') + "x\n");
}

// A terminal whose character set is not UTF-8 gets the last screen in the
// same plain glyphs it was drawn with, not UTF-8 bytes it would show as junk.
TEST_F(FinalScreen, WithoutUtf8InPlainGlyphs) {
  screen::write("Menu ");
  screen::write_char(0xB1);  // a shade bar
  screen::write_char(0x82);  // e acute
  screen::put_cell_abs(1, 3, 0xC9, 0x0F);
  screen::put_cell_abs(2, 3, 0xCD, 0x0F);
  screen::put_cell_abs(3, 3, 0xFF, 0x0F);
  EXPECT_EQ(display_map::final_screen_text(false), "Menu #?\n+=\n");
}

TEST(DisplayMap, PollRedrawsAreThrottled) {
  display_map::RedrawThrottle t(50);
  EXPECT_TRUE(t.poll_may_draw(1000));  // the first poll draws
  EXPECT_FALSE(t.poll_may_draw(1001));
  EXPECT_FALSE(t.poll_may_draw(1049));
  EXPECT_TRUE(t.poll_may_draw(1050));
  t.drew(1200);  // a wait drew: polls wait another interval
  EXPECT_FALSE(t.poll_may_draw(1220));
  EXPECT_TRUE(t.poll_may_draw(1250));
}

TEST(DisplayMap, OneBellPerBeepNotPerTone) {
  display_map::BellGate g;
  EXPECT_TRUE(g.sound());   // a beep starts
  EXPECT_FALSE(g.sound());  // its second tone
  g.no_sound();
  EXPECT_TRUE(g.sound());  // the next beep
  g.no_sound();
  g.no_sound();
  EXPECT_TRUE(g.sound());
}

}  // namespace
