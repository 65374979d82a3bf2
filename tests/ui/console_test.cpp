// The console helpers: the message line, the Y/N check, string, key and line
// entry, the stop notice, the printer check and the bars.
#include "ui/console.h"

#include <string>
#include <vector>

#include "base/configuration.h"
#include "support/harness.h"
#include "ui/pause_spy.h"

namespace {

using base_test::PauseSpy;
using keyboard::kDown;
using keyboard::kEnd;
using keyboard::kF1;
using keyboard::kUp;

// Drives the console helpers from a scripted keyboard and checks what they leave on the screen, in
// the caller's variables and in the backend's records of tones, bells and time. Keystrokes are
// queued before the helper is called, and helpers that wait for input are called inside run, whose
// status tells a normal return (0) from a script that ran out. A PauseSpy in scope copies row 24
// and the cursor at each timed pause, so text that is gone again when the call returns can still
// be checked. Cases in a loop share one backend and one screen, so each loop sets up again what
// its checks depend on.
class Console : public harness::Test {};

// ---------------------------------------------------------------- MESSAGE_LINE

TEST_F(Console, MessageLineBeepsShowsTheTextInItsColourAndClearsRow24) {
  struct Case {
    bool color;
    std::string text;
    std::uint8_t attr;  // while the text shows
  };
  const std::string text33 = "Thirty-three characters of text!.";
  ASSERT_EQ(text33.size(), 33u);
  for (const Case& c :
       {Case{true, text33, 0x0C}, Case{false, text33, 0x07}, Case{true, "x", 0x0C}}) {
    SCOPED_TRACE(c.text + (c.color ? " colour" : " b&w"));
    // Tones and clock carry over from the previous case; without this reset the tone count and the
    // absolute start times below would fail from the second case on.
    kb.tones.clear();
    kb.now = 0;
    base::COLOR_SCREEN = c.color;
    screen::goto_xy(1, 24);
    screen::write("old text on the message line");
    // Created after the old text is written and destroyed at the end of each pass, which detaches
    // its hook from kb before the next case.
    PauseSpy spy(kb);
    base::MESSAGE_LINE(c.text);

    ASSERT_EQ(kb.tones.size(), 2u);
    EXPECT_EQ(kb.tones[0].hz, 100);
    EXPECT_EQ(kb.tones[0].start_ms, 0);
    EXPECT_EQ(kb.tones[0].duration_ms, 100);
    EXPECT_EQ(kb.tones[1].hz, 440);
    EXPECT_EQ(kb.tones[1].start_ms, 100);
    EXPECT_EQ(kb.tones[1].duration_ms, 100);

    // Pauses 0 and 1 are the two tones, so the text is looked at in pause 2, the one whose length
    // depends on the text.
    ASSERT_EQ(spy.pauses.size(), 3u);
    const auto& shown = spy.pauses[2];
    EXPECT_EQ(shown.ms, static_cast<int>(c.text.size()) * 60);  // 33 characters: 1.98 s
    EXPECT_EQ(shown.row24, c.text);
    EXPECT_EQ(shown.attr24, c.attr);
    // Two tones of 100 ms plus 60 ms per character: 200 + 33 * 60 = 2180 for the long text, 260
    // for "x".
    EXPECT_EQ(kb.now, 200 + static_cast<std::int64_t>(c.text.size()) * 60);

    EXPECT_EQ(row(24), "");
    EXPECT_EQ(screen::abs_x(), 1);
    EXPECT_EQ(screen::abs_y(), 24);
    // The mask keeps the foreground colour only; it must be bright white again whichever colour
    // the message used.
    EXPECT_EQ(screen::text_attr() & 0x0F, 15);
  }
}

TEST_F(Console, MessageLineWithAnEmptyTextOnlyBeepsAndClears) {
  screen::goto_xy(5, 24);
  screen::write("left over");
  PauseSpy spy(kb);
  base::MESSAGE_LINE("");
  EXPECT_EQ(kb.tones.size(), 2u);
  EXPECT_EQ(kb.now, 200);
  EXPECT_EQ(spy.pauses.size(), 2u);  // the two tones, no display time
  EXPECT_EQ(row(24), "");
}

TEST_F(Console, MessageLineDiscardsKeysTypedMeanwhileBothCodesOfAnExtendedKey) {
  ahead("abc");
  ahead_ext(kDown);
  // Queued with key rather than ahead, so it stands for the first key struck after the message. If
  // only the leading 27 of the Down key were discarded, read_char would return its scan code
  // instead of this Z.
  key('Z');
  int next = 0;
  EXPECT_EQ(run([&] {
              base::MESSAGE_LINE("Wait");
              next = keyboard::read_char();
            }),
            0);
  EXPECT_EQ(next, 'Z');
}

// ---------------------------------------------------------------- CHECK_YES_NO

TEST_F(Console, CheckYesNoInsistsOnYOrNWithoutEcho) {
  struct Case {
    // The key already read by the caller; CHECK_YES_NO judges it before it reads any other, and
    // stores the accepted one in upper case.
    int first;
    std::string more;  // keys typed after each message
    int answer;
    int messages;
  };
  // With 'x' and "qn", x and then q are refused with one message each and n is accepted, giving
  // 'N' after 2 messages.
  for (const Case& c : {Case{'y', "", 'Y', 0}, Case{'n', "", 'N', 0}, Case{'Y', "", 'Y', 0},
                        Case{'x', "qn", 'N', 2}, Case{27, "y", 'Y', 1}, Case{13, "N", 'N', 1}}) {
    SCOPED_TRACE(c.first);
    screen::clr_scr();
    screen::goto_xy(3, 16);
    // Ten characters from column 3 end at column 12, so "stale" begins exactly at the answer
    // position (13, 16) passed below.
    screen::write("Question? ");
    screen::write("stale");  // cleared from (13, 16) before each new key
    keys(c.more);
    int answer = c.first;
    PauseSpy spy(kb);
    ASSERT_EQ(run([&] { base::CHECK_YES_NO(answer, 13, 16); }), 0);
    EXPECT_EQ(answer, c.answer);
    std::vector<std::string> expected(static_cast<std::size_t>(c.messages),
                                      "You must enter a Y or N here");
    // Row 24 is blank during the tones, so each message adds one entry, from its display pause,
    // and the size of the list is the number of refusals.
    EXPECT_EQ(spy.messages(), expected);
    // An acceptable first key leaves the row alone, so "stale" survives; after a refusal it is
    // gone and no accepted key has been echoed in its place.
    EXPECT_EQ(row(16), c.messages ? "  Question?" : "  Question? stale");
  }
}

// ---------------------------------------------------------------- READ_STRING

TEST_F(Console, ReadStringEchoesEditsAndCancels) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    std::string result;
    std::string row;  // row 3 afterwards
  };
  // The prompt "Amount " fills columns 1 to 7, so entry starts at column 8 and surplus Backspaces
  // must not eat into the prompt. Esc replaces the result by the single character 27 but leaves
  // the echoed text on the screen.
  const std::vector<Case> cases = {
      {"typed and Enter", {'1', '2', '0', 13}, "120", "Amount 120"},
      {"Backspace at the start column", {8, 8, 'a', 'b', 13}, "ab", "Amount ab"},
      {"Backspace after text", {'a', 'b', 8, 'c', 13}, "ac", "Amount ac"},
      {"Esc after text", {'a', 'b', 27}, "\x1b", "Amount ab"},
      {"Enter at once", {13}, "", "Amount"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen::clr_scr();
    screen::goto_xy(1, 3);
    screen::write("Amount ");
    for (int code : c.codes) key(code);
    // A non-empty start value shows that the old contents are dropped, which matters most when
    // Enter comes at once and the result must be empty.
    std::string s = "previous";
    ASSERT_EQ(run([&] { base::READ_STRING(s); }), 0);
    EXPECT_EQ(s, c.result);
    EXPECT_EQ(row(3), c.row);
  }
}

// An extended key arrives as 27 followed by a scan code. READ_STRING stops at the 27 as it does
// for Esc, so a caller has to read one more code to learn which key it was.
TEST_F(Console, ReadStringEndsAtAnExtendedKeyAndLeavesItsScanCodeWaiting) {
  keys("ab");
  ext(kUp);
  std::string s;
  int next = 0;
  ASSERT_EQ(run([&] {
              base::READ_STRING(s);
              next = keyboard::read_char();
            }),
            0);
  EXPECT_EQ(s, "\x1b");
  EXPECT_EQ(next, kUp);
}

// ---------------------------------------------------------------- READ_KEY

TEST_F(Console, ReadKeyTellsExtendedKeysFromALoneEsc) {
  struct Case {
    std::vector<int> stroke;
    int code;
    bool extended;
  };
  for (const Case& c :
       {Case{{27, kEnd}, kEnd, true}, Case{{27}, 27, false}, Case{{27, kF1}, kF1, true},
        Case{{'a'}, 'a', false}, Case{{13}, 13, false}}) {
    SCOPED_TRACE(c.code);
    // The codes of one stroke are added together, so after a 27 the scan code is already waiting;
    // a lone Esc has nothing behind it, and that is the difference being tested.
    kb.add({c.stroke});
    int code = -1;
    // Starts as the opposite of the expected flag, so the check fails if READ_KEY leaves the
    // variable unset.
    bool extended = !c.extended;
    ASSERT_EQ(run([&] { base::READ_KEY(code, extended); }), 0);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(extended, c.extended);
  }
}

// ---------------------------------------------------------------- LINE_INPUT

TEST_F(Console, LineInputEditingKeys) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> strokes;
    std::string line;
    std::string row;  // row 5 afterwards
  };
  // Esc and Ctrl-X both erase the line and let entry go on. That explains the extended key: its 27
  // wipes "ab", then its scan code 72 is taken as the letter H.
  const std::vector<Case> cases = {
      {"plain", {{'a'}, {'b'}, {'c'}}, "abc", ">abc"},
      {"Backspace", {{'a'}, {'b'}, {'c'}, {8}}, "ab", ">ab"},
      {"Del", {{'a'}, {'b'}, {'c'}, {127}, {127}}, "a", ">a"},
      {"Backspace on an empty line", {{8}, {'x'}}, "x", ">x"},
      {"Ctrl-X", {{'a'}, {'b'}, {24}, {'d'}}, "d", ">d"},
      {"Esc does not cancel", {{'a'}, {'b'}, {27}, {'d'}}, "d", ">d"},
      {"extended key erases and types its scan code", {{'a'}, {'b'}, {27, kUp}}, "H", ">H"},
      {"other control characters ignored", {{'a'}, {1}, {9}, {7}, {'b'}}, "ab", ">ab"},
      {"high characters kept", {{0x82}, {'t'}}, "\x82t", ">\x82t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen::clr_scr();
    screen::goto_xy(1, 5);
    screen::write(">");
    for (const auto& s : c.strokes) kb.add({s});
    key(13);
    std::string line = "previous";
    ASSERT_EQ(run([&] { base::LINE_INPUT(line); }), 0);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(row(5), c.row);
    EXPECT_EQ(screen::abs_x(), 1);  // Enter: column 1 of the next row
    EXPECT_EQ(screen::abs_y(), 6);
    // One case types code 7, which must be ignored without ringing the bell.
    EXPECT_TRUE(kb.bells.empty());
  }
}

TEST_F(Console, LineInputBringsBackThePreviousLine) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    std::string line;
  };
  // Recall goes by position in the previous line: Ctrl-D brings back one character, Ctrl-R all
  // that remain. After typing "HE", Ctrl-R continues at the third character and adds "llo"; at the
  // end of the old line Ctrl-D adds nothing.
  const std::vector<Case> cases = {
      {"Ctrl-D twice", {4, 4}, "he"},
      {"Ctrl-R", {18}, "hello"},
      {"typed then Ctrl-R", {'H', 'E', 18}, "HEllo"},
      {"Ctrl-D past the end", {18, 4, 4, '!'}, "hello!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entered afresh in each case, because the line accepted by the second call would otherwise be
    // the one recalled next.
    line("hello");
    for (int code : c.codes) key(code);
    enter();
    std::string first, second;
    ASSERT_EQ(run([&] {
                base::LINE_INPUT(first);
                base::LINE_INPUT(second);
              }),
              0);
    EXPECT_EQ(first, "hello");
    EXPECT_EQ(second, c.line);
  }
}

TEST_F(Console, LineInputKeepsAt126CharactersAndCutsToTheVariable) {
  std::string typed;
  // The repeating alphabet makes a dropped or shifted character visible; a row of equal letters
  // would only show the length.
  for (int i = 0; i < 130; ++i) typed.push_back(static_cast<char>('a' + i % 26));
  line(typed);
  std::string s;
  ASSERT_EQ(run([&] { base::LINE_INPUT(s); }), 0);
  // The 4 characters typed beyond 126 are dropped, and Enter still ends the line.
  EXPECT_EQ(s, typed.substr(0, 126));

  line("abcdefg");
  ASSERT_EQ(run([&] { base::LINE_INPUT(s, 5); }), 0);
  EXPECT_EQ(s, "abcde");

  // Given an integer, LINE_INPUT stores the first character of the line, or 0 when the line is
  // empty.
  int c = -1;
  line("xyz");
  ASSERT_EQ(run([&] { base::LINE_INPUT(c); }), 0);
  EXPECT_EQ(c, 'x');
  enter();
  ASSERT_EQ(run([&] { base::LINE_INPUT(c); }), 0);
  EXPECT_EQ(c, 0);
}

TEST_F(Console, LineInputEnterOnTheLastRowScrollsTheWindow) {
  screen::goto_xy(1, 1);
  screen::write("top");
  screen::goto_xy(1, 25);
  screen::write("Name ");
  line("Ann");
  std::string s;
  ASSERT_EQ(run([&] { base::LINE_INPUT(s); }), 0);
  // Enter on row 25 moves the typed line up to row 24 and leaves the cursor on a blank row 25, not
  // beyond the screen.
  EXPECT_EQ(row(24), "Name Ann");
  EXPECT_EQ(row(25), "");
  EXPECT_EQ(screen::abs_y(), 25);
  EXPECT_EQ(screen::abs_x(), 1);
}

// ---------------------------------------------------------------- notices and bars

TEST_F(Console, StopNoticeShowsAndHidesAndSetsTheWindow) {
  struct Case {
    bool printing, visible;
    std::vector<std::string> rows;  // rows 3 to 6 afterwards
  };
  // 64 blanks put the notice at column 65, right of the "keep" that stands at column 1.
  const std::string pre = std::string(64, ' ');
  // The fourth line appears only while printing, so without printing row 6 keeps its "untouched".
  // Hiding clears rows 3 to 6 from column 65 in both modes.
  const std::vector<Case> cases = {
      {true, true, {pre + "Press any", pre + "key to", pre + "stop display", pre + "or printer"}},
      {false, true, {pre + "Press any", pre + "key to", pre + "stop display", pre + "untouched"}},
      {false, false, {"keep", "keep", "keep", "keep"}},
      {true, false, {"keep", "keep", "keep", "keep"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.printing) + std::to_string(c.visible));
    // The previous case left the window on rows 11 to 23, so the full screen has to be set again
    // before clearing and before writing rows 3 to 6.
    screen::window(1, 1, 80, 25);
    screen::clr_scr();
    for (int y = 3; y <= 5; ++y) {
      screen::goto_xy(1, y);
      screen::write("keep");
      screen::goto_xy(65, y);
      screen::write("old");
    }
    screen::goto_xy(1, 6);
    screen::write("keep");
    screen::goto_xy(65, 6);
    screen::write(c.visible ? "untouched" : "old");
    screen::window(1, 11, 80, 23);  // as the table leaves it
    base::STOP_NOTICE(c.printing, c.visible);
    for (int y = 3; y <= 6; ++y) {
      std::string want = c.rows[static_cast<std::size_t>(y - 3)];
      // The table gives blanks for the first four columns; "keep" goes there because showing the
      // notice must not touch the left part of the row.
      if (c.visible) want.replace(0, 4, "keep");
      EXPECT_EQ(row(y), want) << "row " << y;
    }
    int x1, y1, x2, y2;
    screen::window_bounds(x1, y1, x2, y2);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({1, 11, 80, 23}));
  }
}

TEST_F(Console, PrinterCheckWaitsForEnterAndClearsRow23) {
  screen::goto_xy(1, 23);
  screen::write("a row of the table that the prompt replaces");
  // With no keys queued the call stops while waiting for input, which leaves the prompt on the
  // screen to be checked.
  EXPECT_EQ(run([] { base::PRINTER_CHECK(); }), harness::kScriptEnded);
  EXPECT_EQ(row(23), "Check printer and press the return key to start/resume printing");
  EXPECT_EQ(kb.bells.size(), 1u);

  // Characters before Enter are consumed without effect; script_done below shows that none is left
  // for the next reader.
  line("ignored text");
  EXPECT_EQ(run([] { base::PRINTER_CHECK(); }), 0);
  EXPECT_EQ(row(23), "");
  EXPECT_TRUE(kb.script_done());
}

TEST_F(Console, WipeBarsDrawsTwoBarsInOppositeDirections) {
  for (bool color : {true, false}) {
    SCOPED_TRACE(color);
    screen::clr_scr();
    base::COLOR_SCREEN = color;
    PauseSpy spy(kb);
    base::WIPE_BARS();
    // After each block the cursor stands right of it: row 1 grows to the
    // right from column 1, row 8 to the left from column 79.
    std::vector<std::vector<int>> expected;
    // Each of the 79 blocks of a bar is followed by a 2 ms pause, and the upper bar is complete
    // before the lower one starts. The block at column 79 leaves the cursor at column 80.
    for (int col = 1; col <= 79; ++col) expected.push_back({2, col + 1, 1});
    for (int col = 79; col >= 1; --col) expected.push_back({2, col + 1, 8});
    std::vector<std::vector<int>> got;
    for (const auto& p : spy.pauses) got.push_back({p.ms, p.x, p.y});
    EXPECT_EQ(got, expected);
    const std::uint8_t bar = color ? 0x09 : 0x07;
    for (int y : {1, 8}) {
      for (int x = 1; x <= 79; ++x) {
        ASSERT_EQ(screen::cell_abs(x, y).ch, 177) << x << "," << y;
        ASSERT_EQ(attr(x, y) & 0x0F, bar) << x << "," << y;
      }
      EXPECT_EQ(screen::cell_abs(80, y).ch, ' ');
    }
    EXPECT_EQ(screen::text_attr() & 0x0F, 15);
  }
}

// BEEP uses the backend's bell, not the timed tones of MESSAGE_LINE, and prints nothing.
TEST_F(Console, BeepRingsTheBell) {
  base::BEEP();
  EXPECT_EQ(kb.bells.size(), 1u);
  EXPECT_EQ(row(1), "");
}

}  // namespace
