// The mask loader: which file it reads, markers and their lengths, lines that
// are not scanned, short, empty, missing and damaged files.
#include "base/screen_mask.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/installation.h"
#include "support/harness.h"
#include "ui/mask_loading.h"

namespace {

struct Line {
  int number;        // 1..50
  std::string text;  // the 80 stored bytes start with it
  int length = -1;   // the length byte; -1: the text's length
};

// A mask file written out byte by byte: 50 lines of a length byte and 80
// text bytes.
std::string mask_bytes(const std::vector<Line>& lines) {
  std::string file(4050, '\0');
  for (const Line& l : lines) {
    std::size_t at = static_cast<std::size_t>(l.number - 1) * 81;
    file[at] = static_cast<char>(l.length < 0 ? static_cast<int>(l.text.size()) : l.length);
    file.replace(at + 1, l.text.size(), l.text);
  }
  return file;
}

// The comparison lets whole field lists be checked in one EXPECT_EQ, and the output operator below
// makes a mismatch readable in the test report.
struct Field {
  int X, Y, LEN;
  bool operator==(const Field&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Field& f) {
  return o << "{" << f.X << "," << f.Y << "," << f.LEN << "}";
}

// The field table counts from 1, so entry 0 is left out and the last entry is MASK_FIELD_COUNT
// itself.
std::vector<Field> loaded_fields() {
  std::vector<Field> out;
  for (int k = 1; k <= base::MASK_FIELD_COUNT; ++k)
    out.push_back({base::MASK_FIELDS[k].X, base::MASK_FIELDS[k].Y, base::MASK_FIELDS[k].LEN});
  return out;
}

class ScreenMask : public harness::Test {
 protected:
  // The result is the exit status: 0 when LOAD_MASK returns normally, 1 when it ends the program.
  int load() {
    return run([] { base::LOAD_MASK(); });
  }
};

TEST_F(ScreenMask, TheCustomMaskWinsAndTheStandardOneIsNotRead) {
  write_file("RCUSTOM.MSK", mask_bytes({{1, "Custom:10"}}));
  write_file("REAL.MSK", "");  // reading it would end the program
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(base::MASK_TEXT[1], "Custom:  ");
  EXPECT_EQ(loaded_fields(), (std::vector<Field>{{8, 1, 10}}));
}

TEST_F(ScreenMask, TheStandardMaskWhenThereIsNoCustomOne) {
  write_file("REAL.MSK", mask_bytes({{2, "Code:10"}}));
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(base::MASK_TEXT[1], "");
  EXPECT_EQ(base::MASK_TEXT[2], "Code:  ");
  EXPECT_EQ(loaded_fields(), (std::vector<Field>{{6, 2, 10}}));
}

TEST_F(ScreenMask, MarkersInReadingOrderWithTheirLengthCharactersBlanked) {
  write_file(
      "REAL.MSK",
      mask_bytes({{3, "Price:10 Area: 8"}, {5, "A: 1 B:2  C:79"}, {1, "Top:15"}, {24, ":  3"}}));
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(loaded_fields(), (std::vector<Field>{{5, 1, 15},
                                                 {7, 3, 10},
                                                 {15, 3, 8},
                                                 {3, 5, 1},
                                                 {8, 5, 2},
                                                 {13, 5, 79},
                                                 {2, 24, 1}}));  // two blanks
  EXPECT_EQ(base::MASK_TEXT[3], "Price:   Area:  ");             // still 16 characters
  EXPECT_EQ(base::MASK_TEXT[5], "A:   B:   C:  ");
  EXPECT_EQ(base::MASK_TEXT[24], ":  3");
}

TEST_F(ScreenMask, LengthCharacters) {
  struct Case {
    std::string after_colon;
    int len;
  };
  // Two characters that do not read as a number give length 1, as "7x" and "ab" do, and a number
  // above 79 is cut to 79. Zero and negative numbers pass through unchanged, so users of LEN can
  // meet 0 or -9.
  const std::vector<Case> cases = {
      {"10", 10}, {" 5", 5},  {"5 ", 5},  {"05", 5},  {"7x", 1}, {"99", 79},
      {"80", 79}, {"79", 79}, {"-1", -1}, {"00", 0},  {" 0", 0}, {"1.", 1},
      {"+3", 3},  {"ab", 1},  {"  ", 1},  {"\t4", 1}, {"-0", 0}, {"-9", -9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.after_colon + "\"");
    write_file("REAL.MSK", mask_bytes({{4, "Lot:" + c.after_colon + " end"}}));
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(loaded_fields(), (std::vector<Field>{{5, 4, c.len}}));
    EXPECT_EQ(base::MASK_TEXT[4], "Lot:   end");
  }
}

TEST_F(ScreenMask, LinesAfter24AreLoadedButNotScanned) {
  write_file("REAL.MSK", mask_bytes({{25, "Note:10"}, {50, "Last:20"}}));
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(base::MASK_FIELD_COUNT, 0);
  EXPECT_EQ(base::MASK_TEXT[25], "Note:10");
  EXPECT_EQ(base::MASK_TEXT[50], "Last:20");
}

TEST_F(ScreenMask, AMaskWithoutColonsHasNoFields) {
  write_file("REAL.MSK", mask_bytes({{1, "Listing sheet"}, {2, "no markers here"}}));
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(base::MASK_FIELD_COUNT, 0);
  EXPECT_EQ(base::MASK_TEXT[2], "no markers here");
}

TEST_F(ScreenMask, ShortFilesReadAsIfTheRestWereZero) {
  // Exactly one line: 81 bytes.
  write_file("REAL.MSK", mask_bytes({{1, "Code:10"}, {2, "lost"}}).substr(0, 81));
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(base::MASK_TEXT[1], "Code:  ");
  for (int r = 2; r <= 50; ++r) EXPECT_EQ(base::MASK_TEXT[r], "") << r;
  EXPECT_EQ(base::MASK_FIELD_COUNT, 1);

  // Cut inside line 2's text: its length byte says 11, six bytes are there.
  write_file("REAL.MSK", mask_bytes({{1, "x"}, {2, "Ab:3 cdefgh"}}).substr(0, 81 + 1 + 6));
  EXPECT_EQ(load(), 0);
  // The text keeps its stated length of 11, with five zero bytes for what the file lacks. The
  // explicit count is needed because a plain literal would end at the first zero.
  EXPECT_EQ(base::MASK_TEXT[2], std::string("Ab:  c\0\0\0\0\0", 11));
  EXPECT_EQ(loaded_fields(), (std::vector<Field>{{4, 2, 3}}));
}

// A new office folder: neither mask is there, and the one installed with the
// program serves, read only; a mask of the folder's own still wins.
TEST_F(ScreenMask, TheInstalledStandardMaskWhenTheFolderHasNone) {
  std::filesystem::create_directories("prefix/share/keystead");
  write_file("prefix/share/keystead/REAL.MSK", mask_bytes({{1, "Installed:10"}}));
  std::filesystem::permissions("prefix/share/keystead/REAL.MSK",
                               std::filesystem::perms::owner_read);
  // The data folder is given from the test's own folder, so it still holds after the change into
  // "office" below.
  installation::set_data_dir(dir + "/prefix/share/keystead");
  std::filesystem::create_directory("office");
  ASSERT_EQ(chdir("office"), 0);
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(base::MASK_TEXT[1], "Installed:  ");

  write_file("REAL.MSK", mask_bytes({{1, "Office:10"}}));
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(base::MASK_TEXT[1], "Office:  ");
  ASSERT_EQ(chdir(".."), 0);
}

TEST_F(ScreenMask, AnEmptyMaskFileEndsWithTheRunTimeErrorReport) {
  write_file("REAL.MSK", "");
  EXPECT_EQ(load(), 1);
  EXPECT_EQ(row(2), "I/O error 99, PC=1501");
  EXPECT_EQ(row(3), "Program aborted");
}

TEST_F(ScreenMask, NoMaskFileShowsTheMessageAndEndsWithAFailureStatus) {
  // This text is absent from the expected screen, so the test fails if the message is written
  // without clearing the screen first.
  screen::goto_xy(3, 3);
  screen::write("cleared first");
  EXPECT_EQ(load(), 1);
  harness::Expected e;
  e.put(10, 10, " SORRY BUT THIS IS A FATAL CRASH, THERE IS NO MASK ")
      .put(1, 11, " FILE ON YOUR DISK. READ THE INSTRUCTION MANUAL REGARDING")
      .put(1, 12, " THIS OR CONTACT YOUR DEALER");
  expect_screen(e);
  // The message does not wait for a key before the program ends.
  EXPECT_EQ(kb.reads, 0);
}

// ---------------------------------------------------------------- damaged masks

TEST_F(ScreenMask, ALengthByteAbove80IsCutTo80) {
  std::string text(80, 'x');
  for (int len : {81, 200, 255}) {
    write_file("REAL.MSK", mask_bytes({{1, text, len}, {2, "next"}}));
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(base::MASK_TEXT[1], text) << len;
    EXPECT_EQ(base::MASK_TEXT[2], "next");
  }
}

TEST_F(ScreenMask, AColonInColumn79Or80IsText) {
  // A marker needs two columns after its colon for the length. With 77 dots before it the colon is
  // in column 78, and columns 79 and 80 just hold "12".
  std::string line(77, '.');
  write_file("REAL.MSK", mask_bytes({{1, line + ":12"},          // column 78: a marker
                                     {2, line + ".:1"},          // column 79
                                     {3, line + "..:"},          // column 80
                                     {4, line + "..:", 200}}));  // column 80, length cut
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(loaded_fields(), (std::vector<Field>{{79, 1, 12}}));
  EXPECT_EQ(base::MASK_TEXT[1], line + ":  ");
  EXPECT_EQ(base::MASK_TEXT[2], line + ".:1");
  EXPECT_EQ(base::MASK_TEXT[3], line + "..:");
}

TEST_F(ScreenMask, LengthCharactersBeyondTheTextAreTheLinesStoredBytes) {
  // The text is "Name:" but the line's stored bytes go on with "12".
  write_file("REAL.MSK", mask_bytes({{6, "Name:12", 5}}));
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(base::MASK_TEXT[6], "Name:");
  EXPECT_EQ(loaded_fields(), (std::vector<Field>{{6, 6, 12}}));
}

TEST_F(ScreenMask, MarkersAfterThe75thAreLeftAsText) {
  // 16 markers on each of lines 1 to 5: 80 in all.
  std::string line;
  for (int i = 0; i < 16; ++i) line += "a: 2 ";
  std::vector<Line> lines;
  for (int r = 1; r <= 5; ++r) lines.push_back({r, line});
  std::string bytes = mask_bytes(lines);
  write_file("REAL.MSK", bytes);
  EXPECT_EQ(load(), 0);
  ASSERT_EQ(base::MASK_FIELD_COUNT, 75);
  EXPECT_EQ((Field{base::MASK_FIELDS[75].X, base::MASK_FIELDS[75].Y, base::MASK_FIELDS[75].LEN}),
            (Field{53, 5, 2}));
  std::string blanked;
  for (int i = 0; i < 16; ++i) blanked += "a:   ";
  EXPECT_EQ(base::MASK_TEXT[4], blanked);
  // Eleven markers take 55 characters, so the line is blanked up to there and keeps its "2"s after
  // it.
  EXPECT_EQ(base::MASK_TEXT[5], blanked.substr(0, 55) + line.substr(55));

  // The parser is called directly here to read its count of dropped markers, 80 - 75 = 5.
  base::MaskTables t;
  base::parse_mask(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), t);
  EXPECT_EQ(t.count, 75);
  EXPECT_EQ(t.ignored_markers, 5);
}

TEST_F(ScreenMask, TheStandardMaskLoads) {
  install_standard_mask();
  EXPECT_EQ(load(), 0);
  // This stops the test when fewer than three fields were loaded, since the checks below read
  // entries 1 to 3.
  ASSERT_GE(base::MASK_FIELD_COUNT, 3);
  EXPECT_EQ(base::MASK_FIELDS[1].LEN, 10);  // the listing code
  EXPECT_EQ(base::MASK_FIELDS[2].LEN, 15);  // the second search field
  EXPECT_GE(base::MASK_FIELDS[3].LEN, 13);  // the price, ranges included
}

}  // namespace
