// The listing form tests' fixture: a small test mask put straight into the
// mask tables, the form's listing and record, and a log of the message boxes
// shown (their text and display time), which vanish before the next key.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "book/listing_record.h"
#include "listings/listing_form.h"
#include "listings/market_data.h"
#include "platform/backend.h"
#include "platform/screen.h"
#include "support/harness.h"
#include "ui/text_windows.h"

namespace formtest {

constexpr int kExt = 1000;  // in key lists: EXT + scan code is an extended key

struct Message {
  std::string text;  // the message box's first inner row, trailing blanks removed
  int ms;            // its display time
};

// A pause of the scripted backend whose length is 70 ms per character of what the message box shows
// is logged as a message.
class MessageWatch final {
 public:
  MessageWatch(harness::HeadlessBackend& kb, std::vector<Message>& log) : kb_(kb) {
    kb_.on_delay = [&log](int ms) {
      std::string r = screen::row_text(23).substr(1, 78);
      while (!r.empty() && r.back() == ' ') r.pop_back();
      if (!r.empty() && ms >= 70 * static_cast<int>(r.size()) &&
          ms <= 70 * static_cast<int>(r.size() + 1))
        log.push_back({r, ms});
    };
  }
  ~MessageWatch() { kb_.on_delay = nullptr; }
  MessageWatch(const MessageWatch&) = delete;
  MessageWatch& operator=(const MessageWatch&) = delete;

 private:
  harness::HeadlessBackend& kb_;
};

struct MaskRow {
  int row;
  std::string text;  // as the loader leaves it: the length characters blanked
};
struct Field {
  int X, Y, LEN;
};

// The small test mask. Row 23 of the mask text is never drawn.
inline const std::vector<MaskRow> kSmallMask = {
    {1, " SMALL TEST FORM"},
    {3, " Code:           Street:  "},
    {5, " Price:                 Rooms:  "},
    {7, " Notes:  "},
    {22, " Last row of the form"},
    {23, " NOT DRAWN"},
};
// Code at (7, 3) for 8, Street (25, 3) for 15, Price (8, 5) for 13, Rooms
// (31, 5) for 2, Notes (8, 7) for 40: the text of each starts one column
// further right.
inline const std::vector<Field> kSmallFields = {
    {7, 3, 8}, {25, 3, 15}, {8, 5, 13}, {31, 5, 2}, {8, 7, 40},
};

// Fourteen three-character fields on rows 2 to 15, for moving between fields:
// field k's text starts at column 7 of row k + 1.
inline std::vector<MaskRow> grid_mask() {
  std::vector<MaskRow> rows;
  for (int k = 1; k <= 14; ++k)
    rows.push_back({k + 1, " F" + std::to_string(100 + k).substr(1) + ":  "});
  return rows;
}
inline std::vector<Field> grid_fields() {
  std::vector<Field> f;
  for (int k = 1; k <= 14; ++k) f.push_back({6, k + 1, 3});
  return f;
}

class FormTest : public harness::Test {
 public:
  void SetUp() override {
    harness::Test::SetUp();
    base::COLOR_SCREEN = true;
    set_mask(kSmallMask, kSmallFields);
  }
  void TearDown() override {
    set_mask({}, {});
    base::COLOR_SCREEN = false;
    harness::Test::TearDown();
  }

  static void set_mask(const std::vector<MaskRow>& rows, const std::vector<Field>& fields) {
    for (auto& line : base::MASK_TEXT) line.clear();
    for (auto& f : base::MASK_FIELDS) f = {};
    for (const MaskRow& r : rows) base::MASK_TEXT[r.row] = r.text;
    int k = 0;
    for (const Field& f : fields) {
      ++k;
      base::MASK_FIELDS[k] = {f.X, f.Y, f.LEN};
      // Each field stands right behind its marker's colon.
      const std::string& line = base::MASK_TEXT[f.Y];
      EXPECT_TRUE(line.size() >= static_cast<std::size_t>(f.X - 1) && line[f.X - 2] == ':')
          << "test mask field " << k;
    }
    base::MASK_FIELD_COUNT = k;
  }

  // The form drawn from the mask as it was set, then the form run on the
  // fixture's listing and record.
  int run_form(bool entry_mode) {
    return run([&] {
      listings::DRAW_MASK();
      listings::EDIT_LISTING_FORM(values, cancelled, rec, entry_mode);
    });
  }

  // The mask rows 1 to 22 as the form draws them.
  static harness::Expected mask_screen() {
    harness::Expected e;
    for (int row = 1; row <= 22; ++row) e.put(1, row, base::MASK_TEXT[row]);
    return e;
  }
  // The form while field 1 waits for its first key: the mask, the help line
  // and field 1 shown as its text and "_" places.
  static harness::Expected form_screen(const std::string& field1 = "") {
    harness::Expected e = mask_screen();
    const base::MaskField& f = base::MASK_FIELDS[1];
    e.put(f.X + 1, f.Y, field1 + std::string(f.LEN - field1.size(), '_'));
    e.put(1, 24, listings::kFormHelp);
    return e;
  }

  // A blank screen and no window open, for the next case of a table (a case
  // that ends inside a window leaves it open).
  static void fresh_screen() {
    base::WINDOW_STACK = {};
    screen::reset();
  }

  // Strokes of a key list: codes, and EXT + scan for extended keys.
  void script(const std::vector<int>& strokes) {
    for (int s : strokes)
      if (s >= kExt)
        ext(s - kExt);
      else
        key(s);
  }

  std::pair<int, int> cursor() const { return {screen::abs_x(), screen::abs_y()}; }
  // Where the cursor waits at the start of field k.
  static std::pair<int, int> field_start(int k) {
    return {base::MASK_FIELDS[k].X + 1, base::MASK_FIELDS[k].Y};
  }
  std::vector<std::string> message_texts() const {
    std::vector<std::string> t;
    for (const Message& m : messages) t.push_back(m.text);
    return t;
  }

  std::vector<Message> messages;
  MessageWatch watch{kb, messages};
  storage::FIELD_VALUES values{};
  storage::INPUT_REC rec{};
  bool cancelled = false;
};

}  // namespace formtest
