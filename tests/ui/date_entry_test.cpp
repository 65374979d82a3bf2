// Date entry: every rule of the date check, and the way a refused text is
// typed again at the same place.
#include "ui/date_entry.h"

#include "base/configuration.h"
#include "support/harness.h"

namespace {

// Checks how CHECK_DATE splits a text into month, day and year, and what it does with a text it
// refuses: show the message, clear the answer and read another line. The fixture counts the
// refusals through the backend's delay hook, while replacement lines are queued on the scripted
// keyboard before the call. A text that is accepted at once must use neither.
constexpr const char* kDateMessage = "The date format is incorrect or out of range, try again";

// The hook holds this fixture's address, so it is set after the base SetUp and removed before the
// base TearDown.
class CheckDate : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    base::COLOR_SCREEN = true;
    kb.on_delay = [this](int ms) {
      // The message has 55 characters and shows for 60 ms each, 3300 ms in all. Testing the length
      // as well keeps the tone pauses out, so one refusal counts once.
      if (row(24) == kDateMessage && ms == 60 * 55) ++messages;
    };
  }
  void TearDown() override {
    kb.on_delay = nullptr;
    harness::Test::TearDown();
  }
  int messages = 0;
};

struct Case {
  const char* text;
  int month, day, year;  // month 0: refused
};

TEST_F(CheckDate, EveryRule) {
  // Two-digit years below 80 get 100 added: 05 gives 105 and 79 gives 179, while 80 stays 80.
  // Without a day part the day is 0. February accepts 29 even for year 87, and a leading plus sign
  // is allowed.
  const Case cases[] = {
      // month/year
      {"7/86", 7, 0, 86},
      {"07/86", 7, 0, 86},
      {"1/05", 1, 0, 105},
      {"12/79", 12, 0, 179},
      {"1/80", 1, 0, 80},
      {"1/00", 1, 0, 100},
      {"+7/+86", 7, 0, 86},
      {"13/86", 0, 0, 0},
      {"0/86", 0, 0, 0},
      {"-1/86", 0, 0, 0},
      {"7/-1", 0, 0, 0},
      {"7/100", 0, 0, 0},
      {"1/1986", 0, 0, 0},
      // month/day/year and the days of each month
      {"12/25/86", 12, 25, 86},
      {"2/29/87", 2, 29, 87},
      {"1/31/86", 1, 31, 86},
      {"4/30/86", 4, 30, 86},
      {"2/30/87", 0, 0, 0},
      {"4/31/86", 0, 0, 0},
      {"8/32/86", 0, 0, 0},
      {"7/0/86", 0, 0, 0},
      {"13/1/86", 0, 0, 0},
      {"0/1/86", 0, 0, 0},
      {"1/1/05", 1, 1, 105},
      {"1/2/3/4", 0, 0, 0},
      // the form itself
      {"12/25/1986", 0, 0, 0},  // longer than 8 characters
      {"786", 0, 0, 0},
      {"7-86", 0, 0, 0},
      {"7/ 86", 0, 0, 0},
      {" 7/86", 0, 0, 0},
      {"/86", 0, 0, 0},
      {"7/", 0, 0, 0},
      {"", 0, 0, 0},
      {"7.0/86", 0, 0, 0},
      {"a/86", 0, 0, 0},
      {"7//86", 0, 0, 0},
      {"99999/1", 0, 0, 0},
      {"+/86", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    screen::reset();
    messages = 0;
    screen::goto_xy(1, 22);
    screen::write("Date? ");
    screen::write(c.text);  // as LINE_INPUT left it
    bool refused = c.month == 0;
    // Queued only for refused texts; an accepted one must return without reading, as there is no
    // line for it to read.
    if (refused) line("3/4/81");  // typed again at the same place
    int m = -1, d = -1, y = -1;
    ASSERT_EQ(run([&] { base::CHECK_DATE(7, 22, c.text, m, d, y); }), 0);
    EXPECT_TRUE(kb.script_done());
    if (refused) {
      EXPECT_EQ(messages, 1);
      // The new text is shorter than some old ones: over "12/25/1986" it would leave "3/4/811986"
      // if the row were not cleared first.
      EXPECT_EQ(row(22), "Date? 3/4/81") << "the old text is cleared from the answer column";
      EXPECT_EQ(m, 3);
      EXPECT_EQ(d, 4);
      EXPECT_EQ(y, 81);
    } else {
      EXPECT_EQ(messages, 0);
      EXPECT_EQ(m, c.month);
      EXPECT_EQ(d, c.day);
      EXPECT_EQ(y, c.year);
    }
  }
}

TEST_F(CheckDate, AsksUntilTheTextIsValid) {
  line("13/86");
  line("x");
  line("11/86");
  int m, d, y;
  // The argument "0/0" is refused first, then "13/86" and "x", so three messages precede the
  // accepted "11/86".
  ASSERT_EQ(run([&] { base::CHECK_DATE(7, 22, "0/0", m, d, y); }), 0);
  EXPECT_EQ(messages, 3);
  EXPECT_EQ(m, 11);
  EXPECT_EQ(y, 86);
}

}  // namespace
