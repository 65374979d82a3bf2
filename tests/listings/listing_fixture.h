// The listing services tests' fixture: a small listing mask put straight into
// the mask tables (code, owner as the second field, price, a name and notes),
// an empty data file set created in the working folder and left open, helpers
// that store listings through the data file set, and a trace of what the
// screens showed: each message box (its text and the whole screen while it
// showed) and each browse prompt with the listing code on the form.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/configuration.h"
#include "book/data_file_set.h"
#include "book/folder_check.h"
#include "book/listing_record.h"
#include "engine/file_check.h"
#include "listings/form_fixture.h"
#include "listings/function_keys.h"
#include "listings/listing_form.h"
#include "listings/search_browse.h"
#include "platform/backend.h"
#include "platform/screen.h"
#include "services/set_check.h"
#include "support/stored_listing.h"

namespace listtest {

// Code (7, 3) for 10, owner (26, 3) for 15, price (8, 5) for 15, name (32, 5)
// for 10, notes (8, 7) for 20; each field's text starts one column further
// right.
inline const std::vector<formtest::MaskRow> kListingMask = {
    {1, " LISTING TEST FORM"},
    {3, " Code:             Owner:"},
    {5, " Price:                   Name:"},
    {7, " Notes:"},
    {22, " End of the form"},
};
inline const std::vector<formtest::Field> kListingFields = {
    {7, 3, 10}, {26, 3, 15}, {8, 5, 15}, {32, 5, 10}, {8, 7, 20},
};
constexpr int kCodeColumn = 8, kCodeRow = 3, kCodeLen = 10;

// A listing to store: the five mask values and a few market data fields.
struct Listing {
  std::string code = "", owner = "", price = "100000", name = "", notes = "";
  std::string sale_status = "", listing_date = "";
};

// Records the browse prompts and the screen during each message box, and
// passes everything on to the scripted backend (whose pauses the form
// fixture's message watch logs).
class TraceWatch final : public platform::Backend {
 public:
  struct Prompt {
    std::string kind;  // "next" (a browse prompt) or "end" (the end prompt)
    std::string code;  // the listing code on the form meanwhile
    bool operator==(const Prompt&) const = default;
  };

  TraceWatch(harness::HeadlessBackend& inner, std::vector<formtest::Message>& messages)
      : inner_(inner), messages_(messages) {}

  int read_code() override {
    if (!after_esc_) note_prompt();
    int c = inner_.read_code();
    after_esc_ = c == 27;
    return c;
  }
  bool code_waiting() override { return inner_.code_waiting(); }
  void delay(int ms) override {
    std::size_t before = messages_.size();
    inner_.delay(ms);
    if (messages_.size() > before) boxes.push_back(rows());
  }
  std::int64_t now_ms() override { return inner_.now_ms(); }
  void sound(int hz) override { inner_.sound(hz); }
  void no_sound() override { inner_.no_sound(); }
  void bell() override { inner_.bell(); }

  std::vector<Prompt> prompts;
  std::vector<std::vector<std::string>> boxes;  // the screen while each message showed

 private:
  static std::vector<std::string> rows() {
    std::vector<std::string> r;
    for (int y = 1; y <= screen::kRows; ++y) r.push_back(screen::row_text(y));
    return r;
  }
  void note_prompt() {
    std::string line = screen::row_text(24);
    std::string kind;
    if (line.rfind("Type `N` for next", 0) == 0)
      kind = "next";
    else if (line.rfind("No more entries", 0) == 0)
      kind = "end";
    else
      return;
    std::string code = screen::row_text(kCodeRow).substr(kCodeColumn - 1, kCodeLen);
    while (!code.empty() && code.back() == ' ') code.pop_back();
    prompts.push_back({kind, code});
  }
  harness::HeadlessBackend& inner_;
  std::vector<formtest::Message>& messages_;
  bool after_esc_ = false;
};

inline std::string problems(const std::vector<std::string>& found) {
  std::string s;
  for (const std::string& p : found) s += p + "\n";
  return s;
}

class ListingTest : public formtest::FormTest {
 public:
  void SetUp() override {
    formtest::FormTest::SetUp();
    platform::set_backend(&trace);
    set_mask(kListingMask, kListingFields);
    base::DATA_DRIVE = "B:";
    storage::CREATE_DATA_FILES(base::DATA_DRIVE);
    ASSERT_TRUE(storage::data_files_open());
  }

  // Starts a case of a table afresh: empty data files (open), a blank screen,
  // no messages or prompts seen, every function key empty.
  void fresh_case() {
    storage::CLOSE_DATA_FILES();
    storage::CREATE_DATA_FILES(base::DATA_DRIVE);
    ASSERT_TRUE(storage::data_files_open());
    screen::reset();
    messages.clear();
    trace.prompts.clear();
    trace.boxes.clear();
    listings::clear_function_keys();
  }

  // Stores a listing through the data file set; returns its record number.
  static std::int16_t store(const Listing& l) {
    storage::FIELD_VALUES v{};
    v[1] = l.code;
    v[2] = l.owner;
    v[3] = l.price;
    v[4] = l.name;
    v[5] = l.notes;
    storage::PAD_FIELDS(v);
    storage::INPUT_REC rec{};
    storage::NORMALISE_MARKET(rec);
    rec.SALE_STATUS = l.sale_status;
    rec.LISTING_DATE = l.listing_date;
    std::int16_t R = 0;
    EXPECT_EQ(storage::store_new_listing(v, rec, R), storage::ListingOutcome::kDone) << l.code;
    return R;
  }

  // Opens the three files as stored, when a visit has closed them.
  static void reopen() {
    if (storage::data_files_open()) return;
    storage::CLOSE_DATA_FILES();
    storage::INIT_INDEX();
    storage::OPEN_FILE(storage::LISTING_FILE, "B:REAL.DAT", storage::kDataRecLen);
    storage::OPEN_INDEX(storage::CODE_INDEX, "B:REAL.IN1", storage::kCodeKeyLength, 0);
    storage::OPEN_INDEX(storage::SECOND_INDEX, "B:REAL.IN2", storage::kSecondKeyLength, 1);
    ASSERT_TRUE(storage::data_files_open());
  }

  // The three files keep the consistency rules, the tree rules and sound free
  // lists (on the files as stored when a visit has closed them).
  static void expect_sound_files() {
    reopen();
    std::vector<std::string> found = storage::check_data_files();
    EXPECT_TRUE(found.empty()) << problems(found);
  }

  // Record R as stored, and its values with trailing blanks removed.
  static storage::INPUT_REC read_back(std::int16_t R, storage::FIELD_VALUES& values) {
    reopen();
    storage::INPUT_REC rec;
    storage::read_listing(R, rec);
    std::int16_t status = 0;
    EXPECT_TRUE(storage::INPUNPACK(rec, values, status));
    for (std::string& v : values)
      while (!v.empty() && v.back() == ' ') v.pop_back();
    return rec;
  }

  // The listings in use, as (record number, code) in record order.
  static std::vector<std::pair<int, std::string>> stored() {
    reopen();
    std::vector<std::pair<int, std::string>> out;
    for (std::int16_t R = 1; R < storage::FILE_LEN(storage::LISTING_FILE); ++R) {
      storage::RecordBytes bytes{};
      storage::GET_REC(storage::LISTING_FILE, R, bytes.data());
      storage::INPUT_REC rec;
      storage::decode_input_rec(bytes, rec);
      if (rec.STATUS != 0) continue;
      storage::FIELD_VALUES v{};
      std::int16_t status = 0;
      EXPECT_TRUE(storage::INPUNPACK(rec, v, status));
      std::string code = v[1];
      while (!code.empty() && code.back() == ' ') code.pop_back();
      out.emplace_back(R, code);
    }
    return out;
  }

  // The search in one mode on the drawn mask.
  int run_search(char mode) {
    return run([&] {
      listings::DRAW_MASK();
      listings::SEARCH_LISTINGS(mode);
    });
  }

  // The mask with the values of a listing shown in their fields.
  static harness::Expected form_with(const Listing& l) {
    harness::Expected e = mask_screen();
    const std::string values[] = {l.code, l.owner, l.price, l.name, l.notes};
    for (int k = 1; k <= 5; ++k) {
      const base::MaskField& f = base::MASK_FIELDS[k];
      e.put(f.X + 1, f.Y, values[k - 1]);
    }
    return e;
  }
  // The message box over rows 22 to 25 of `e`.
  static harness::Expected with_box(harness::Expected e, const std::string& message) {
    e.put(1, 22, "\xC9" + std::string(78, '\xCD') + "\xBB");
    e.put(1, 23, "\xBA" + message + std::string(78 - message.size(), ' ') + "\xBA");
    e.put(1, 24, "\xBA" + std::string(78, ' ') + "\xBA");
    e.put(1, 25, "\xC8" + std::string(78, '\xCD') + "\xBC");
    return e;
  }
  // Compares the screen saved while message box i showed with e.
  void expect_box_screen(std::size_t i, const harness::Expected& e) const {
    ASSERT_LT(i, trace.boxes.size());
    for (int y = 1; y <= screen::kRows; ++y)
      EXPECT_EQ(trace.boxes[i][y - 1], e.rows[y - 1]) << "row " << y << " of message box " << i;
  }

  TraceWatch trace{kb, messages};
};

}  // namespace listtest
