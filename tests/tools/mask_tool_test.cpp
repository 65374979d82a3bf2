// The mask tool: the standard mask's text, the round trip from text to mask
// file and back, the loader reading what the tool wrote, and the texts the
// tool refuses.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/screen_mask.h"
#include "support/harness.h"
#include "ui/mask_loading.h"

namespace {

// Reads in binary so that every byte is kept. A file that cannot be opened comes back as an empty
// string, so it is left to the caller's comparisons to fail.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every entry gets its own line end, the last one too, so two entries make exactly two lines and
// the padding counts in the tests below can be worked out as 50 minus the entries.
std::string lines(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& l : v) out += l + "\n";
  return out;
}

const std::uint8_t* bytes(const base::MaskImage& image) { return image.data(); }

class MaskTool : public harness::Test {
 protected:
  // Runs the built tool; returns its exit status and fills its combined output.
  int tool(const std::string& args, std::string& output) {
    // popen captures only standard output, so 2>&1 is needed for the tests to see the error
    // messages as well.
    std::string cmd = std::string(KEYSTEAD_BINARY_DIR) + "/keystead-mask " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    output.clear();
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    // pclose gives a wait status, not an exit code, and it has to be unpacked. The -1 for a tool
    // ended by a signal cannot be mistaken for a real exit status, which is 0 to 255.
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

TEST_F(MaskTool, TheStandardMaskIsAListingSheetTheProgramCanUse) {
  std::string text = slurp(std::string(KEYSTEAD_SOURCE_DIR) + "/data/REAL.MSK.txt");
  base::MaskImage image;
  std::string error;
  ASSERT_TRUE(base::mask_from_text(text, image, error)) << error;
  EXPECT_EQ(base::mask_to_text(bytes(image), image.size()), text);  // all 50 lines
  // The build's REAL.MSK is this text built by the tool.
  std::string built = slurp(std::string(KEYSTEAD_BINARY_DIR) + "/REAL.MSK");
  EXPECT_EQ(built, std::string(image.begin(), image.end()));

  base::MaskTables t;
  base::parse_mask(bytes(image), image.size(), t);
  // Fields and text rows count from 1. The assertion stops the test here because the checks below
  // read fields 1 to 3.
  ASSERT_GE(t.count, 3);
  EXPECT_EQ(t.ignored_markers, 0);
  EXPECT_EQ(t.fields[1].LEN, 10);  // listing code
  EXPECT_EQ(t.fields[2].LEN, 15);  // second search field
  EXPECT_GE(t.fields[3].LEN, 13);  // price: "100000-150000" is a search range
  EXPECT_NE(t.text[t.fields[3].Y].find("Price:"), std::string::npos);
  int total = 0;
  for (int k = 1; k <= t.count; ++k) {
    const base::MaskField& f = t.fields[k];
    SCOPED_TRACE("field " + std::to_string(k));
    total += f.LEN;
    EXPECT_LE(f.Y, 22);          // rows 23 to 25 belong to the program
    EXPECT_LE(f.X + f.LEN, 80);  // the value, from X + 1, stays on its row
    // The columns the form blanks for the field (X to X + LEN) hold no text,
    // so a value never covers a label or another field.
    const std::string& line = t.text[f.Y];
    // X counts columns from 1 and substr from 0. With X 10 and LEN 10 this takes 11 characters,
    // columns 10 to 20. substr stops at the end of a short line, hence the comparison with
    // area.size() blanks instead of LEN + 1.
    std::string area =
        line.substr(static_cast<std::size_t>(f.X - 1), static_cast<std::size_t>(f.LEN + 1));
    EXPECT_EQ(area, std::string(area.size(), ' ')) << line;
  }
  // Each field costs its length plus one byte of the 1369 in the packed record, so three fields
  // may have 1366 characters between them.
  EXPECT_LE(total, 1369 - t.count);
  for (int r = 23; r <= 50; ++r) EXPECT_EQ(t.text[r], "") << r;
}

TEST_F(MaskTool, RoundTripOfACustomText) {
  const std::string text = lines({
      "┌──── Farm and land ────┐ ½ acre  ",  // trailing blanks kept
      "│ Parcel:10 Owner:15    │ Price:13",
      "",
      "Café façade: 5",
  });
  base::MaskImage image;
  std::string error;
  ASSERT_TRUE(base::mask_from_text(text, image, error)) << error;
  // Every line in the image starts with its length byte. The count of 34 includes the two trailing
  // blanks; the box characters and the ½ count as one each, though they take several bytes in
  // UTF-8.
  EXPECT_EQ(image[0], 34);  // characters, not UTF-8 bytes
  // 0xDA is ┌ in code page 437, the first character after the length byte.
  EXPECT_EQ(image[1], 0xDA);
  std::string back = base::mask_to_text(bytes(image), image.size());
  EXPECT_EQ(back, text + std::string(46, '\n'));  // padded to 50 lines

  // The loader reads what the tool wrote.
  write_file("REAL.MSK", std::string(image.begin(), image.end()));
  // LOAD_MASK takes no arguments and leaves its result in globals, which the checks below read.
  ASSERT_EQ(run([] { base::LOAD_MASK(); }), 0);
  ASSERT_EQ(base::MASK_FIELD_COUNT, 4);
  // X is the column after the colon: the one behind "Parcel" stands in column 9, counting │ as one
  // column.
  EXPECT_EQ(base::MASK_FIELDS[1].X, 10);
  EXPECT_EQ(base::MASK_FIELDS[2].LEN, 15);
  EXPECT_EQ(base::MASK_FIELDS[3].Y, 2);
  EXPECT_EQ(base::MASK_FIELDS[3].LEN, 13);
  EXPECT_EQ(base::MASK_FIELDS[4].X, 13);
  EXPECT_EQ(base::MASK_FIELDS[4].LEN, 5);
  // The two characters after the colon, " 5", are the length and are loaded as blanks. The literal
  // is split because a, d and e are hex digits and would otherwise be taken into the \x87 escape.
  EXPECT_EQ(base::MASK_TEXT[4],
            "Caf\x82 fa\x87"
            "ade:  ");
}

TEST_F(MaskTool, RefusedTexts) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // part of the error
  };
  std::string markers76;
  for (int r = 0; r < 19; ++r) markers76 += "a: 1 b: 1 c: 1 d: 1\n";  // 76 markers
  std::string over_packed;
  for (int r = 0; r < 18; ++r) over_packed += "a:79\n";
  std::string one_over = "a:33 b:43\n";  // 1 more than fills the record (see AcceptedEdges)
  for (int r = 1; r < 20; ++r) one_over += "a:33 b:33\n";
  // Lines and columns in the messages count from 1, and columns count characters. Several texts
  // put the fault after the first line so that a wrong line number shows up.
  const std::vector<Case> cases = {
      {"51 lines", std::string(51, '\n'), "line 51:"},
      {"81 characters", "ok\n\n\n" + std::string(81, 'x') + "\n", "line 4: the line has 81"},
      {"81 box characters",
       std::string("\n") +
           [] {
             std::string s;
             // Each ═ is three bytes in UTF-8, 243 in all, yet the message must say 81.
             for (int i = 0; i < 81; ++i) s += "═";
             return s;
           }(),
       "line 2: the line has 81"},
      {"marker in column 79", "\n" + std::string(78, '.') + ":5\n",
       "line 2: the marker in column 79"},
      {"marker in column 80", std::string(79, '.') + ":\n", "line 1: the marker in column 80"},
      {"length not a number", "Code:ab\n", "line 1: the marker in column 5 has the length \"ab\""},
      {"length 0", "\nCode:00\n", "line 2: the marker in column 5 has the length \"00\""},
      {"length 80", "Code:80\n", "has the length \"80\""},
      {"negative length", "Code:-1\n", "has the length \"-1\""},
      {"two blanks", "Code:  \n", "has the length \"  \""},
      {"length past the line's end", "Code:1\n", "line 1: the marker in column 5 is not followed"},
      {"colon at the end", "\n\nNote:\n", "line 3: the marker in column 5 is not followed"},
      {"tab", "a\tb:10\n", "line 1: column 2 holds a control character"},
      {"outside code page 437", "Price €:10\n", "line 1: column 7 holds a character outside"},
      {"malformed UTF-8", "\xff\n", "line 1: column 1 holds a character outside"},
      {"glyph of a control code", "\n• item\n", "line 2: column 1 holds the character •"},
      {"76 markers", markers76, "line 19: the marker in column 17 is field 76"},
      {"packed record limit", over_packed,
       "line 18: the marker in column 2 makes the fields too long"},
      {"packed record one byte over", one_over, "line 20: the marker in column 7 makes the fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::MaskImage image;
    std::string error;
    EXPECT_FALSE(base::mask_from_text(c.text, image, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_F(MaskTool, AcceptedEdges) {
  struct Case {
    const char* name;
    std::string text;
  };
  // 39 fields of 33 characters and one of 42: 40 fields adding up to exactly
  // 1369 - 40 = 1329 fill the packed record to its last byte.
  std::string full;
  for (int r = 0; r < 20; ++r) full += (r == 0 ? "a:33 b:42\n" : "a:33 b:33\n");
  std::string markers75;
  // 75 fields of length 1 need only 150 bytes of the packed record, so this tests the limit on the
  // number of fields alone.
  for (int r = 0; r < 15; ++r) markers75 += "a: 1 b: 1 c: 1 d: 1 e: 1\n";
  // A marker is a colon and two length characters, so column 78 is the last where it fits in 80.
  // One blank beside a digit is accepted on either side. In "c:79" the value would run past column
  // 80 and the text is still accepted: only the standard mask's test checks that fields stay on
  // their row.
  const std::vector<Case> cases = {
      {"packed record full", full},
      {"75 markers", markers75},
      {"50 lines", std::string(50, '\n')},
      {"marker in column 78", std::string(77, '.') + ":12\n"},
      {"lengths 1 and 79 with blanks", "a: 1 b:1  c:79\n"},
      {"colons after line 24 are text",
       std::string(24, '\n') + "Note: x:  -- " + std::string(67, ':') + "\n"},
      {"CRLF line ends", "Code:10\r\nOwner:15\r\n"},
      {"no final line end", "Code:10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::MaskImage image;
    std::string error;
    EXPECT_TRUE(base::mask_from_text(c.text, image, error)) << error;
  }
}

TEST_F(MaskTool, TheToolBuildsDumpsAndRefuses) {
  const std::string text = lines({"Code:10 Owner:15", "Price:13"});
  write_file("in.txt", text);
  std::string out;
  ASSERT_EQ(tool("build in.txt " + dir + "/OUT.MSK", out), 0) << out;
  // 50 lines of 81 bytes, a length byte and 80 characters each.
  EXPECT_EQ(read_file("OUT.MSK").size(), 4050u);
  ASSERT_EQ(tool("dump " + dir + "/OUT.MSK", out), 0);
  EXPECT_EQ(out, text + std::string(48, '\n'));

  // Exit status 1 means the text was refused, and 2 that the input was missing or is no mask file.
  // In neither case may a build leave an output file behind.
  write_file("bad.txt", "ok\nCode:x1\n");
  EXPECT_EQ(tool("build bad.txt " + dir + "/BAD.MSK", out), 1);
  EXPECT_NE(out.find("bad.txt: line 2:"), std::string::npos) << out;
  EXPECT_FALSE(file_exists("BAD.MSK"));

  EXPECT_EQ(tool("build missing.txt " + dir + "/X.MSK", out), 2);
  EXPECT_FALSE(file_exists("X.MSK"));

  // Files that cannot be masks are refused, not shown as one.
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"a text", "hello\n",
       "line 1 gives its length as 104; a mask line holds at most 80 characters"},
      {"a later line", std::string(1, '\0') + std::string(80, ' ') + "\x51",
       "line 2 gives its length as 81; a mask line holds at most 80 characters"},
      {"too long", read_file("OUT.MSK") + "x", "it holds 4051 bytes; a mask file holds 4050"},
      {"empty", "", "it is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("NOT.MSK", c.bytes);
    EXPECT_EQ(tool("dump " + dir + "/NOT.MSK", out), 2);
    // Comparing the whole output also proves that no part of the file was dumped before the
    // refusal.
    EXPECT_EQ(out, "keystead-mask: " + dir + "/NOT.MSK is not a mask file: " + c.reason + "\n");
  }
}

}  // namespace
