// The listing menu, and the add, edit and delete flows: whole screens of the
// menu, of the forms and of every message and prompt; the space check; the
// uniqueness rule on add and edit; both delete confirmations; refusals when
// the indexes do not lead to the listing. After every flow that changes the
// files the three files are checked (consistency rules, trees, free lists).
#include "listings/listing_menu.h"

#include <gtest/gtest.h>

#include "base/screen_mask.h"
#include "engine/index_tree.h"
#include "listings/function_keys.h"
#include "listings/listing_fixture.h"
#include "platform/drives.h"
#include "platform/keyboard.h"
#include "program/main_menu.h"
#include "ui/console.h"
#include "ui/mask_loading.h"
#include "ui/text_windows.h"

namespace {

using harness::Expected;
using listtest::Listing;
using Prompt = listtest::TraceWatch::Prompt;

constexpr int kTab = 9, kCutRest = 25;

const std::string kDashes(79, '-');

class Menu : public listtest::ListingTest {
 protected:
  // The visit runs on the files as stored: the fixture's open set is closed.
  int run_services() {
    storage::CLOSE_DATA_FILES();
    return run([] { listings::LISTING_SERVICES(); });
  }
  // The form of a function: the mask, row 23's separator with the title, and
  // the form waiting on field 1 with its help line.
  static Expected function_form(int x, const std::string& title) {
    return form_screen().put(1, 23, kDashes).put(x, 23, title);
  }
  static Expected with_title(Expected e, int x, const std::string& title) {
    return e.put(1, 23, kDashes).put(x, 23, title);
  }
  static storage::FIELD_VALUES padded(const std::string& code, const std::string& owner) {
    storage::FIELD_VALUES v{};
    v[1] = code;
    v[2] = owner;
    storage::PAD_FIELDS(v);
    return v;
  }
  static std::int16_t second_key_record(const std::string& owner) {
    std::string key = base::UPPER_CASE(padded("", owner)[2]);
    std::int16_t R = 0;
    storage::FIND_KEY(storage::SECOND_INDEX, R, key);
    return storage::OK ? R : 0;
  }
};

TEST_F(Menu, MenuScreen) {
  EXPECT_EQ(run_services(), harness::kScriptEnded);
  Expected e;
  e.put(6, 6, "        The  CORVANDEL VEVOVOROZU SYSTEM (TM)     ");
  e.put(6, 7, "                Listing Services Menu             ");
  e.put(6, 8, "   Listings are kept on the data drive chosen in the configuration");
  e.put(15, 10, "Please make your selection");
  e.put(19, 12, "To add new homes--    Type `A`");
  e.put(19, 13, "To search for homes-- Type `S`");
  e.put(19, 14, "To edit entries--     Type `E`");
  e.put(19, 15, "To delete entries--   Type `D`");
  e.put(14, 17, "To return to main menu-- Type `R`");
  e.put(14, 19, "Answer-");
  expect_screen(e);
  EXPECT_EQ(attr(6, 6), 0x5F);  // white on magenta: the two title rows
  EXPECT_EQ(attr(55, 7), 0x5F);
  EXPECT_EQ(attr(6, 8), 0x0F);  // white on black from the notice on
  EXPECT_EQ(attr(19, 12), 0x0F);
}

TEST_F(Menu, EachChoiceShowsItsFunctionTitle) {
  struct Case {
    char key;
    int x;
    std::string title;
    std::uint8_t title_attr;
  };
  const Case cases[] = {
      {'a', 33, " Add function ", 0x0E},
      {'s', 31, " Search function ", 0x0E},
      {'e', 32, " Edit function ", 0x0E},
      {'d', 31, " Delete function ", 0x0C},  // light red
  };
  store({.code = "A1"});  // so that a search has a form to show
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    screen::reset();
    keys(std::string(1, c.key));
    EXPECT_EQ(run_services(), harness::kScriptEnded);
    expect_screen(function_form(c.x, c.title));
    EXPECT_EQ(attr(1, 23), 0x07);  // the separator in low video
    EXPECT_EQ(attr(c.x + 1, 23), c.title_attr);
    EXPECT_EQ(base::MENU_CHOICE, base::upcase(c.key));
  }
}

TEST_F(Menu, BlackAndWhiteTitlesStayInLowVideo) {
  base::COLOR_SCREEN = false;
  store({.code = "A1"});
  keys("d");
  EXPECT_EQ(run_services(), harness::kScriptEnded);
  EXPECT_EQ(row(23), kDashes.substr(0, 30) + " Delete function " + kDashes.substr(47));
  EXPECT_EQ(attr(32, 23), 0x07);
}

TEST_F(Menu, CancelledCriteriaGoBackToTheMenu) {
  store({.code = "A1"});
  keys("S").keys("A1").ext(keyboard::kCtrlHome).keys("R");
  EXPECT_EQ(run_services(), 0);
  EXPECT_TRUE(trace.prompts.empty());
  EXPECT_TRUE(messages.empty());
}

TEST_F(Menu, AddFormFromTheStandardMask) {
  install_standard_mask();
  storage::CLOSE_DATA_FILES();
  keys("A");
  EXPECT_EQ(run([] {
              base::LOAD_MASK();
              listings::LISTING_SERVICES();
            }),
            harness::kScriptEnded);
  ASSERT_GE(base::MASK_FIELD_COUNT, 3);
  EXPECT_EQ(base::MASK_TEXT[1].substr(0, 1), "\xC9");  // the standard form's frame
  expect_screen(function_form(33, " Add function "));
}

TEST_F(Menu, WrongKeysGiveOneMessageEach) {
  // A letter, a digit and an extended key (its two codes make one wrong key).
  keys("X5").ext(keyboard::kF1).keys("r");
  EXPECT_EQ(run_services(), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>(3, listings::kMenuRangeMessage));
  Expected cleared;
  expect_box_screen(0, with_box(cleared, listings::kMenuRangeMessage));
  EXPECT_FALSE(storage::data_files_open());
  EXPECT_EQ(base::MENU_CHOICE, 'R');
}

// The keys for listing A1: a price typed with $ and commas, and a sale status
// in the market data window (F1, then End there and End on the form).
void type_a1(harness::Test& t) {
  t.keys("a1").key(kTab).keys("SMITH").key(kTab).keys("$125,000");
  t.ext(keyboard::kF1).keys("P").ext(keyboard::kEnd).ext(keyboard::kEnd);
}

TEST_F(Menu, AddPromptsForMoreEntries) {
  keys("A");
  type_a1(*this);
  EXPECT_EQ(run_services(), harness::kScriptEnded);
  // The price field was edited again after the market data window, so it
  // shows its cleaned form.
  expect_screen(with_title(form_with({.code = "a1", .owner = "SMITH", .price = "125000"}), 33,
                           " Add function ")
                    .put(1, 24, listings::kMoreEntriesPrompt));
}

TEST_F(Menu, AddTwoListingsWithMarketData) {
  keys("A");
  type_a1(*this);
  keys("y").keys("B2").key(kTab).keys("JONES").ext(keyboard::kEnd).keys("n").keys("R");
  ASSERT_EQ(run_services(), 0);
  EXPECT_TRUE(messages.empty());
  expect_sound_files();
  using Stored = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(stored(), (Stored{{1, "a1"}, {2, "B2"}}));
  storage::FIELD_VALUES v;
  storage::INPUT_REC rec = read_back(1, v);
  EXPECT_EQ(v[3], "125000");
  EXPECT_EQ(rec.SALE_STATUS, "P");
  EXPECT_EQ(rec.TOTAL_COMM_PCT, "0");  // the number fields start as "0"
  EXPECT_EQ(second_key_record("jones"), 2);
  EXPECT_EQ(storage::USED_RECS(storage::LISTING_FILE), 2);
}

TEST_F(Menu, DuplicateCodeIsRefusedAndTheFormKeepsTheValues) {
  store({.code = "A1", .owner = "FIRST"});
  // a1 is A1 in other letters: refused; the form comes back with the values as
  // they stand and C3 is typed over the code.
  keys("A").keys("a1").key(kTab).keys("SECOND").ext(keyboard::kEnd);
  keys("C3").ext(keyboard::kEnd).keys("N").keys("R");
  ASSERT_EQ(run_services(), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{listings::kCodeOnFileMessage});
  expect_box_screen(0, with_box(form_with({.code = "a1", .owner = "SECOND", .price = ""}),
                                listings::kCodeOnFileMessage));
  using Stored = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(stored(), (Stored{{1, "A1"}, {2, "C3"}}));
  EXPECT_EQ(second_key_record("SECOND"), 2);
  expect_sound_files();
}

TEST_F(Menu, SpaceCheckWarnsBeforeTheEntryThatWouldNotFit) {
  // One more listing is reckoned at 1550 bytes per listing stored, and 10000
  // bytes are kept in hand. The warned entry is still stored, then the
  // sequence ends without asking for more.
  struct Case {
    std::int64_t free;
    int used;
    std::string script;  // after A
    std::vector<std::string> messages;
    int stored_after;
  };
  const std::string warn = listings::kNoSpaceMessage;
  const Case cases[] = {
      {10000 + 2 * 1550, 2, "E1\x1bOYE2\x1bO", {warn}, 4},  // fits once; warned before the second
      {10000 + 2 * 1550 - 1, 2, "E1\x1bO", {warn}, 3},      // warned before the first
      {10000, 0, "E1\x1bOYE2\x1bON", {}, 2},                // empty file: the estimate is 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    fresh_case();
    drives::set_free_space(c.free);
    for (int i = 0; i < c.used; ++i) store({.code = "U" + std::to_string(i)});
    keys("A");
    for (std::size_t i = 0; i < c.script.size(); ++i) {
      if (c.script[i] == '\x1b') {
        ext(keyboard::kEnd);
        ++i;
      } else {
        keys(std::string(1, c.script[i]));
      }
    }
    keys("R");
    ASSERT_EQ(run_services(), 0);
    EXPECT_EQ(message_texts(), c.messages);
    if (c.used == 2 && c.free < 10000 + 2 * 1550) {
      // Warned at once: the box over the freshly drawn form.
      expect_box_screen(0, with_box(with_title(mask_screen(), 33, " Add function "), warn));
    }
    EXPECT_EQ(static_cast<int>(stored().size()), c.stored_after);
    expect_sound_files();
    storage::CLOSE_DATA_FILES();
  }
}

TEST_F(Menu, AListingTooLongForItsRecordIsNotStored) {
  // The mask tool refuses such a mask, but a mask file made otherwise can
  // hold one. It shows what the add does when the packed values would not fit: twenty
  // fields of 78 characters take 20 x 81 bytes, more than the 1520 there are.
  std::vector<formtest::MaskRow> rows;
  std::vector<formtest::Field> fields;
  for (int y = 1; y <= 20; ++y) {
    rows.push_back({y, ":"});
    fields.push_back({2, y, 78});
  }
  set_mask(rows, fields);
  keys("A").keys("A1").ext(keyboard::kEnd).ext(keyboard::kCtrlHome).keys("R");
  ASSERT_EQ(run_services(), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{listings::kTooLongMessage});
  EXPECT_TRUE(stored().empty());
  expect_sound_files();
}

TEST_F(Menu, CancelInALaterFormKeepsTheListingsStoredBefore) {
  keys("A").keys("A1").ext(keyboard::kEnd).keys("Y");
  keys("B2").ext(keyboard::kCtrlHome).keys("R");
  ASSERT_EQ(run_services(), 0);
  using Stored = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(stored(), (Stored{{1, "A1"}}));
  expect_sound_files();
}

// Edit and delete, entered from a search in their modes.
class Flows : public Menu {
 protected:
  void SetUp() override {
    Menu::SetUp();
    store(a1);
    store(b2);
  }
  const Listing a1{.code = "A1", .owner = "SMITH", .price = "100000", .name = "ANN"};
  const Listing b2{.code = "B2", .owner = "JONES", .price = "200000", .name = "BOB"};
  using Stored = std::vector<std::pair<int, std::string>>;
};

TEST_F(Flows, EditChangingTheSecondFieldReindexesIt) {
  keys("A1").ext(keyboard::kEnd);                                       // criteria
  key(kTab).key(kCutRest).keys("ADAMS").ext(keyboard::kEnd).keys("C");  // the edit
  ASSERT_EQ(run_search(listings::kEditMode), 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(second_key_record("ADAMS"), 1);
  EXPECT_EQ(second_key_record("SMITH"), 0);
  storage::FIELD_VALUES v;
  read_back(1, v);
  EXPECT_EQ(v[2], "ADAMS");
  EXPECT_EQ(v[4], "ANN");
  expect_sound_files();
}

TEST_F(Flows, EditToACodeOnFileGivesTwoMessagesAndTheRetryPrompt) {
  keys("A1").ext(keyboard::kEnd);
  key(kCutRest).keys("b2").ext(keyboard::kEnd);
  ASSERT_EQ(run_search(listings::kEditMode), harness::kScriptEnded);
  EXPECT_EQ(message_texts(),
            (std::vector<std::string>{listings::kEditTakenMessage, listings::kEditUniqueMessage}));
  Listing typed = a1;
  typed.code = "b2";
  expect_box_screen(0, with_box(form_with(typed), listings::kEditTakenMessage));
  expect_box_screen(1, with_box(form_with(typed), listings::kEditUniqueMessage));
  expect_screen(form_with(typed).put(1, 24, listings::kEditRetryPrompt));
  expect_sound_files();
}

TEST_F(Flows, RetryOrQuitAfterACodeOnFile) {
  struct Case {
    std::string answer;  // and what follows it
    Stored after;
    std::string shown;  // the code on the form at the end prompt
  };
  const Case cases[] = {
      {"Q", {{1, "A1"}, {2, "B2"}}, "A1"},  // the stored listing shown again
      {"T", {{1, "C3"}, {2, "B2"}}, "C3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    fresh_case();
    store(a1);
    store(b2);
    keys("A1").ext(keyboard::kEnd);
    key(kCutRest).keys("b2").ext(keyboard::kEnd).keys(c.answer);
    if (c.answer == "T") key(kCutRest).keys("C3").ext(keyboard::kEnd);
    ASSERT_EQ(run_search(listings::kEditMode), harness::kScriptEnded);
    EXPECT_EQ(trace.prompts, (std::vector<Prompt>{{"end", c.shown}}));
    EXPECT_EQ(stored(), c.after);
    expect_sound_files();
    storage::CLOSE_DATA_FILES();
  }
}

TEST_F(Flows, CancelledEditLeavesTheListingAndTheBrowseGoesOn) {
  store({.code = "A3", .owner = "SMITH"});
  key(kTab).keys("SMITH").ext(keyboard::kEnd);
  key(kCutRest).keys("ZZ").ext(keyboard::kCtrlHome);  // A1's edit cancelled
  keys("N").ext(keyboard::kCtrlHome).keys("C");       // A3's too
  ASSERT_EQ(run_search(listings::kEditMode), 0);
  EXPECT_EQ(trace.prompts, (std::vector<Prompt>{{"next", "A1"}, {"end", "A3"}}));
  EXPECT_EQ(stored(), (Stored{{1, "A1"}, {2, "B2"}, {3, "A3"}}));
  expect_sound_files();
}

TEST_F(Flows, DeleteAsksTwiceAndOnlyDDeletes) {
  struct Case {
    std::string answers;
    Stored after;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"n", {{1, "A1"}, {2, "B2"}}, {}},
      {"yq", {{1, "A1"}, {2, "B2"}}, {}},
      {"yd", {{2, "B2"}}, {listings::kDeletedMessage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    fresh_case();
    store(a1);
    store(b2);
    keys("A1").ext(keyboard::kEnd).keys(c.answers).keys("C");
    ASSERT_EQ(run_search(listings::kDeleteMode), 0);
    EXPECT_EQ(message_texts(), c.messages);
    if (!c.messages.empty())
      expect_box_screen(0, with_box(form_with(a1), listings::kDeletedMessage));
    EXPECT_EQ(stored(), c.after);
    expect_sound_files();
    storage::CLOSE_DATA_FILES();
  }
}

TEST_F(Flows, DeletePromptScreens) {
  keys("A1").ext(keyboard::kEnd);
  ASSERT_EQ(run_search(listings::kDeleteMode), harness::kScriptEnded);
  expect_screen(form_with(a1).put(1, 24, listings::kDeleteConfirmPrompt));
  screen::reset();
  keys("A1").ext(keyboard::kEnd).keys("Y");
  ASSERT_EQ(run_search(listings::kDeleteMode), harness::kScriptEnded);
  expect_screen(form_with(a1).put(1, 24, listings::kDeleteAgainPrompt));
}

TEST_F(Flows, DeletingOneOfTwoEqualSecondFieldsKeepsTheOthersEntry) {
  std::int16_t second = store({.code = "A2", .owner = "SMITH"});
  keys("A2").ext(keyboard::kEnd).keys("YDC");
  ASSERT_EQ(run_search(listings::kDeleteMode), 0);
  EXPECT_EQ(stored(), (Stored{{1, "A1"}, {2, "B2"}}));
  EXPECT_EQ(second_key_record("SMITH"), 1);
  expect_sound_files();
  // The freed record is handed out again to the next listing.
  EXPECT_EQ(store({.code = "N1"}), second);
  expect_sound_files();
}

TEST_F(Flows, IndexesThatDoNotLeadToTheListingChangeNothing) {
  // A1's entry in REAL.IN2 is removed behind the program's back. Deleting or
  // editing A1 then shows the four messages and writes nothing.
  struct Case {
    char mode;
    std::string script;  // after the criteria
    std::string owner;   // on the form while the messages show
  };
  const Case cases[] = {
      {listings::kDeleteMode, "YD", "SMITH"},
      {listings::kEditMode, "\tX\x1bO", "XMITH"},  // the owner's S typed over, End
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fresh_case();
    store(a1);
    store(b2);
    std::string key = base::UPPER_CASE(padded("", "SMITH")[2]);
    std::int16_t R = 1;
    storage::DELETE_KEY(storage::SECOND_INDEX, R, key);
    ASSERT_TRUE(storage::OK);
    keys("A1").ext(keyboard::kEnd);
    for (std::size_t i = 0; i < c.script.size(); ++i) {
      if (c.script[i] == '\x1b') {
        ext(keyboard::kEnd);
        ++i;
      } else {
        keys(std::string(1, c.script[i]));
      }
    }
    keys("C");
    ASSERT_EQ(run_search(c.mode), 0);
    std::vector<std::string> expected(std::begin(listings::kProblemMessages),
                                      std::end(listings::kProblemMessages));
    EXPECT_EQ(message_texts(), expected);
    Listing on_screen = a1;
    on_screen.owner = c.owner;
    for (std::size_t i = 0; i < expected.size(); ++i)
      expect_box_screen(i, with_box(form_with(on_screen), expected[i]));
    EXPECT_EQ(stored(), (Stored{{1, "A1"}, {2, "B2"}}));
    storage::FIELD_VALUES v;
    read_back(1, v);
    EXPECT_EQ(v[4], "ANN");
    storage::CLOSE_DATA_FILES();
  }
}

TEST_F(Flows, SecondFieldWalkAfterADeleteOrAnEditOfField2) {
  // Deleting a listing, or moving it to another second field, changes
  // REAL.IN2 under the walk: it finds its place again by the key and record
  // number of the listing it showed last, so the next listing with the
  // searched key is offered whatever keys lie around it.
  struct Case {
    std::string label;
    std::string other_owner;  // a third listing, below or above SMITH
    char mode;
    std::string script;
    std::vector<Prompt> prompts;
  };
  const Case cases[] = {
      {"delete, a lower key",
       "ADAMS",
       listings::kDeleteMode,
       "YDNNC",
       {{"next", "A1"}, {"end", "S2"}}},
      {"edit of field 2, a lower key",
       "ADAMS",
       listings::kEditMode,
       "\t\x19ZZZ\x1bON\x1bHC",
       {{"next", "A1"}, {"end", "S2"}}},
      {"delete, SMITH lowest",
       "ZED",
       listings::kDeleteMode,
       "YDNNC",
       {{"next", "A1"}, {"end", "S2"}}},
      {"edit of field 2, SMITH lowest",
       "ZED",
       listings::kEditMode,
       "\t\x19ZZZ\x1bON\x1bHC",
       {{"next", "A1"}, {"end", "S2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_case();
    store(a1);                                      // record 1, SMITH
    store({.code = "X1", .owner = c.other_owner});  // record 2
    store({.code = "S2", .owner = "SMITH"});        // record 3
    key(kTab).keys("SMITH").ext(keyboard::kEnd);
    for (std::size_t i = 0; i < c.script.size(); ++i) {
      if (c.script[i] == '\x1b') {
        ext(c.script[i + 1] == 'O' ? keyboard::kEnd : keyboard::kCtrlHome);
        ++i;
      } else {
        key(static_cast<unsigned char>(c.script[i]));
      }
    }
    ASSERT_EQ(run_search(c.mode), 0);
    EXPECT_EQ(trace.prompts, c.prompts);
    expect_sound_files();
    storage::CLOSE_DATA_FILES();
  }
}

}  // namespace
