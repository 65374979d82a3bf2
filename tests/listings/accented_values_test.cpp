// Names with accents through listing services: typed into the add form as the
// terminal hands them over (PC bytes), stored as PC bytes, found again by a
// search typed in the other case (by the second field's index, and by a field
// that only the full scan compares), and shown again on the form.
#include <gtest/gtest.h>

#include "listings/listing_fixture.h"
#include "listings/listing_menu.h"
#include "platform/keyboard.h"

namespace {

using Prompt = listtest::TraceWatch::Prompt;

constexpr int kTab = 9;

// In PC bytes: É1, Müller-Peña, Renée, and the capitals MÜLLER-PEÑA, RENÉE.
const std::string kCode =
    "\x90"
    "1";
const std::string OWNER =
    "M\x81ller-Pe\xA4"
    "a";
const std::string kName =
    "Ren\x82"
    "e";
const std::string kOwnerCapitals =
    "M\x9ALLER-PE\xA5"
    "A";
const std::string kNameCapitals =
    "REN\x90"
    "E";

class AccentedValues : public listtest::ListingTest {
 protected:
  int run_services() {
    storage::CLOSE_DATA_FILES();
    return run([] { listings::LISTING_SERVICES(); });
  }
};

TEST_F(AccentedValues, TypedStoredFoundInTheOtherCaseAndShownAgain) {
  keys("A").keys(kCode).key(kTab).keys(OWNER).key(kTab).keys("250000").key(kTab).keys(kName);
  ext(keyboard::kEnd).keys("N").keys("R");
  ASSERT_EQ(run_services(), 0);
  EXPECT_TRUE(messages.empty());
  storage::FIELD_VALUES v;
  read_back(1, v);
  EXPECT_EQ(v[1], kCode);
  EXPECT_EQ(v[2], OWNER);
  EXPECT_EQ(v[4], kName);
  expect_sound_files();

  // The second field's path shows its one match with the end prompt; the full
  // scan offers each match in turn.
  const std::string end = "No more entries, push (C) to continue, F1 for mkt.";
  const std::string next =
      "Type `N` for next, `F` to file, `R` to recall ,`Q` to quit or `F1` for mkt.";
  struct Case {
    const char* what;
    std::string owner, name;  // criteria
    Prompt prompt;
    std::string row24;
  };
  const Case cases[] = {
      {"the second field, in capitals", kOwnerCapitals, "", {"end", kCode}, end},
      {"a field of the full scan, in capitals", "", kNameCapitals, {"next", kCode}, next},
      {"a prefix in small letters", "", "ren\x82", {"next", kCode}, next},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trace.prompts.clear();
    screen::reset();
    reopen();
    key(kTab).keys(c.owner).key(kTab).key(kTab).keys(c.name).ext(keyboard::kEnd);
    EXPECT_EQ(run_search(listings::kSearchMode), harness::kScriptEnded);
    EXPECT_EQ(trace.prompts, std::vector<Prompt>{c.prompt});
    expect_screen(form_with({.code = kCode, .owner = OWNER, .price = "250000", .name = kName})
                      .put(1, 24, c.row24));
  }
}

}  // namespace
