// Listings out to comma-separated values and back: the columns, a round trip
// into an empty set, the add form's checks on every row, all or nothing,
// progress; and the comma-separated values themselves.
#include <filesystem>
#include <sstream>

#include "base/csv.h"
#include "base/screen_mask.h"
#include "platform/cp437.h"
#include "tools/tools_support.h"

namespace {

using namespace tools_test;

std::string exported(const std::string& prefix = "") {
  std::ostringstream out;
  std::vector<std::string> problems;
  EXPECT_GE(storage::export_listings(*storage_test::folder_book(prefix), out, problems), 0);
  EXPECT_TRUE(problems.empty()) << joined(problems);
  return out.str();
}

storage::ImportResult import(const std::string& text, bool all_or_nothing = false,
                             const std::string& prefix = "") {
  storage::ImportOptions o;
  o.all_or_nothing = all_or_nothing;
  storage::ImportResult r;
  storage::import_listings(*storage_test::folder_book(prefix), text, o, r);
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
  storage::ImportResult r = import(text, false, "K:");
  EXPECT_TRUE(joined(r.messages).empty()) << joined(r.messages);
  EXPECT_TRUE(r.created_set);
  EXPECT_EQ(r.stored, 42);

  auto before = stored_listings();
  auto after = stored_listings("K:");
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [code, b] : before) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(after.count(code));
    const auto& a = after[code];
    EXPECT_EQ(a.values, b.values);
    for (const storage::MarketField& m : storage::kMarketFields)
      EXPECT_EQ(a.rec.*m.member, b.rec.*m.member) << m.label;
  }
  storage::SetCheck sound = check("K:");
  EXPECT_TRUE(sound.problems.empty()) << joined(sound.problems);
  EXPECT_EQ(exported("K:"), text);
}

const char* const kMixedRows =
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

const char* const kMixedReasons[] = {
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
  storage::ImportResult r = import(kMixedRows);
  EXPECT_FALSE(r.refused);
  EXPECT_EQ(r.rows, 10);
  EXPECT_EQ(r.stored, 2);
  EXPECT_EQ(r.bad, 8);
  EXPECT_EQ(r.messages,
            std::vector<std::string>(std::begin(kMixedReasons), std::end(kMixedReasons)));

  auto all = stored_listings();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all["A1"].values[3].substr(0, 7), "125000 ");
  EXPECT_EQ(all["A1"].rec.LISTING_DATE, "01/15/87");
  EXPECT_EQ(all["A1"].rec.TOTAL_COMM_PCT, "0");  // market numbers normalised
  EXPECT_EQ(all["E1"].values[2].substr(0, 13), "Quoted, name ");
  storage::SetCheck sound = check();
  EXPECT_TRUE(sound.problems.empty()) << joined(sound.problems);
}

TEST_F(ToolsTest, AllOrNothingStoresNothingWhenARowIsBad) {
  make_numbered_set(3);
  const std::string dat = read_file("REAL.DAT"), in1 = read_file("REAL.IN1");
  storage::ImportResult r = import(kMixedRows, true);
  EXPECT_EQ(r.stored, 0);
  EXPECT_EQ(r.bad, 8);
  EXPECT_EQ(r.messages.size(), 8u);
  EXPECT_EQ(read_file("REAL.DAT"), dat);
  EXPECT_EQ(read_file("REAL.IN1"), in1);

  // Into a folder without files: none are made.
  std::filesystem::create_directory("empty");
  drives::map_drive('K', "empty");
  r = import(kMixedRows, true, "K:");
  EXPECT_EQ(r.stored, 0);
  EXPECT_FALSE(file_exists("empty/REAL.DAT"));

  // Without bad rows everything is stored.
  r = import("Listing code,Price\nN1,5\nN2,6\n", true);
  EXPECT_EQ(r.stored, 2);
  EXPECT_EQ(stored_listings().size(), 5u);
}

TEST_F(ToolsTest, AllOrNothingFillsREALDATToItsLastRecordAndNoFurther) {
  // A set of three with one freed record: room for every record number up to
  // the last one the file can hold, the freed one included.
  make_numbered_set(4, {1});
  const int room = storage::kMaxRecords - 5 + 1;
  auto rows = [](int n) {
    std::string text = "Listing code,Price\n";
    for (int i = 0; i < n; ++i) text += "F" + std::to_string(i) + ",5\n";
    return text;
  };
  const std::string dat = read_file("REAL.DAT");
  storage::ImportResult r = import(rows(room + 1), true);
  // The row behind the header and the first room rows is the one refused.
  EXPECT_EQ(r.stored, 0);
  EXPECT_EQ(r.full_at, room + 2);
  EXPECT_EQ(read_file("REAL.DAT"), dat);

  r = import(rows(room), true);
  EXPECT_EQ(joined(r.messages), "");
  EXPECT_EQ(r.full_at, 0);
  EXPECT_EQ(r.stored, room);
  EXPECT_EQ(read_file("REAL.DAT").size(),
            static_cast<std::size_t>(storage::kMaxRecords) * storage::kDataRecLen);
  EXPECT_TRUE(check().problems.empty()) << joined(check().problems);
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
    storage::ImportResult r = import(c.text);
    EXPECT_TRUE(r.refused);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], c.reason);
  }
  EXPECT_EQ(read_file("REAL.DAT"), dat);

  poke16("REAL.IN1", 4, 300);  // the code index's root outside the file
  storage::ImportResult r = import("Listing code\nZ9\n");
  EXPECT_TRUE(r.refused);
  EXPECT_NE(joined(r.messages).find("The listing files are not sound"), std::string::npos);
  EXPECT_EQ(read_file("REAL.DAT"), dat);

  std::remove("REAL.IN2");
  r = import("Listing code\nZ9\n");
  EXPECT_TRUE(r.refused);
  EXPECT_NE(joined(r.messages).find("Only some of"), std::string::npos);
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
    storage::ImportOptions o;
    o.batch_rows = c.batch;
    storage::ImportResult r;
    storage::import_listings(*storage_test::folder_book(""), broken, o, r);
    EXPECT_EQ(r.refused, c.refused);
    EXPECT_EQ(r.cut_short, !c.refused);
    EXPECT_EQ(r.stored, c.stored);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_TRUE(r.messages.back().starts_with("line 7: a quoted value is not closed"))
        << r.messages.back();
    // A folder without listing files is left without them when nothing was stored.
    EXPECT_EQ(file_exists("REAL.DAT"), c.stored > 0);
    if (c.stored > 0) {
      EXPECT_EQ(stored_listings().size(), static_cast<std::size_t>(c.stored));
    }
  }
}

TEST_F(ToolsTest, ImportShowsItsProgressAfterEachBatch) {
  std::vector<int> progress;
  storage::ImportOptions o;
  o.progress = [&progress](int stored) { progress.push_back(stored); };
  o.batch_rows = 2;
  storage::ImportResult r;
  storage::import_listings(*storage_test::folder_book(""), "Listing code\nA\nB\nC\nD\nE\n", o, r);
  EXPECT_EQ(r.stored, 5);
  EXPECT_EQ(progress, (std::vector<int>{2, 4, 5}));

  // A batch that stores nothing shows nothing.
  progress.clear();
  storage::import_listings(*storage_test::folder_book(""), "Listing code\nA\nB\n", o, r);
  EXPECT_EQ(r.bad, 2);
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
    storage::ImportResult r = import("Listing code," + c.column + "\nA1," + c.value + "\n");
    EXPECT_EQ(r.stored, 0);
    EXPECT_EQ(r.messages, std::vector<std::string>{c.reason});
    EXPECT_EQ(r.not_ut_f8_at, c.reason.find("UTF-8") != std::string::npos ? 2 : 0);
  }
  // A header that is not UTF-8 refuses the file, with the line.
  storage::ImportResult r = import("Listing code,Ann\xE9\x65\nA1,2\n");
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(joined(r.messages),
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
  EXPECT_EQ(r.stored, 1) << joined(r.messages);
  std::string stored;
  for (int k : remarks) stored += stored_listings()["A1"].values[static_cast<std::size_t>(k)];
  EXPECT_EQ(stored.substr(0, all.size()), all);
}

// Amounts as a spreadsheet wrote them: a comma that cannot separate
// thousands refuses the value rather than read "3,5" as 35; with
// --decimal-comma the comma marks the decimals and the point the thousands.
TEST_F(ToolsTest, ImportReadsAmountsOnlyAsTheyCanBeMeant) {
  struct Case {
    bool decimal_comma;
    const char* column;  // "Price" or "Agent one commission%"
    const char* value;
    const char* stored;  // nullptr: refused for `reason`
    const char* reason;
  };
  const char* const comma =
      "a comma there cannot separate thousands (decimal commas import with "
      "--decimal-comma)";
  const char* const point =
      "a point there cannot separate thousands, and the comma marks the decimals";
  const Case cases[] = {
      {false, "Price", "$125,000", "125000", nullptr},
      {false, "Price", "1,250,000.50", "1250000.50", nullptr},
      {false, "Price", "", "0", nullptr},
      {false, "Price", "125.000,00", nullptr, comma},
      {false, "Price", "1,0000", nullptr, comma},
      {false, "Price", "1,25", nullptr, comma},
      {false, "Price", "1.2.3", nullptr, "it holds more than one decimal point"},
      {false, "Agent one commission%", "3,5", nullptr, comma},
      {false, "Agent one commission%", "3.5", "3.5", nullptr},
      {true, "Price", "125.000,00", "125000.00", nullptr},
      {true, "Price", "$ 1.250.000", "1250000", nullptr},
      {true, "Price", "", "0", nullptr},
      {true, "Price", "125,000.00", nullptr, point},
      {true, "Price", "1,2,3", nullptr, "it holds more than one decimal comma"},
      {true, "Agent one commission%", "3,5", "3.5", nullptr},
      {true, "Agent one commission%", "3.5", nullptr, point},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string code = "N" + std::to_string(++n);
    SCOPED_TRACE(code + " " + c.value);
    storage::ImportOptions o;
    o.decimal_comma = c.decimal_comma;
    storage::ImportResult r;
    storage::import_listings(
        *storage_test::folder_book(""),
        "Listing code;" + std::string(c.column) + "\n" + code + ";" + c.value + "\n", o, r);
    const bool price = std::string(c.column) == "Price";
    if (c.stored == nullptr) {
      EXPECT_EQ(r.stored, 0);
      EXPECT_EQ(r.messages,
                std::vector<std::string>{
                    "line 2: " + (price ? std::string("the price") : c.column) + " \"" + c.value +
                    "\" is not " + (price ? "an amount" : "a number") + ": " + c.reason + "."});
      continue;
    }
    ASSERT_EQ(r.stored, 1) << joined(r.messages);
    const auto listing = stored_listings()[code];
    std::string got = price ? listing.values[3] : listing.rec.AGENT_ONE_PCT;
    got.erase(got.find_last_not_of(' ') + 1);
    EXPECT_EQ(got, c.stored);
  }
}

// Dates with four-digit years and ISO dates are the dates they are, stored
// as the form stores them, when a listing's two-digit year can mean them.
TEST_F(ToolsTest, ImportReadsDatesWithFourDigitYearsAndIsoDates) {
  struct Case {
    const char* value;
    const char* stored;  // nullptr: refused
    const char* reason;  // after "is not a date (...)"
  };
  const Case cases[] = {
      {"6/1/1986", "06/01/86", ""},
      {"1986-06-01", "06/01/86", ""},
      {"12/31/2030", "12/31/30", ""},
      {"2079-06-05", "06/05/79", ""},
      {"1/15/87", "1/15/87", ""},  // the form's own, as written
      {"1979-12-31", nullptr, ": a listing's date holds the years 1980 to 2079"},
      {"6/1/2080", nullptr, ": a listing's date holds the years 1980 to 2079"},
      {"1986-13-01", nullptr, ""},
      {"2/30/1986", nullptr, ""},
      {"6/1/19861", nullptr, ""},
      {"86-06-01", nullptr, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string code = "D" + std::to_string(++n);
    SCOPED_TRACE(c.value);
    storage::ImportResult r = import("Listing code,Listing date\n" + code + "," + c.value + "\n");
    if (c.stored == nullptr) {
      EXPECT_EQ(r.messages,
                std::vector<std::string>{"line 2: Listing date \"" + std::string(c.value) +
                                         "\" is not a date (mm/dd/yy, mm/dd/yyyy or "
                                         "yyyy-mm-dd)" +
                                         c.reason + "."});
      continue;
    }
    ASSERT_EQ(r.stored, 1) << joined(r.messages);
    EXPECT_EQ(stored_listings()[code].rec.LISTING_DATE, c.stored);
  }
}

// What a spreadsheet writes for a row without data is no row.
TEST_F(ToolsTest, ImportSkipsEmptyRows) {
  storage::ImportResult r = import("Listing code,Price\n,\nA1,5\n , \n,,,\n\nB1,6\n,\n");
  EXPECT_TRUE(r.messages.empty()) << joined(r.messages);
  EXPECT_EQ(r.rows, 2);
  EXPECT_EQ(r.stored, 2);
}

// A spreadsheet's file from a European Windows desk: separated by
// semicolons, in cp1252, with four-digit years and decimal commas.
TEST_F(ToolsTest, ImportOfAEuropeanSpreadsheetFile) {
  const std::string file =
      "Listing code;Owner (last);Price;Listing date;Agent one commission%;Address\r\n"
      "\xC7"
      "1;M\xFCller;\"125.000,00\";6/1/1986;3,5;Stra\xDF"
      "e 1\r\n"
      ";;;;;\r\n"
      "F2;Fran\xE7ois;1.250;1986-06-01;2;\"Rue du Lac; B\xE2timent A\"\r\n"
      "E3;\x80uro;1;;;\r\n";
  storage::ImportOptions o;
  o.encoding = "cp1252";
  o.decimal_comma = true;
  storage::ImportResult r;
  storage::import_listings(*storage_test::folder_book(""), file, o, r);
  EXPECT_EQ(r.rows, 3);
  EXPECT_EQ(r.stored, 2);
  EXPECT_EQ(r.messages, std::vector<std::string>{"line 5: Owner (last) holds \u20AC, a character "
                                                 "outside the PC character set."});
  auto all = stored_listings();
  const auto& c1 =
      all["\x80"
          "1"];  // Ç in the PC character set
  EXPECT_EQ(c1.values[2].substr(0, 7), "M\x81ller ");
  EXPECT_EQ(c1.values[3].substr(0, 10), "125000.00 ");
  EXPECT_EQ(c1.values[4].substr(0, 9),
            "Stra\xE1"
            "e 1 ");
  EXPECT_EQ(c1.rec.LISTING_DATE, "06/01/86");
  EXPECT_EQ(c1.rec.AGENT_ONE_PCT, "3.5");
  const auto& f2 = all["F2"];
  EXPECT_EQ(f2.values[2].substr(0, 9), "Fran\x87ois ");
  EXPECT_EQ(f2.values[3].substr(0, 5), "1250 ");
  EXPECT_EQ(f2.values[4].substr(0, 22), "Rue du Lac; B\x83timent A");
  EXPECT_EQ(f2.rec.LISTING_DATE, "06/01/86");

  // Read as UTF-8 it is said not to be, from its first such line; a name
  // iconv does not know, and a byte cp1252 leaves undefined, are said so.
  for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) std::remove(f);
  o.encoding.clear();
  storage::import_listings(*storage_test::folder_book(""), file, o, r);
  EXPECT_EQ(r.stored, 0);
  EXPECT_EQ(r.not_ut_f8_at, 2);
  o.encoding = "no-such-set";
  storage::import_listings(*storage_test::folder_book(""), file, o, r);
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(r.messages,
            std::vector<std::string>{"The character set \"no-such-set\" is not known here."});
  o.encoding = "cp1252";
  storage::import_listings(*storage_test::folder_book(""), "Listing code,Owner (last)\nA1,x\x81y\n",
                           o, r);
  EXPECT_EQ(r.messages, std::vector<std::string>{"line 2: Owner (last) holds a byte that is no "
                                                 "character of cp1252."});
}

// Export with another separator and a byte-order mark, and the file read
// back by the separator of its header, or the one given.
TEST_F(ToolsTest, ExportAndImportWithAnotherSeparator) {
  make_set({numbered(1), {"Q1", "O'Brien; Jr.", "250000", "12, Elm Court", "S", "", "", "", ""}});
  std::ostringstream out;
  std::vector<std::string> problems;
  storage::ExportOptions eo;
  eo.separator = ';';
  eo.bom = true;
  ASSERT_EQ(storage::export_listings(*storage_test::folder_book(""), out, problems, eo), 2);
  const std::string text = out.str();
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBFListing code;Owner (last);Price;"))
      << text.substr(0, 50);
  EXPECT_NE(text.find("\r\nQ1;\"O'Brien; Jr.\";250000;12, Elm Court;"), std::string::npos);

  std::filesystem::create_directory("office2");
  drives::map_drive('K', "office2");
  storage::ImportResult r = import(text, false, "K:");
  EXPECT_EQ(r.stored, 2) << joined(r.messages);
  EXPECT_EQ(stored_listings("K:")["Q1"].values[2].substr(0, 13), "O'Brien; Jr. ");

  // A separator given is used whatever the header holds.
  storage::ImportOptions o;
  o.separator = ',';
  storage::import_listings(*storage_test::folder_book("K:"), "Listing code;Price\nZ;1\n", o, r);
  EXPECT_EQ(r.messages,
            std::vector<std::string>{"line 1: the column \"Listing code;Price\" is neither "
                                     "a field of the mask nor a market data field."});
}

// REAL.DAT's record numbers end at 32 766 listings: the import stops at the
// first row past them, keeping those before it, and reads no further.
TEST_F(ToolsTest, ImportStopsAtTheFirstRowThatDoesNotFit) {
  std::string text = "Listing code\n";
  for (int i = 1; i <= storage::kMostListings + 5; ++i) text += "C" + std::to_string(i) + "\n";
  storage::ImportResult r = import(text);
  EXPECT_EQ(r.full_at, storage::kMostListings + 2);
  EXPECT_EQ(r.stored, storage::kMostListings);
  EXPECT_EQ(r.rows, storage::kMostListings + 1);
  EXPECT_TRUE(r.messages.empty()) << joined(r.messages);
  EXPECT_EQ(r.fault, files::Fault::kNone);

  // Full already: nothing more is stored, all or nothing or not.
  const std::string dat = read_file("REAL.DAT");
  for (bool all_or_nothing : {false, true}) {
    r = import("Listing code\nX1\nX2\n", all_or_nothing);
    EXPECT_EQ(r.full_at, 2);
    EXPECT_EQ(r.stored, 0);
    EXPECT_EQ(r.rows, 1);
  }
  EXPECT_EQ(read_file("REAL.DAT"), dat);
  storage::SetCheck sound = check();
  EXPECT_TRUE(sound.problems.empty()) << joined(sound.problems);
  EXPECT_EQ(sound.listings, storage::kMostListings);
}

TEST(Csv, RowsAreQuotedOnlyWhereTheyMustBe) {
  EXPECT_EQ(csv::format_row({"a", "", "b c"}), "a,,b c\r\n");
  EXPECT_EQ(csv::format_row({"a,b", "say \"hi\"", "two\nlines"}),
            "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\r\n");
  EXPECT_EQ(csv::format_row({"a;b", "c,d", ""}, ';'), "\"a;b\";c,d;\r\n");
}

// The separator taken from the first line: the most frequent of comma,
// semicolon and tab outside quotes, a comma on a tie or when none is there.
TEST(Csv, TheSeparatorIsTakenFromTheFirstLine) {
  struct Case {
    const char* what;
    std::string text;
    char separator;
    std::vector<std::vector<std::string>> rows;
  };
  const Case cases[] = {
      {"semicolons", "a;b\r\n1,5;2\r\n", ';', {{"a", "b"}, {"1,5", "2"}}},
      {"after a byte-order mark",
       "\xEF\xBB\xBF"
       "a;b\n1;2\n",
       ';',
       {{"a", "b"}, {"1", "2"}}},
      {"tabs", "a\tb\n\"x\ty\"\tz\n", '\t', {{"a", "b"}, {"x\ty", "z"}}},
      {"more semicolons than commas", "a,b;c;d\n", ';', {{"a,b", "c", "d"}}},
      {"a tie", "a,b;c\n", ',', {{"a", "b;c"}}},
      {"quoted semicolons do not count", "\"a;b;c\",d\n", ',', {{"a;b;c", "d"}}},
      {"a quoted line end in the header", "\"a\n;\";b\n", ';', {{"a\n;", "b"}}},
      {"one column", "a\n1;2\n", ',', {{"a"}, {"1;2"}}},
  };
  for (const Case& c : cases) {
    for (std::size_t block : {std::size_t{1}, std::size_t{4}, std::size_t{1} << 16}) {
      SCOPED_TRACE(std::string(c.what) + ", block " + std::to_string(block));
      std::size_t at = 0;
      csv::Reader reader(
          [&](char* buf, std::size_t n) {
            const std::size_t got = std::min(n, c.text.size() - at);
            c.text.copy(buf, got, at);
            at += got;
            return got;
          },
          block, csv::kDetect);
      std::vector<std::vector<std::string>> rows;
      for (csv::Row row; reader.next(row);) rows.push_back(row.fields);
      EXPECT_EQ(reader.error(), "");
      EXPECT_EQ(reader.separator(), c.separator);
      EXPECT_EQ(rows, c.rows);
    }
  }
  std::vector<csv::Row> rows;
  std::string error;
  EXPECT_FALSE(csv::parse("\"a\"b;c\n", rows, error, ';'));
  EXPECT_EQ(error, "line 1: a quoted value is followed by text before the next semicolon");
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
