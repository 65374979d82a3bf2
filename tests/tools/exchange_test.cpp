// Listings out to comma-separated values and back: the columns, a round trip
// into an empty set, the add form's checks on every row, all or nothing,
// progress; and the comma-separated values themselves.
#include <filesystem>
#include <sstream>

#include "base/screen_mask.h"
#include "platform/cp437.h"
#include "storage/csv.h"
#include "tools/tools_support.h"

namespace {

using namespace tools_test;

std::string exported(const std::string& prefix = "") {
  std::ostringstream out;
  std::vector<std::string> problems;
  EXPECT_GE(storage::export_listings(prefix, out, problems), 0);
  EXPECT_TRUE(problems.empty()) << joined(problems);
  return out.str();
}

storage::IMPORT_RESULT import(const std::string& text, bool all_or_nothing = false,
                              const std::string& prefix = "") {
  storage::IMPORT_OPTIONS o;
  o.ALL_OR_NOTHING = all_or_nothing;
  storage::IMPORT_RESULT r;
  storage::import_listings(prefix, text, o, r);
  return r;
}

TEST_F(ToolsTest, ColumnsAreTheMaskLabelsThenTheMarketDataLabels) {
  std::vector<std::string> names = storage::column_names();
  ASSERT_EQ(names.size(), static_cast<std::size_t>(base::MASK_FIELD_COUNT) + 18);
  const std::vector<std::string> first{"Listing code", "Owner (last)", "Price", "Address",
                                       "Listed",       "City",         "State"};
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7), first);
  EXPECT_EQ(names[static_cast<std::size_t>(base::MASK_FIELD_COUNT)], "Sale status");
  EXPECT_EQ(names.back(), "Residuals");

  // Empty labels get the field's number; a label met twice (here also a
  // market data label) gets it too.
  base::MaskImage image;
  std::string error;
  ASSERT_TRUE(base::mask_from_text("Code: 5    Area:12\n:5      Buyer: 8\nArea: 4\n", image, error))
      << error;
  ASSERT_TRUE(base::install_mask(image.data(), image.size()));
  names = storage::column_names();
  const std::vector<std::string> mine{"Code", "Area (field 2)", "Field 3", "Buyer (field 4)",
                                      "Area (field 5)"};
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5), mine);
  EXPECT_EQ(names[5], "Sale status");
}

TEST_F(ToolsTest, ExportThenImportIntoAnEmptySetGivesTheSameListings) {
  std::vector<Listing> listings;
  for (int i = 1; i <= 40; ++i) listings.push_back(numbered(i));
  listings.push_back({"Q1", "O'Brien, Jr.", "250000", "  12 \"Elm\" Court", "S", "Lee", "3.5",
                      "12/31/99", "245000"});
  listings.push_back({"Q2", "", "0", "", "", "", "", "", ""});
  // Accented values, in PC bytes: exported as UTF-8 and taken back the same.
  listings.push_back({"\x90T\x90",
                      "M\x81ller-Pe\xa4"
                      "a",
                      "1", "Caf\x82 \x9a \xe1 \x9c", "S",
                      "Ren\x82"
                      "e",
                      "1", "", ""});
  make_set(listings, {5});
  const std::string text = exported();
  EXPECT_NE(text.find("\r\n\u00c9T\u00c9,M\u00fcller-Pe\u00f1a,1,Caf\u00e9 \u00dc \u00df \u00a3,"),
            std::string::npos);
  EXPECT_NE(text.find(",Ren\u00e9e,"), std::string::npos);
  EXPECT_TRUE(text.starts_with("Listing code,Owner (last),Price,Address,Listed,"))
      << text.substr(0, 200);
  EXPECT_NE(text.find("\r\nQ1,\"O'Brien, Jr.\",250000,\"  12 \"\"Elm\"\" Court\","),
            std::string::npos);

  std::filesystem::create_directory("office2");
  drives::map_drive('K', "office2");
  storage::IMPORT_RESULT r = import(text, false, "K:");
  EXPECT_TRUE(joined(r.MESSAGES).empty()) << joined(r.MESSAGES);
  EXPECT_TRUE(r.CREATED_SET);
  EXPECT_EQ(r.STORED, 42);

  auto before = stored_listings();
  auto after = stored_listings("K:");
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [code, b] : before) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(after.count(code));
    const auto& a = after[code];
    EXPECT_EQ(a.values, b.values);
    for (const storage::MARKET_FIELD& m : storage::MARKET_FIELDS)
      EXPECT_EQ(a.rec.*m.MEMBER, b.rec.*m.MEMBER) << m.LABEL;
  }
  storage::SET_CHECK sound = check("K:");
  EXPECT_TRUE(sound.PROBLEMS.empty()) << joined(sound.PROBLEMS);
  EXPECT_EQ(exported("K:"), text);
}

const char* const MIXED_ROWS =
    "Listing code,Owner (last),Price,Listing date,Selling price\r\n"
    "A1,Smith,\"$125,000\",01/15/87,99000\r\n"  // 2 good: the price is cleaned
    "L0001,Dup on file,5,,\r\n"                 // 3
    "a1,Case copy,5,,\r\n"                      // 4
    "B1,Bad price,12a,,\r\n"                    // 5
    "C1,Bad date,5,13/01/86,\r\n"               // 6
    ",No code,5,,\r\n"                          // 7
    "D1,Too many,5,,,extra\r\n"                 // 8
    "\"E 1\",\"Quoted, name\",7,,\r\n"          // 9 good: the code loses its blank
    "ABCDEFGHIJKLMN,Long code,5,,\r\n"          // 10
    "F1,x,5,,12a5\r\n";                         // 11

const char* const MIXED_REASONS[] = {
    "line 3: the listing code \"L0001\" is already on file.",
    "line 4: the listing code \"a1\" is the same as on line 2.",
    "line 5: the price \"12a\" is not an amount.",
    "line 6: Listing date \"13/01/86\" is not a date (mm/dd/yy, mm/dd/yyyy or yyyy-mm-dd).",
    "line 7: the listing code is empty.",
    "line 8: the row has 6 values; the header names 5 columns.",
    "line 10: Listing code is 14 characters long; its field holds 10.",
    "line 11: Selling price \"12a5\" is not a number.",
};

TEST_F(ToolsTest, ImportStoresTheGoodRowsAndReportsEachBadOneByItsLine) {
  make_numbered_set(3);
  storage::IMPORT_RESULT r = import(MIXED_ROWS);
  EXPECT_FALSE(r.REFUSED);
  EXPECT_EQ(r.ROWS, 10);
  EXPECT_EQ(r.STORED, 2);
  EXPECT_EQ(r.BAD, 8);
  EXPECT_EQ(r.MESSAGES,
            std::vector<std::string>(std::begin(MIXED_REASONS), std::end(MIXED_REASONS)));

  auto all = stored_listings();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all["A1"].values[3].substr(0, 7), "125000 ");
  EXPECT_EQ(all["A1"].rec.LISTING_DATE, "01/15/87");
  EXPECT_EQ(all["A1"].rec.TOTAL_COMM_PCT, "0");  // market numbers normalised
  EXPECT_EQ(all["E1"].values[2].substr(0, 13), "Quoted, name ");
  storage::SET_CHECK sound = check();
  EXPECT_TRUE(sound.PROBLEMS.empty()) << joined(sound.PROBLEMS);
}

TEST_F(ToolsTest, AllOrNothingStoresNothingWhenARowIsBad) {
  make_numbered_set(3);
  const std::string dat = read_file("REAL.DAT"), in1 = read_file("REAL.IN1");
  storage::IMPORT_RESULT r = import(MIXED_ROWS, true);
  EXPECT_EQ(r.STORED, 0);
  EXPECT_EQ(r.BAD, 8);
  EXPECT_EQ(r.MESSAGES.size(), 8u);
  EXPECT_EQ(read_file("REAL.DAT"), dat);
  EXPECT_EQ(read_file("REAL.IN1"), in1);

  // Into a folder without files: none are made.
  std::filesystem::create_directory("empty");
  drives::map_drive('K', "empty");
  r = import(MIXED_ROWS, true, "K:");
  EXPECT_EQ(r.STORED, 0);
  EXPECT_FALSE(file_exists("empty/REAL.DAT"));

  // Without bad rows everything is stored.
  r = import("Listing code,Price\nN1,5\nN2,6\n", true);
  EXPECT_EQ(r.STORED, 2);
  EXPECT_EQ(stored_listings().size(), 5u);
}

TEST_F(ToolsTest, ImportRefusesFilesItCannotReadAndSetsThatAreNotSound) {
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"an unknown column", "Listing code,Colour\nA,red\n",
       "line 1: the column \"Colour\" is neither a field of the mask nor a market data field."},
      {"a column twice", "Listing code,Price,price\nA,1,2\n",
       "line 1: the column \"price\" appears twice."},
      {"no code column", "Price\n5\n",
       "line 1: there is no column \"Listing code\"; every listing needs its code."},
      {"an open quote", "Listing code,Price\n\"A,5\n", "line 2: a quoted value is not closed"},
      {"no header", "", "The file holds no header row."},
  };
  make_numbered_set(2);
  const std::string dat = read_file("REAL.DAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    storage::IMPORT_RESULT r = import(c.text);
    EXPECT_TRUE(r.REFUSED);
    ASSERT_EQ(r.MESSAGES.size(), 1u);
    EXPECT_EQ(r.MESSAGES[0], c.reason);
  }
  EXPECT_EQ(read_file("REAL.DAT"), dat);

  poke16("REAL.IN1", 4, 300);  // the code index's root outside the file
  storage::IMPORT_RESULT r = import("Listing code\nZ9\n");
  EXPECT_TRUE(r.REFUSED);
  EXPECT_NE(joined(r.MESSAGES).find("The listing files are not sound"), std::string::npos);
  EXPECT_EQ(read_file("REAL.DAT"), dat);

  std::remove("REAL.IN2");
  r = import("Listing code\nZ9\n");
  EXPECT_TRUE(r.REFUSED);
  EXPECT_NE(joined(r.MESSAGES).find("Only some of"), std::string::npos);
}

// Rows stream in and are stored a batch at a time: a file that breaks off
// keeps the batches committed before the break, and is refused whole when
// none was.
TEST_F(ToolsTest, ImportOfAFileThatBreaksOffKeepsTheBatchesBeforeIt) {
  const std::string broken = "Listing code\nA\nB\nC\nD\nE\n\"F\nG\n";
  struct Case {
    int batch;
    bool refused;
    int stored;
  };
  for (const Case& c : {Case{2, false, 4}, Case{10, true, 0}}) {
    SCOPED_TRACE(c.batch);
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) std::remove(f);
    storage::IMPORT_OPTIONS o;
    o.BATCH_ROWS = c.batch;
    storage::IMPORT_RESULT r;
    storage::import_listings("", broken, o, r);
    EXPECT_EQ(r.REFUSED, c.refused);
    EXPECT_EQ(r.CUT_SHORT, !c.refused);
    EXPECT_EQ(r.STORED, c.stored);
    ASSERT_FALSE(r.MESSAGES.empty());
    EXPECT_TRUE(r.MESSAGES.back().starts_with("line 7: a quoted value is not closed"))
        << r.MESSAGES.back();
    // A folder without listing files is left without them when nothing was stored.
    EXPECT_EQ(file_exists("REAL.DAT"), c.stored > 0);
    if (c.stored > 0) {
      EXPECT_EQ(stored_listings().size(), static_cast<std::size_t>(c.stored));
    }
  }
}

TEST_F(ToolsTest, ImportShowsItsProgressAfterEachBatch) {
  std::vector<int> progress;
  storage::IMPORT_OPTIONS o;
  o.PROGRESS = [&progress](int stored) { progress.push_back(stored); };
  o.BATCH_ROWS = 2;
  storage::IMPORT_RESULT r;
  storage::import_listings("", "Listing code\nA\nB\nC\nD\nE\n", o, r);
  EXPECT_EQ(r.STORED, 5);
  EXPECT_EQ(progress, (std::vector<int>{2, 4, 5}));

  // A batch that stores nothing shows nothing.
  progress.clear();
  storage::import_listings("", "Listing code\nA\nB\n", o, r);
  EXPECT_EQ(r.BAD, 2);
  EXPECT_TRUE(progress.empty());
}

// The listing form takes the PC character set without its control bytes; a
// row holding anything else is refused with that character named, and a
// file that is not UTF-8 is said to be so.
TEST_F(ToolsTest, ImportNamesTheCharactersTheFormCannotTake) {
  struct Case {
    const char* what;
    std::string column, value;
    std::string reason;
  };
  const Case cases[] = {
      {"a tab", "Owner (last)", "\"Smith\tJr\"",
       "line 2: Owner (last) holds a tab, which the forms do not accept."},
      {"a delete", "Owner (last)", "Smith\x7F",
       "line 2: Owner (last) holds the control character U+007F, which the forms do not accept."},
      {"a no-break space", "Owner (last)",
       "M\xC2\xA0"
       "ller",
       "line 2: Owner (last) holds a no-break space, which the forms do not accept."},
      {"a glyph of a control byte", "Owner (last)", "\xE2\x98\xBA",
       "line 2: Owner (last) holds \u263A, which the forms do not accept."},
      {"outside the PC characters", "Owner (last)", "\xE2\x82\xAC",
       "line 2: Owner (last) holds \u20AC, a character outside the PC character set."},
      {"a Turkish name", "Owner (last)", "\u00C7a\u011Flar",
       "line 2: Owner (last) holds \u011F, a character outside the PC character set."},
      {"a line break in the remarks", "1", "\"Sunny\r\nquiet\"",
       "line 2: the remarks hold a line break (in column \"1\"); each line of the remarks has a "
       "column of its own."},
      {"a line break elsewhere", "Owner (last)", "\"Smith\nJones\"",
       "line 2: Owner (last) holds a line break, which the forms do not accept."},
      {"a cp1252 byte", "Owner (last)", "Fran\xE7ois",
       "line 2: Owner (last) is not UTF-8 text (it holds the byte 0xE7)."},
      {"a cut UTF-8 character", "Owner (last)", "Fran\xC3",
       "line 2: Owner (last) is not UTF-8 text (it holds the byte 0xC3)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    storage::IMPORT_RESULT r = import("Listing code," + c.column + "\nA1," + c.value + "\n");
    EXPECT_EQ(r.STORED, 0);
    EXPECT_EQ(r.MESSAGES, std::vector<std::string>{c.reason});
    EXPECT_EQ(r.NOT_UTF8_AT, c.reason.find("UTF-8") != std::string::npos ? 2 : 0);
  }
  // A header that is not UTF-8 refuses the file, with the line.
  storage::IMPORT_RESULT r = import("Listing code,Ann\xE9\x65\nA1,2\n");
  EXPECT_TRUE(r.REFUSED);
  EXPECT_EQ(joined(r.MESSAGES),
            "line 1: the file is not UTF-8 text (it holds the byte 0xE9); a file saved in another "
            "character set imports with --encoding NAME (cp1252 for a Windows spreadsheet's).\n");

  // Every printable ASCII character is taken, and every letter and sign of
  // the PC set above it (128 to 254), stored as its PC byte.
  std::string all;
  for (int b = ' '; b <= 254; ++b)
    if (b != ',' && b != '"' && b != 127) all += static_cast<char>(b);
  std::string header = "Listing code", row = "A1";
  std::vector<int> remarks;  // the fields of the remark lines "1:" to "3:"
  for (int line = 1; line <= 3; ++line) {
    header += "," + std::to_string(line);
    row += "," + cp437::to_utf8(all.substr(static_cast<std::size_t>(line - 1) * 74, 74));
    for (int k = 1; k <= base::MASK_FIELD_COUNT; ++k)
      if (storage::mask_label(k) == std::to_string(line)) remarks.push_back(k);
  }
  ASSERT_EQ(remarks.size(), 3u);
  r = import(header + "\n" + row + "\n");
  EXPECT_EQ(r.STORED, 1) << joined(r.MESSAGES);
  std::string stored;
  for (int k : remarks) stored += stored_listings()["A1"].values[static_cast<std::size_t>(k)];
  EXPECT_EQ(stored.substr(0, all.size()), all);
}

TEST(Csv, RowsAreQuotedOnlyWhereTheyMustBe) {
  EXPECT_EQ(csv::format_row({"a", "", "b c"}), "a,,b c\r\n");
  EXPECT_EQ(csv::format_row({"a,b", "say \"hi\"", "two\nlines"}),
            "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\r\n");
}

TEST(Csv, ParsingRowsAndTheirLines) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {"CR LF rows", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"LF rows, no final end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"empty fields", ",\n,x,\n", {{"", ""}, {"", "x", ""}}, {1, 2}},
      {"quotes, commas and doubled quotes", "\"a,b\",\"c\"\"d\"\n", {{"a,b", "c\"d"}}, {1}},
      {"a line end inside quotes", "\"two\nlines\",x\ny\n", {{"two\nlines", "x"}, {"y"}}, {1, 3}},
      {"blank lines are no rows", "a\n\n\r\nb\n", {{"a"}, {"b"}}, {1, 4}},
      {"a byte-order mark", "\xEF\xBB\xBFh\n", {{"h"}}, {1}},
      {"a CR inside a value, a CR at the very end",
       "a\rb,c\r\nd\r",
       {{"a\rb", "c"}, {"d"}},
       {1, 2}},
      {"a quoted value at the very end", "x,\"y\"", {{"x", "y"}}, {1}},
  };
  // The whole text at once, and read a few bytes at a time, so that every
  // byte of every case stands once at the edge of a block.
  for (const Case& c : cases) {
    for (std::size_t block :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}}) {
      SCOPED_TRACE(std::string(c.what) + ", block " + std::to_string(block));
      std::vector<csv::Row> rows;
      std::string error;
      if (block == 0) {
        ASSERT_TRUE(csv::parse(c.text, rows, error)) << error;
      } else {
        std::size_t at = 0;
        const std::string text = c.text;
        csv::Reader reader(
            [&](char* buf, std::size_t n) {
              const std::size_t got = std::min(n, text.size() - at);
              text.copy(buf, got, at);
              at += got;
              return got;
            },
            block);
        for (csv::Row row; reader.next(row);) rows.push_back(row);
        ASSERT_EQ(reader.error(), "");
      }
      ASSERT_EQ(rows.size(), c.rows.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].fields, c.rows[i]);
        EXPECT_EQ(rows[i].line, c.lines[i]);
      }
    }
  }
  std::vector<csv::Row> rows;
  std::string error;
  EXPECT_FALSE(csv::parse("a\n\"open,\nb\n", rows, error));
  EXPECT_EQ(error, "line 2: a quoted value is not closed");
  EXPECT_FALSE(csv::parse("\"a\"b,c\n", rows, error));
  EXPECT_EQ(error, "line 1: a quoted value is followed by text before the next comma");
}

}  // namespace
