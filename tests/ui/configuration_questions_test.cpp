// The configuration: CONFIG.DTA byte by byte, the four questions with their
// wrong keys and Esc rules, the failures, the status line.
#include "ui/configuration_questions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/configuration.h"
#include "support/harness.h"
#include "support/permissions.h"
#include "ui/pause_spy.h"

namespace {

using base_test::PauseSpy;

// These are the texts the tests expect word for word. The two about Esc differ by state: kNoEsc
// belongs to a run with no CONFIG.DTA to fall back on, kNotRecorded to a pass given up while an
// older file stays in force.
constexpr const char* kWrong = "The entry is incorrect, try again";
constexpr const char* kNoEsc = "You may not `ESC` until you answer this initially";
constexpr const char* kYesNo = "You must enter a Y or N here";
constexpr const char* kNotRecorded = "Changes not permanently recorded.";
constexpr const char* kNotWritten =
    "CONFIG.DTA could not be written; the settings hold until you quit";

// The members stand in the order of the record's fields, and the tests fill them by position, so a
// reordering would silently change every expected value. The defaulted comparison covers all five.
struct Settings {
  bool pause, plain;
  std::string company;
  bool color;
  std::string drive;
  bool operator==(const Settings&) const = default;
};

// Lets a failed comparison print the settings by name; the flags come out as 0 or 1.
std::ostream& operator<<(std::ostream& o, const Settings& s) {
  return o << "{pause " << s.pause << ", plain " << s.plain << ", \"" << s.company << "\", color "
           << s.color << ", \"" << s.drive << "\"}";
}

// Gathers the program's global settings so that one comparison covers them all. The initialisers
// must follow the member order of Settings.
Settings current() {
  return {base::PAUSE_PAGES, base::PLAIN_PAPER, base::COMPANY_NAME, base::COLOR_SCREEN,
          base::DATA_DRIVE};
}

// A CONFIG.DTA written out here byte by byte, as the layout gives it.
std::string record_bytes(const Settings& s) {
  // The 262 bytes are two flags, a length byte, 255 bytes of name, the colour flag, a length byte
  // and 2 bytes of drive. For "Acme", byte 2 is 4, bytes 3 to 6 hold the letters and the rest of
  // the field stays zero. The name must not exceed 255 bytes nor the drive 2, or the layout no
  // longer holds.
  std::string rec(262, '\0');
  rec[0] = s.pause ? 1 : 0;
  rec[1] = s.plain ? 1 : 0;
  rec[2] = static_cast<char>(s.company.size());
  rec.replace(3, s.company.size(), s.company);
  rec[258] = s.color ? 1 : 0;
  rec[259] = static_cast<char>(s.drive.size());
  rec.replace(260, s.drive.size(), s.drive);
  return rec;
}

class Configuration : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    base::CONFIG_FILE = "CONFIG.DTA";
  }
  // Strokes: a value above 255 is an extended key with scan code value - 256.
  void strokes(const std::vector<int>& codes) {
    for (int c : codes) {
      if (c > 255)
        ext(c - 256);
      else
        key(c);
    }
  }
  // Returns how the run ended: 0 when CONFIGURE came back, 1 after a run-time error, kScriptEnded
  // when it wanted a key and none was left. With false an existing file is simply loaded; with
  // true the questions are asked even so.
  int configure(bool reconfigure) {
    return run([=] { base::CONFIGURE(reconfigure); });
  }
};

// The 256 added here is what strokes() takes off again to tell a scan code from a plain character.
constexpr int kExtF1 = 256 + keyboard::kF1;
constexpr int kExtUp = 256 + keyboard::kUp;

// ---------------------------------------------------------------- the file

TEST_F(Configuration, AValidFileLoadsWithoutAQuestion) {
  // No key read and a blank screen together show that a valid file is taken without any question.
  write_config(true, true, "Harbor View Realty", true, "C:");
  EXPECT_EQ(configure(false), 0);
  EXPECT_EQ(current(), (Settings{true, true, "Harbor View Realty", true, "C:"}));
  EXPECT_EQ(kb.reads, 0);
  expect_screen(harness::Expected());
}

TEST_F(Configuration, ReadingBytesThatAreNotAsWritten) {
  struct Case {
    const char* name;
    std::string bytes;
    Settings want;
  };
  std::string big = record_bytes({false, true, "", false, "B:"});
  // 255 is the largest length a byte can state and exactly fills the field, so the name must come
  // back whole, with the colour flag behind it untouched.
  big[2] = static_cast<char>(255);  // the whole name field
  big.replace(3, 255, std::string(255, 'n'));
  big[0] = 7;                         // any non-zero flag is true
  big[259] = static_cast<char>(200);  // drive length beyond its 2 bytes: cut to 2
  big += "trailing bytes past the record are not read";
  // Five bytes leave both flags, the length 4 and only "AC" of the name.
  std::string half = record_bytes({true, true, "ACME", true, "C:"}).substr(0, 5);
  // Bytes missing from a short file count as zero, while a stated length still holds: the cut name
  // comes back as "AC" and two zero bytes, which is why its expected string is built with an
  // explicit size. Cutting at 259 keeps bytes 0 to 258, so the colour flag survives and the drive
  // is empty.
  const std::vector<Case> cases = {
      {"one byte", std::string(1, '\1'), {true, false, "", false, ""}},
      {"cut inside the name", half, {true, true, std::string("AC\0\0", 4), false, ""}},
      {"cut before the drive",
       record_bytes({false, false, "x", true, "B:"}).substr(0, 259),
       {false, false, "x", true, ""}},
      {"odd lengths and flags", big, {true, true, std::string(255, 'n'), false, "B:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("CONFIG.DTA", c.bytes);
    EXPECT_EQ(configure(false), 0);
    EXPECT_EQ(current(), c.want);
    EXPECT_EQ(kb.reads, 0);
  }
}

TEST_F(Configuration, AnEmptyFileEndsWithTheRunTimeErrorReport) {
  // One byte is enough to load, but none at all is an error. With the cursor left on row 3, the
  // report is expected on rows 4 and 5.
  write_file("CONFIG.DTA", "");
  screen::goto_xy(1, 3);
  EXPECT_EQ(configure(false), 1);
  EXPECT_EQ(row(4), "I/O error 99, PC=1401");
  EXPECT_EQ(row(5), "Program aborted");
  EXPECT_EQ(kb.reads, 0);
}

// A new CONFIG.DTA that cannot be put in place: the message, the answers
// hold for the run, and nothing half-written is left behind.
TEST_F(Configuration, SettingsThatCannotBeWrittenAreSaidAndHoldForTheRun) {
  struct Case {
    const char* name;
    bool reconfigure;
    std::function<void()> arrange;
  };
  // What the keys L, P, N and C give: letterhead, pause, no colour, drive C:. Letterhead skips the
  // company name, so it ends up empty, even in the case that starts from "Old Firm".
  const Settings answers{true, false, "", false, "C:"};
  const std::vector<Case> cases = {
      // A directory in the file's place: it cannot be opened as a file, so the
      // questions are asked, and it cannot be replaced by the new file.
      {"a folder named CONFIG.DTA", false, [] { std::filesystem::create_directory("CONFIG.DTA"); }},
      {"first use in a write-protected folder", false, [this] { chmod(dir.c_str(), 0555); }},
      {"R in a write-protected folder", true,
       [this] {
         write_config(false, true, "Old Firm", true, "B:");
         chmod(dir.c_str(), 0555);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left a folder or a file under this name; remove_all deletes either.
    std::filesystem::remove_all("CONFIG.DTA");
    int status;
    {
      harness::PermissionsApply modes;
      c.arrange();
      // Looked up after arrange(), because only the last case puts a regular file there. In the
      // first the name is a folder, which has no contents to compare.
      const bool had_file = std::filesystem::is_regular_file("CONFIG.DTA");
      const std::string old = had_file ? read_file("CONFIG.DTA") : "";
      keys("LPNC");
      PauseSpy spy(kb);
      status = configure(c.reconfigure);
      EXPECT_EQ(spy.messages(), std::vector<std::string>{kNotWritten});
      if (had_file) {
        EXPECT_EQ(read_file("CONFIG.DTA"), old);
      }
      // The folder must be writable again before the next case, since deleting an entry needs
      // write permission on the folder that holds it.
      chmod(dir.c_str(), 0755);
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(current(), answers);
    EXPECT_FALSE(file_exists("CONFIG.DTA.new"));
  }
}

// Another user of the folder leaves a link under the name of the new file,
// pointing at a file of theirs: it is not written through, and the settings
// hold for the run as when the folder cannot be written.
TEST_F(Configuration, ALinkLeftAsTheNewFileIsNotWrittenThrough) {
  // The name extends the path of the test folder, so the file lies beside that folder and not in
  // it, and has to be removed separately.
  const std::string outside = dir + "-outside";
  {
    std::FILE* f = std::fopen(outside.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("theirs", f);
    std::fclose(f);
  }
  ASSERT_EQ(symlink(outside.c_str(), "CONFIG.DTA.new"), 0);
  keys("LPNC");
  PauseSpy spy(kb);
  EXPECT_EQ(configure(false), 0);
  EXPECT_EQ(spy.messages(), std::vector<std::string>{kNotWritten});
  EXPECT_EQ(current(), (Settings{true, false, "", false, "C:"}));
  std::string bytes;
  {
    std::FILE* f = std::fopen(outside.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[32] = {};
    bytes.assign(buf, std::fread(buf, 1, sizeof buf, f));
    std::fclose(f);
  }
  // The link's target keeps its contents, and the absence of CONFIG.DTA shows that the link was
  // not moved into place as the new settings file either.
  EXPECT_EQ(bytes, "theirs");
  EXPECT_FALSE(file_exists("CONFIG.DTA"));
  // Removing a symbolic link deletes the link and not its target, so the target needs a removal of
  // its own.
  std::filesystem::remove("CONFIG.DTA.new");
  std::filesystem::remove(outside);
}

// A folder the user may only read: CONFIG.DTA and the settings load as ever.
TEST_F(Configuration, AReadOnlyFileLoadsWithoutAQuestion) {
  write_config(true, true, "Harbor View Realty", true, "C:");
  harness::PermissionsApply modes;
  // The modes are set only after the file is written. 0555 still allows the folder to be searched,
  // so the file can be opened, and write permission returns before the results are checked.
  chmod("CONFIG.DTA", 0444);
  chmod(dir.c_str(), 0555);
  int status = configure(false);
  chmod(dir.c_str(), 0755);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(current(), (Settings{true, true, "Harbor View Realty", true, "C:"}));
  EXPECT_EQ(kb.reads, 0);
}

// ---------------------------------------------------------------- the questions

TEST_F(Configuration, FirstUseAsksFourQuestionsAndWritesTheRecord) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    Settings want;
  };
  // Plain paper brings the company name question, ended by Enter (13), and Enter alone gives an
  // empty name. Letterhead skips it, so that case needs only four keys. A drive letter of either
  // case is stored as a capital with a colon.
  const std::vector<Case> cases = {
      {"upper case",
       {'P', 'A', 'c', 'm', 'e', 13, 'P', 'Y', 'C'},
       {true, true, "Acme", true, "C:"}},
      {"lower case", {'p', 13, 'c', 'n', 'b'}, {false, true, "", false, "B:"}},
      {"letterhead", {'l', 'p', 'y', 'c'}, {true, false, "", true, "C:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the file written by the case before would be loaded and no question asked.
    std::filesystem::remove("CONFIG.DTA");
    strokes(c.codes);
    PauseSpy spy(kb);
    EXPECT_EQ(configure(false), 0);
    EXPECT_TRUE(kb.script_done());
    EXPECT_TRUE(spy.messages().empty());
    EXPECT_EQ(current(), c.want);
    EXPECT_EQ(read_file("CONFIG.DTA"), record_bytes(c.want));

    // And read back at the next start.
    base::PAUSE_PAGES = base::PLAIN_PAPER = base::COLOR_SCREEN = false;
    base::DATA_DRIVE.clear();
    EXPECT_EQ(configure(false), 0);
    EXPECT_EQ(current(), c.want);
  }
}

TEST_F(Configuration, TheQuestionScreen) {
  // The keys answer everything up to the drive question and then run out, which freezes the screen
  // with all questions and the typed name showing.
  strokes({'P', 'O', 'a', 'k', 13, 'C', 'Y'});
  EXPECT_EQ(configure(false), harness::kScriptEnded);  // waits at question 4
  harness::Expected e;
  e.put(4, 5, "Will you be using plain paper in the printer or")
      .put(4, 6, "your business letterhead?")
      .put(5, 8, "Enter a -P- for plain paper or -L- for letterhead ")
      .put(3, 11, "Enter your company name for reports- Oak")
      .put(3, 13, "Pause for paper change between pages, or continuous feed")
      .put(3, 14, "on printed reports? Enter -P- for pause or -C- for continuous ")
      .put(3, 16, "Do you have a color screen? (Y/N) ")
      .put(4, 19, "Enter the disk drive  where the data will")
      .put(4, 20, "reside. For example, enter B for drive B or C for drive C.")
      .put(5, 21, "Note: Drives B or C are your only choices. ");
  expect_screen(e);
  // The last prompt starts in column 5 and is 43 characters long with its trailing space, so it
  // ends in column 47 and the cursor waits in 48.
  EXPECT_EQ(screen::abs_x(), 48);
  EXPECT_EQ(screen::abs_y(), 21);
}

TEST_F(Configuration, WrongKeysAreReportedAndAskedAgain) {
  // One wrong key precedes the right one at each choice: x before P, 1 before P, q before N, D
  // before b. The 13 leaves the company name empty. Only the colour question has its own wording
  // for the mistake.
  strokes({'x', 'P', 13, '1', 'P', 'q', 'N', 'D', 'b'});
  PauseSpy spy(kb);
  EXPECT_EQ(configure(false), 0);
  EXPECT_EQ(spy.messages(), (std::vector<std::string>{kWrong, kWrong, kYesNo, kWrong}));
  EXPECT_EQ(current(), (Settings{true, true, "", false, "B:"}));
  EXPECT_TRUE(file_exists("CONFIG.DTA"));
}

TEST_F(Configuration, Question1IsAskedFromAClearedScreen) {
  screen::goto_xy(1, 2);
  screen::write("left from before");
  // This key is no answer to question 1, so the run ends with that question still on the screen
  // and row 2 shows whether the old text was cleared.
  strokes({'?'});
  EXPECT_EQ(configure(false), harness::kScriptEnded);
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(5), "   Will you be using plain paper in the printer or");
}

TEST_F(Configuration, EscWithoutAFileMustBeAnswered) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    std::vector<std::string> messages;
  };
  // Every case goes on to answer L, C, N, B, so all must write the same record. The colour
  // question treats Esc like any other key that is not Y or N, hence kYesNo there, and a repeated
  // Esc is reported each time.
  const std::vector<Case> cases = {
      {"Esc at question 1", {27, 'L', 'C', 'N', 'B'}, {kNoEsc}},
      {"extended key at question 1", {kExtF1, 'L', 'C', 'N', 'B'}, {kNoEsc}},
      {"Esc at question 2", {'L', 27, 'C', 'N', 'B'}, {kNoEsc}},
      {"extended key at question 2", {'L', kExtUp, 'C', 'N', 'B'}, {kNoEsc}},
      {"Esc at question 3", {'L', 'C', 27, 'N', 'B'}, {kYesNo}},
      {"extended key at question 3", {'L', 'C', kExtUp, 'N', 'B'}, {kYesNo}},
      {"Esc at question 4", {'L', 'C', 'N', 27, 27, 'B'}, {kNoEsc, kNoEsc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("CONFIG.DTA");
    strokes(c.codes);
    PauseSpy spy(kb);
    EXPECT_EQ(configure(false), 0);
    EXPECT_TRUE(kb.script_done());
    EXPECT_EQ(spy.messages(), c.messages);
    EXPECT_EQ(read_file("CONFIG.DTA"), record_bytes({false, false, "", false, "B:"}));
  }
}

TEST_F(Configuration, EscWithAFileAbandonsThePassAndKeepsTheFile) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    Settings after;  // what the questions had set before the Esc
  };
  // The file says pause, plain "Old Firm", colour, C:.
  const Settings old{true, true, "Old Firm", true, "C:"};
  // Answers take effect one by one, and an Esc does not undo them. The company name is emptied
  // even when question 1 itself is abandoned. In the last case colour has already become false,
  // while the drive is still the old C:.
  const std::vector<Case> cases = {
      {"Esc at question 1", {27}, {true, true, "", true, "C:"}},
      {"extended key at question 1", {kExtF1}, {true, true, "", true, "C:"}},
      {"Esc at question 2", {'L', 27}, {true, false, "", true, "C:"}},
      {"Esc at question 3", {'P', 'N', 'e', 'w', 13, 'C', 27}, {false, true, "New", true, "C:"}},
      {"Esc at question 4", {'l', 'c', 'n', kExtUp}, {false, false, "", false, "C:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case first writes and loads the old file, so that the settings left after the Esc can
    // be told from those the questions changed.
    write_config(old.pause, old.plain, old.company, old.color, old.drive);
    EXPECT_EQ(configure(false), 0);
    ASSERT_EQ(current(), old);
    strokes(c.codes);
    strokes({'Z'});  // left waiting: the pass has ended
    PauseSpy spy(kb);
    int next = 0;
    // The extra read shares the run with CONFIGURE, so it takes the next waiting key. Getting Z
    // proves that the pass ended at the Esc and asked nothing further.
    EXPECT_EQ(run([&] {
                base::CONFIGURE(true);
                next = keyboard::read_char();
              }),
              0);
    EXPECT_EQ(next, 'Z');
    EXPECT_EQ(spy.messages(), std::vector<std::string>{kNotRecorded});
    EXPECT_EQ(current(), c.after);
    EXPECT_EQ(read_file("CONFIG.DTA"), record_bytes(old));
  }
}

TEST_F(Configuration, ReconfigureWithAFileReplacesItWhenCompleted) {
  write_config(true, true, "Old Firm", true, "C:");
  strokes({'l', 'c', 'x', 'n', 'b'});  // Esc is allowed, but a wrong key is still wrong
  PauseSpy spy(kb);
  EXPECT_EQ(configure(true), 0);
  EXPECT_EQ(spy.messages(), std::vector<std::string>{kYesNo});
  EXPECT_EQ(read_file("CONFIG.DTA"), record_bytes({false, false, "", false, "B:"}));
}

TEST_F(Configuration, AnEscAfterAWrongColourAnswerIsAWrongAnswerToo) {
  write_config(true, true, "Old Firm", true, "C:");
  // With a file present, Esc as the first reply to the colour question would abandon the pass.
  // Here x comes first, so the Esc is reported as a second wrong answer, and y and b then complete
  // the record.
  strokes({'L', 'P', 'x', 27, 'y', 'b'});
  PauseSpy spy(kb);
  EXPECT_EQ(configure(true), 0);
  EXPECT_EQ(spy.messages(), (std::vector<std::string>{kYesNo, kYesNo}));
  EXPECT_EQ(read_file("CONFIG.DTA"), record_bytes({true, false, "", true, "B:"}));
}

// ---------------------------------------------------------------- the record

TEST_F(Configuration, EncodeAndDecodeKeepToTheirFields) {
  // Both strings are longer than their fields: the 300 characters must be cut to 255 and the drive
  // to "B:", with the length bytes stating the cut sizes.
  base::CONFIG_REC rec{true, false, std::string(300, 'c'), true, "B:\\..\\x"};
  base::ConfigImage image;
  base::encode_config(rec, image);
  EXPECT_EQ(image[2], 255);
  EXPECT_EQ(image[259], 2);
  EXPECT_EQ(image[260], 'B');
  EXPECT_EQ(image[261], ':');
  base::CONFIG_REC back;
  base::decode_config(image.data(), image.size(), back);
  EXPECT_EQ(back.COMPANY_NAME, std::string(255, 'c'));
  EXPECT_EQ(back.DATA_DRIVE, "B:");
  // No input at all decodes as all zeros. The record still holds a true pause flag and a long name
  // from the decoding above, so this also shows that old values are overwritten.
  base::decode_config(nullptr, 0, back);
  EXPECT_FALSE(back.PAUSE_PAGES);
  EXPECT_EQ(back.COMPANY_NAME, "");
}

// ---------------------------------------------------------------- the status line

TEST_F(Configuration, StatusLine) {
  struct Case {
    bool pause, plain, color;
    std::string line;
  };
  // The spacing between the parts is not uniform and is compared exactly, so the double blanks in
  // these lines matter.
  const std::vector<Case> cases = {
      {true, true, true,
       "System configuration: 1. Pause for paper change 2. Plain paper  3. Color screen"},
      {false, false, false,
       "System configuration:  1. Continuous feed  2. Letterhead 3. B&W screen"},
      {true, false, true,
       "System configuration: 1. Pause for paper change 2. Letterhead 3. Color screen"},
  };
  for (const Case& c : cases) {
    base::PAUSE_PAGES = c.pause;
    base::PLAIN_PAPER = c.plain;
    base::COLOR_SCREEN = c.color;
    // Clearing the screen keeps one case's line from being mistaken for the next one's.
    screen::clr_scr();
    base::SHOW_CONFIG();
    EXPECT_EQ(row(25), c.line);
    // The line is drawn in attribute 0x07, but the current attribute must be 0x0E afterwards, so
    // that later text does not take on the colours of the status line.
    EXPECT_EQ(attr(1, 25), 0x07);
    EXPECT_EQ(screen::text_attr(), 0x0E);  // normal video
  }
}

}  // namespace
