// Start-up and the main menu: the notice, the order of the start-up steps, the
// menu screen with its status line, wrong and typed-ahead keys, R and Q.
#include "program/main_menu.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "qualification/qualification.h"
#include "support/harness.h"
#include "support/permissions.h"
#include "ui/pause_spy.h"

namespace {

using base_test::PauseSpy;

// The spacing is part of the expected text: one blank follows the colon here, two in the other
// line.
constexpr const char* kAllTrue =
    "System configuration: 1. Pause for paper change 2. Plain paper  3. Color screen";
constexpr const char* kAllFalse =
    "System configuration:  1. Continuous feed  2. Letterhead 3. B&W screen";
constexpr const char* kWrong = "The entry is incorrect, try again";
constexpr const char* kLastNoticeLine = "Please push the return (enter) key to begin the program";

// Only the status line varies between settings, so each test passes the text its own settings must
// produce.
harness::Expected menu_screen(const char* status) {
  harness::Expected e;
  e.put(19, 5, "The CORVANDEL VEVOVOROZU SYSTEM (TM) ")
      .put(19, 7, "  Version 3.00")
      .put(21, 10, "Please enter your selection:")
      .put(24, 12, "Amortization and Mortgage Comparison---  Type A")
      .put(24, 13, "Reconfigure system---------------------  Type R")
      .put(24, 14, "Perform listing functions--------------  Type L")
      .put(24, 15, "Financial Analysis---------------------  Type F")
      .put(24, 16, "Exit this program----------------------  Type Q")
      .put(21, 17, "Enter your selection-- ")
      .put(1, 25, status);
  return e;
}

class StartupMenu : public harness::Test {
 protected:
  // Sets all three settings alike, which is what the two status constants above describe.
  void settings(bool all) { base::PAUSE_PAGES = base::PLAIN_PAPER = base::COLOR_SCREEN = all; }
  // The loop has no exit of its own. It ends when the program ends itself, giving that status, or
  // when the scripted keys run out, giving kScriptEnded.
  int menu_loop() {
    return run([] {
      for (;;) program::MAIN_MENU();
    });
  }
};

// ---------------------------------------------------------------- the notice

TEST_F(StartupMenu, TheNoticeWaitsForAnyKey) {
  screen::goto_xy(40, 20);
  screen::write("cleared first");
  // No key is scripted, so the run stops at the wait and leaves the notice on the screen for the
  // checks below.
  EXPECT_EQ(run([] { program::SHOW_NOTICE(); }), harness::kScriptEnded);

  const std::vector<std::string> opening = {
      "Thank you for using Keystead, the complete real estate management",
      "software package.  Keystead is capable of performing amortization schedules",
      "given any three of principal, interest, term or payments,  calculating buyer",
      "qualification (PITI ratios), performing complete listing management for",
      "properties as well as a complete market analysis  and agent performance",
      "",
  };
  for (int y = 1; y <= 6; ++y) EXPECT_EQ(row(y), opening[static_cast<std::size_t>(y - 1)]);
  // Searches upward for the last row with text, so the test does not depend on how long the notice
  // is.
  int last = 25;
  while (last > 0 && row(last).empty()) --last;
  EXPECT_EQ(row(last), kLastNoticeLine);
  // Row 20 held the text written before the run. It must now be empty, unless the notice itself
  // happens to end there.
  EXPECT_EQ(row(20), last == 20 ? kLastNoticeLine : "");
  EXPECT_EQ(screen::abs_x(), 1);  // each line ends with a line end
  EXPECT_EQ(screen::abs_y(), last + 1);
  EXPECT_EQ(attr(1, 1), 0x0F);

  key('x');  // not only Enter
  EXPECT_EQ(run([] { program::SHOW_NOTICE(); }), 0);
  EXPECT_TRUE(kb.script_done());
}

// An extended key is one key: both its codes leave the notice, so its scan
// code cannot answer the first question (Down's 80 is a P, plain paper).
TEST_F(StartupMenu, AnExtendedKeyLeavesTheNoticeWhole) {
  // Without a mask, start-up stops with status 1 and never reaches the questions.
  install_standard_mask();
  for (int scan : {keyboard::kDown, keyboard::kF1, keyboard::kLeft}) {
    SCOPED_TRACE(scan);
    kb.tones.clear();
    ext(scan);
    // The script must run out at the first question. Had Down's 80 been left over, it would have
    // answered P and the company name would be asked on row 11.
    EXPECT_EQ(run_program(), harness::kScriptEnded);
    EXPECT_EQ(row(5), "   Will you be using plain paper in the printer or");
    EXPECT_EQ(row(11), "");  // no company name asked
    EXPECT_EQ(row(24), "");  // no wrong-answer message either
    EXPECT_TRUE(kb.tones.empty());
  }
}

TEST_F(StartupMenu, ShowVersion) {
  // Four columns lie before column 5 and the text itself starts with two blanks, which makes the
  // six expected here.
  program::SHOW_VERSION(5, 3);
  EXPECT_EQ(row(3), "      Version 3.00");
}

// ---------------------------------------------------------------- the menu

TEST_F(StartupMenu, TheMenuScreenWithItsStatusLine) {
  for (bool all : {true, false}) {
    SCOPED_TRACE(all);
    settings(all);
    screen::goto_xy(1, 3);
    screen::write("left by a subsystem");
    EXPECT_EQ(menu_loop(), harness::kScriptEnded);
    expect_screen(menu_screen(all ? kAllTrue : kAllFalse));
    // Background 5 and foreground 15 give 0x5F. The title is 37 characters long, so from column 19
    // it ends at column 55, on its trailing blank.
    EXPECT_EQ(attr(19, 5), 0x5F);  // white on magenta, through the trailing blank
    EXPECT_EQ(attr(55, 5), 0x5F);
    EXPECT_EQ(attr(19, 7) & 0x70, 0);
    EXPECT_EQ(attr(24, 12), 0x0F);
    EXPECT_EQ(attr(1, 25), 0x07);  // low video
    EXPECT_EQ(attr(21, 17), 0x0F);
    // The prompt starts at column 21 and is 23 characters long, so the cursor waits at 21 + 23 =
    // 44.
    EXPECT_EQ(screen::abs_x(), 44);
    EXPECT_EQ(screen::abs_y(), 17);
  }
}

TEST_F(StartupMenu, TheClearUsesTheBackgroundASubsystemLeft) {
  screen::text_background(1);
  EXPECT_EQ(menu_loop(), harness::kScriptEnded);
  EXPECT_EQ(attr(1, 1) & 0x70, 0x10);
  EXPECT_EQ(attr(80, 24) & 0x70, 0x10);
}

TEST_F(StartupMenu, AWrongKeyGivesTheMessageAndTheMenuAgain) {
  struct Case {
    const char* name;
    std::vector<int> stroke;
  };
  for (const Case& c :
       {Case{"letter", {'x'}}, Case{"digit", {'1'}}, Case{"Enter", {13}}, Case{"Esc", {27}},
        Case{"extended key", {27, keyboard::kF1}}, Case{"extended key Q", {27, 16}}}) {
    SCOPED_TRACE(c.name);
    settings(false);
    // Both codes of an extended key go in as one stroke. If the menu read only the 27, the scan
    // code would count as a second wrong key and give a second message.
    kb.add({c.stroke});
    PauseSpy spy(kb);
    EXPECT_EQ(menu_loop(), harness::kScriptEnded);
    EXPECT_EQ(spy.messages(), std::vector<std::string>{kWrong});
    expect_screen(menu_screen(kAllFalse));
  }
}

TEST_F(StartupMenu, KeysTypedWhileTheMenuIsDrawnAreDiscarded) {
  // If these keys were not flushed, x would bring the wrong-key message and Q would end the run
  // with status 0.
  ahead("x");
  ahead_ext(keyboard::kF1);
  ahead("Q");
  key('L');
  // Only the key after the flush counts: L, not Q. The listing services then
  // wait for their own keys, or the menu is drawn again; either way no wrong key.
  PauseSpy spy(kb);
  int status = menu_loop();
  EXPECT_EQ(status, harness::kScriptEnded);
  for (const auto& m : spy.messages()) EXPECT_NE(m, kWrong);
}

TEST_F(StartupMenu, QEndsTheProgramWithStatus0FromAClearedScreen) {
  for (int q : {'Q', 'q'}) {
    key(q);
    EXPECT_EQ(menu_loop(), 0);
    expect_screen(harness::Expected());
    EXPECT_TRUE(kb.script_done());
  }
  EXPECT_FALSE(file_exists("CONFIG.DTA"));
}

TEST_F(StartupMenu, RAsksAgainAndTheStatusLineShowsTheNewSettings) {
  // Set by hand because menu_loop goes straight to the menu without running start-up.
  base::CONFIG_FILE = "CONFIG.DTA";
  write_config(true, true, "Firm", true, "C:");
  settings(true);
  keys("r");
  // Letterhead, continuous feed, no colour, drive B. Letterhead skips the company name, so four
  // keys are enough.
  keys("LCNB");
  EXPECT_EQ(menu_loop(), harness::kScriptEnded);
  expect_screen(menu_screen(kAllFalse));
  EXPECT_EQ(read_file("CONFIG.DTA")[1], 0);
}

TEST_F(StartupMenu, AClearsTheScreenAndWipesTheBarsFirst) {
  key('a');
  PauseSpy spy(kb);
  menu_loop();
  // Two wipes of 79 steps make 158 pauses, the first 79 on row 1 and the rest on row 8. Later
  // pauses are not checked; the assertion keeps the loop within the list.
  ASSERT_GE(spy.pauses.size(), 158u);
  for (std::size_t i = 0; i < 158; ++i) {
    ASSERT_EQ(spy.pauses[i].ms, 2) << i;
    ASSERT_EQ(spy.pauses[i].y, i < 79 ? 1 : 8) << i;
  }
}

TEST_F(StartupMenu, FStartsTheWorksheetEmpty) {
  // Filled beforehand so that an empty entry afterwards proves it was cleared. The check starts at
  // index 1 and leaves entry 0 open.
  for (auto& entry : qual::QUAL_REC) entry = "12345";
  key('f');
  EXPECT_EQ(menu_loop(), harness::kScriptEnded);  // waiting inside the worksheet
  for (std::size_t i = 1; i < qual::QUAL_REC.size(); ++i) EXPECT_EQ(qual::QUAL_REC[i], "") << i;
}

// ---------------------------------------------------------------- start-up

TEST_F(StartupMenu, WithoutAMaskTheProgramStopsBeforeTheConfiguration) {
  key(13);
  EXPECT_EQ(run_program(), 1);
  harness::Expected e;
  e.put(10, 10, " SORRY BUT THIS IS A FATAL CRASH, THERE IS NO MASK ")
      .put(1, 11, " FILE ON YOUR DISK. READ THE INSTRUCTION MANUAL REGARDING")
      .put(1, 12, " THIS OR CONTACT YOUR DEALER");
  expect_screen(e);
  EXPECT_FALSE(file_exists("CONFIG.DTA"));
}

TEST_F(StartupMenu, FirstStartAsksTheQuestionsThenShowsTheMenu) {
  install_standard_mask();
  keys("x");
  // Letterhead, continuous feed, colour, drive B; the x before them only leaves the notice.
  keys("LCYB");
  EXPECT_EQ(run_program(), harness::kScriptEnded);
  expect_screen(
      menu_screen("System configuration:  1. Continuous feed  2. Letterhead 3. Color screen"));
  std::string rec = read_file("CONFIG.DTA");
  ASSERT_EQ(rec.size(), 262u);
  EXPECT_EQ(rec[258], 1);
  // The last field is a length byte of 2 and the two characters of the drive, filling bytes 259 to
  // 261 of the 262. The literal is split because \x02B would be read as one longer hex escape.
  EXPECT_EQ(rec.substr(259, 3),
            "\x02"
            "B:");
  EXPECT_EQ(base::CONFIG_FILE, "CONFIG.DTA");
}

TEST_F(StartupMenu, AStartWithAConfigurationGoesStraightToTheMenuAndQEndsIt) {
  install_standard_mask();
  write_config(true, true, "Firm", true);
  keys("x");
  EXPECT_EQ(run_program(), harness::kScriptEnded);
  expect_screen(menu_screen(kAllTrue));
  EXPECT_GT(base::MASK_FIELD_COUNT, 0);

  // The first key leaves the notice, the second answers the menu.
  keys("xq");
  EXPECT_EQ(run_program(), 0);
}

// A folder the user may only read (a read-only share, a viewer's account):
// the mask and the settings are read, and the program reaches its menu.
TEST_F(StartupMenu, AReadOnlyFolderStartsAtTheMenu) {
  install_standard_mask();
  write_config(true, true, "Firm", true);
  harness::PermissionsApply modes;
  chmod("REAL.MSK", 0444);
  chmod("CONFIG.DTA", 0444);
  // Done after both files are written, since a folder without write permission takes no new ones.
  chmod(dir.c_str(), 0555);
  keys("x");
  int status = run_program();
  // Write permission returns straight after the run, because files cannot be removed from a folder
  // that lacks it.
  chmod(dir.c_str(), 0755);
  EXPECT_EQ(status, harness::kScriptEnded);
  expect_screen(menu_screen(kAllTrue));
  EXPECT_GT(base::MASK_FIELD_COUNT, 0);
}

}  // namespace
