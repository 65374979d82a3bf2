// The read-only check of a listing file set: sound on files the program
// makes, each kind of damage found and named, nothing ever written.
#include <functional>
#include <sstream>

#include "services/set_exchange.h"
#include "tools/tools_support.h"

namespace {

using namespace tools_test;

// Record R starts at byte R * 1770, and record 0 is the header: its first word names the first
// free record and the word at byte 2 counts the free ones. A free record's own first word links to
// the next, so the link of record 5 lies at byte 5 * 1770 = 8850.
constexpr int kDat = 1770;
// A page is a count byte, a two-byte link and up to 24 items of 15 bytes: 1 + 2 + 24 * 15 = 363.
// Page 0 is the header, with the root's page number at byte 4.
constexpr int kIN1 = 363;
constexpr int kIteM1 = 15;  // item bytes in REAL.IN1

TEST_F(ToolsTest, CheckPassesOnFilesMadeByTheProgramAndWritesNothing) {
  // 60 listings make a two-level code index; two deletions leave a free list.
  make_numbered_set(60, {4, 9});
  const std::string dat = read_file("REAL.DAT"), in1 = read_file("REAL.IN1"),
                    in2 = read_file("REAL.IN2");
  storage::SetCheck r = check();
  EXPECT_TRUE(r.readable);
  EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
  // The deletion list counts from 0, so {4, 9} frees records 5 and 10, and 60 - 2 = 58 listings
  // remain.
  EXPECT_EQ(r.listings, 58);
  EXPECT_EQ(read_file("REAL.DAT"), dat);
  EXPECT_EQ(read_file("REAL.IN1"), in1);
  EXPECT_EQ(read_file("REAL.IN2"), in2);
}

TEST_F(ToolsTest, CheckOfAnEmptySetIsSound) {
  make_set({});
  storage::SetCheck r = check();
  EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
  EXPECT_EQ(r.listings, 0);
}

TEST_F(ToolsTest, CheckCannotReadAMissingFile) {
  make_numbered_set(3);
  std::remove("REAL.IN2");
  storage::SetCheck r = check();
  EXPECT_FALSE(r.readable);
  // Comparing the whole text also proves that the two files still present draw no complaint of
  // their own.
  EXPECT_EQ(joined(r.problems), "REAL.IN2: the file cannot be opened: there is no such file.\n");

  // A folder without listing files: each file is named with its reason.
  for (const char* f : {"REAL.DAT", "REAL.IN1"}) std::remove(f);
  r = check();
  EXPECT_EQ(joined(r.problems),
            "REAL.DAT: the file cannot be opened: there is no such file.\n"
            "REAL.IN1: the file cannot be opened: there is no such file.\n"
            "REAL.IN2: the file cannot be opened: there is no such file.\n");
}

// Changes the stored listing in record R through the storage layer, leaving
// the indexes as they are.
void rewrite_record(std::int16_t R,
                    const std::function<void(storage::FIELD_VALUES&, storage::INPUT_REC&)>& edit,
                    bool as_new) {
  // The files are opened for this one change and closed again at the end, because the check and
  // the peek and poke helpers work on the files by name.
  ToolsTest::open_set();
  storage::RecordBytes bytes;
  storage::GET_REC(storage::LISTING_FILE, R, bytes.data());
  storage::INPUT_REC rec;
  storage::decode_input_rec(bytes, rec);
  storage::FIELD_VALUES v;
  std::int16_t status = 0;
  ASSERT_TRUE(storage::INPUNPACK(rec, v, status));
  edit(v, rec);
  // The edits assign bare strings such as "NEW1", so the values are padded again before they are
  // packed.
  storage::PAD_FIELDS(v);
  ASSERT_TRUE(storage::CHPACK(v, rec));
  storage::encode_input_rec(rec, bytes);
  if (as_new) {
    std::int16_t n = 0;
    // The edited copy becomes an additional listing and R stays as it was. The new record takes
    // the head of the free list, which is why the cases below expect record 10.
    storage::ADD_REC(storage::LISTING_FILE, n, bytes.data());
  } else {
    storage::PUT_REC(storage::LISTING_FILE, R, bytes.data());
  }
  storage::CLOSE_DATA_FILES();
}

// Each case breaks one thing in a fresh set and looks for one sentence in the report. The page
// helpers read the file whenever they are called, so they must run inside a damage function, when
// the set exists, and not while the table is built.
TEST_F(ToolsTest, CheckFindsEachKindOfDamage) {
  // Page numbers of the two-level code index.
  auto root = [&] { return peek16("REAL.IN1", 4); };
  // The link at byte 1 of an inner page leads to the child left of its first item; every item
  // carries the link to the child on its right.
  auto left_leaf = [&] { return peek16("REAL.IN1", static_cast<std::size_t>(root()) * kIN1 + 1); };
  // Items count from 1: item 2 of page 1 starts at 363 + 3 + 15 = 381. Within an item the record
  // number is at byte 0, the child link at byte 2 and the first character of the key at byte 5.
  auto item_at = [&](int page, int i) {
    return static_cast<std::size_t>(page) * kIN1 + 3 + (i - 1) * kIteM1;
  };
  auto last_child = [&] {
    int n =
        static_cast<unsigned char>(read_file("REAL.IN1")[static_cast<std::size_t>(root()) * kIN1]);
    return peek16("REAL.IN1", item_at(root(), n) + 2);
  };
  auto poke8 = [&](const std::string& file, std::size_t at, char c) {
    std::string b = read_file(file);
    b[at] = c;
    write_file(file, b);
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* sentence;
  };
  const Case cases[] = {
      // REAL.DAT: header, free list (records 10 then 5), records in use.
      {"first free record outside the file", [&] { poke16("REAL.DAT", 0, 999); },
       "REAL.DAT: The header's first free record 999 lies outside the file"},
      {"free count that disagrees with the list", [&] { poke16("REAL.DAT", 2, 3); },
       "REAL.DAT: The free list holds 2 records; the header says 3."},
      {"free list in a cycle", [&] { poke16("REAL.DAT", 5 * kDat, 10); },
       "The free list runs in a cycle"},
      {"free link outside the file", [&] { poke16("REAL.DAT", 5 * kDat, 5000); },
       "Free record 5 links to 5000, outside the file"},
      {"record in use with a link word", [&] { poke16("REAL.DAT", 3 * kDat, 7); },
       "Record 3 is not on the free list, but its first word is 7"},
      {"unreadable packed values", [&] { poke8("REAL.DAT", 4 * kDat + 250, 'x'); },
       "REAL.DAT: record 4 is in use but its packed values cannot be read"},
      // REAL.IN1: header and tree.
      {"root outside the file", [&] { poke16("REAL.IN1", 4, 500); },
       "The header's root page 500 lies outside"},
      {"entries out of order", [&] { poke8("REAL.IN1", item_at(left_leaf(), 1) + 5, 'Z'); },
       "is out of order"},
      {"a page below half full",
       [&] { poke8("REAL.IN1", static_cast<std::size_t>(left_leaf()) * kIN1, 5); },
       "holds 5 items; pages below the root need 12 to 24"},
      {"leaves at two depths",
       [&] {
         // The first leaf becomes an inner page whose every link leads to the
         // last leaf, which then lies one level deeper than the others.
         int leaf = left_leaf(), deeper = last_child();
         // Only the links change. The item count and the keys stay, so the page keeps a valid
         // number of items.
         int n = static_cast<unsigned char>(
             read_file("REAL.IN1")[static_cast<std::size_t>(leaf) * kIN1]);
         poke16("REAL.IN1", static_cast<std::size_t>(leaf) * kIN1 + 1, deeper);
         for (int i = 1; i <= n; ++i) poke16("REAL.IN1", item_at(leaf, i) + 2, deeper);
       },
       "at depth 2, leaf page"},
      {"a page reached twice", [&] { poke16("REAL.IN1", item_at(root(), 1) + 2, left_leaf()); },
       "reached twice"},
      {"entry naming a record outside REAL.DAT",
       [&] { poke16("REAL.IN1", item_at(left_leaf(), 1), 5000); },
       "names record 5000, outside REAL.DAT"},
      // Consistency between the three files.
      {"a listing without index entries",
       [&] {
         // Only REAL.DAT gains the listing, so neither index knows record 10.
         rewrite_record(
             1, [](auto& v, auto&) { v[1] = "NEW1"; }, true);
       },
       "REAL.IN1: record 10 (listing code \"NEW1\") has no entry"},
      {"a listing filed under another key",
       [&] {
         // Value 2 is the owner, the key of REAL.IN2. The code is unchanged, so the entry in
         // REAL.IN1 still fits.
         rewrite_record(
             1, [](auto& v, auto&) { v[2] = "Someone else"; }, false);
       },
       "REAL.IN2: record 1 is filed under \"OWNER1         \" on page"},
      {"two listings with one code ignoring case",
       [&] {
         rewrite_record(
             1, [](auto& v, auto&) { v[1] = "l0001"; }, true);
       },
       "REAL.DAT: records 1 and 10 have the same listing code key \"L0001     \""},
      {"an index entry for a freed record",
       [&] {
         open_set();
         // This frees the data record alone; the index entries that name record 2 stay behind.
         storage::DELETE_REC(storage::LISTING_FILE, 2);
         storage::CLOSE_DATA_FILES();
       },
       "names record 2, which is not a listing in use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) std::remove(f);
    // Without a new set the damage of earlier cases would pile up, and the record and page numbers
    // expected above would no longer hold.
    make_numbered_set(60, {4, 9});
    c.damage();
    storage::SetCheck r = check();
    EXPECT_TRUE(r.readable);
    // A search and not a comparison, since one kind of damage can draw several sentences.
    EXPECT_NE(joined(r.problems).find(c.sentence), std::string::npos) << joined(r.problems);
  }
}

// The tools read REAL.DAT in blocks of about 148 records: damage on either
// side of a block's edge is found, and every listing is exported, in order.
TEST_F(ToolsTest, CheckAndExportReadSetsLargerThanOneBlock) {
  make_numbered_set(400, {149});  // listing 150 (record 150) deleted
  const std::string dat = read_file("REAL.DAT");
  for (int R : {147, 148, 149, 296, 297, 400}) {
    SCOPED_TRACE(R);
    // Each pass starts from the sound bytes, so exactly one record is damaged at a time.
    std::string damaged = dat;
    damaged[static_cast<std::size_t>(R) * kDat + 250] = 'x';
    write_file("REAL.DAT", damaged);
    storage::SetCheck r = check();
    // The damaged record is still in use and counts as a listing: 400 less the deleted one.
    EXPECT_EQ(r.listings, 399);
    const std::string want =
        "REAL.DAT: record " + std::to_string(R) + " is in use but its packed values cannot be read";
    // Exactly one problem: a record that cannot be unpacked must not also be reported for its
    // index entries.
    ASSERT_EQ(r.problems.size(), 1u) << joined(r.problems);
    EXPECT_TRUE(r.problems[0].starts_with(want)) << r.problems[0];
  }

  // The last pass left record 400 damaged, so the sound file goes back before the export.
  write_file("REAL.DAT", dat);
  std::ostringstream out;
  std::vector<std::string> problems;
  EXPECT_EQ(storage::export_listings(*storage_test::folder_book(""), out, problems), 399);
  EXPECT_TRUE(problems.empty()) << joined(problems);
  std::istringstream rows(out.str());
  std::string row;
  std::getline(rows, row);  // the header
  for (int i = 1; i <= 400; ++i) {
    if (i == 150) continue;
    ASSERT_TRUE(std::getline(rows, row)) << "listing " << i;
    // The comma after the code makes the whole first column match, not just its beginning.
    EXPECT_TRUE(row.starts_with(numbered(i).code + ",")) << row;
  }
  // Nothing may follow listing 400, so no row was exported twice at a block's edge.
  EXPECT_FALSE(std::getline(rows, row));
}

}  // namespace
