// Search and browse (see search_browse.h).
#include "listings/search_browse.h"

#include <memory>
#include <span>
#include <string>

#include "base/configuration.h"
#include "book/listing_book.h"
#include "book/search_match.h"
#include "listings/function_keys.h"
#include "listings/listing_form.h"
#include "listings/listing_menu.h"
#include "listings/market_data.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/console.h"
#include "ui/drawing.h"
#include "ui/text_windows.h"

namespace listings {
namespace {

using storage::FIELD_VALUES;
using storage::INPUT_REC;

constexpr int kFormFirstRow = 1, kFormLastRow = 22;
constexpr int kPriceField = storage::kPriceValue;

void unpack(const INPUT_REC& rec, FIELD_VALUES& values) {
  std::int16_t status = 0;
  if (!storage::INPUNPACK(rec, values, status)) storage::FATAL_ERROR(storage::kUnpackError);
}

// Whether a stored listing matches the criteria and the price range; its
// values are unpacked into `values` once the packed comparison has passed.
// packed_passed: the candidate's packed area has already passed a prepared
// test that did not refuse the criteria, so only the market data is left.
bool matches(const INPUT_REC& criteria, const INPUT_REC& candidate, double low, double high,
             FIELD_VALUES& values, bool packed_passed = false) {
  bool match = false;
  if (packed_passed)
    match = storage::market_matches(criteria, candidate);
  else if (const char* fault = storage::COMPARE_RECORD(criteria, candidate, match))
    storage::FATAL_ERROR(fault);
  if (!match) return false;
  // The price alone first: most candidates end here, and only a listing
  // that matches is unpacked whole.
  std::string price;
  if (!storage::packed_value(candidate.PACKED_ARRAY, kPriceField, price))
    storage::FATAL_ERROR(storage::kUnpackError);
  bool corrupt = false;
  storage::PRICE_IN_RANGE(price, low, high, match, corrupt);
  if (corrupt) {
    base::BEEP();
    base::MESSAGE_BOX(storage::kCorruptPriceMessage);
  }
  if (match) unpack(candidate, values);
  return match;
}

// The listing becomes the one on screen; in the edit and delete modes it is
// handed to that flow at once.
void show(ShownListing& shown, bool clear_first, char mode) {
  if (clear_first) CLEAR_FIELDS(kFormFirstRow, kFormLastRow);
  SHOW_FIELDS(shown.values, kFormFirstRow, kFormLastRow);
  if (mode == kEditMode)
    EDIT_LISTING(shown.values, shown.R, shown.rec);
  else if (mode == kDeleteMode)
    DELETE_LISTING(shown.values, shown.R, shown.rec);
}

// The browse prompt's loop: true for N, false for Q. F files and R recalls
// (search mode only), F1 shows the market data of the listing on screen.
bool browse(const std::string& prompt, char mode, ShownListing& shown) {
  bool search = mode == kSearchMode;
  for (;;) {
    int answer = 0;
    base::KEY_PROMPT(prompt, search ? "NQFR" : "NQ", {keyboard::kF1}, answer);
    switch (answer) {
      case 'N':
        return true;
      case 'Q':
        return false;
      case 'F':
        FAST_FILE(shown.R);
        break;
      case 'R':
        FAST_RECALL();
        break;
      default:  // F1
        view_market_data(shown.rec);
    }
  }
}

// The code path: the one listing filed under the criteria's listing code, or
// false when there is none.
bool find_by_code(std::string code, char mode, ShownListing& shown) {
  storage::ListingId R = 0;
  ShownListing found;
  if (!storage::listing_book().find_by_code(code.substr(0, storage::kCodeKeyLength), R, found.rec))
    return false;
  found.R = R;
  unpack(found.rec, found.values);
  shown = found;
  show(shown, false, mode);
  return true;
}

// The second-field path: the REAL.IN2 entries with exactly the criteria's
// key, in index order. Each match after the first is offered by the browse
// prompt while the one before it is still on screen. False when the user quit.
//
// Each step finds its place again by the key and record number of the entry
// before it, so an edit or delete here or at another desk neither skips an
// entry nor shows one twice.
bool walk_second_field(const std::string& field2, const INPUT_REC& criteria, double low,
                       double high, char& mode, ShownListing& shown) {
  const std::string searched = field2.substr(0, storage::kSecondKeyLength);
  std::string key = searched;
  storage::ListingId R = 0;
  bool first = true;
  INPUT_REC candidate;
  while (storage::listing_book().next_by_second(key, R, candidate) && key == searched) {
    FIELD_VALUES values{};
    if (!matches(criteria, candidate, low, high, values)) continue;
    if (first) {
      first = false;
      shown.R = R;
      shown.values = values;
      shown.rec = candidate;
      show(shown, false, mode);
    } else {
      NEXT_MATCH_PROMPT(values, shown, R, mode, candidate);
      if (mode == kQuitMode) return false;
    }
  }
  return true;
}

// The end of a search. F1 shows the market data of the last listing the
// search put on screen (an empty record when it found none).
void end_prompt(ShownListing& shown) {
  base::BEEP();
  for (;;) {
    bool recall = FKEY_FILED == 1;
    std::string prompt = "No more entries, push (C) to continue, F1 for mkt.";
    prompt += recall ? " or (R) to recall " : " ";
    int answer = 0;
    base::KEY_PROMPT(prompt, recall ? "CR" : "C", {keyboard::kF1}, answer);
    if (answer == 'C') return;
    if (answer == 'R')
      FAST_RECALL();
    else
      view_market_data(shown.rec);
  }
}

}  // namespace

void NEXT_MATCH_PROMPT(FIELD_VALUES& next, ShownListing& shown, storage::ListingId next_r,
                       char& mode, INPUT_REC& next_rec) {
  base::color_or_low_video(15);
  std::string prompt = "Type `N` for next";
  if (mode == kSearchMode) prompt += ", (F) to file, (R) to recall";
  prompt += " ,`Q` to quit or `F1` for mkt. ";
  if (browse(prompt, mode, shown)) {
    shown.R = next_r;
    shown.values = next;
    shown.rec = next_rec;
    show(shown, true, mode);
  } else {
    mode = kQuitMode;
  }
  screen::normal_video();
}

void SCAN_ALL_LISTINGS(const INPUT_REC& criteria, double low, double high, char& mode,
                       ShownListing& shown) {
  std::string prompt = "Type `N` for next";
  if (mode == kSearchMode) prompt += ", `F` to file, `R` to recall";
  prompt += " ,`Q` to quit or `F1` for mkt.";
  // The book hands out, in its order, the listings that may pass the test
  // (the packed area as stored, the price, the market data), each as stored
  // now. A match is tested again, now with the warning for a corrupt price,
  // before it is shown.
  storage::SearchTest test;
  storage::prepare_search_test(criteria, low, high, test);
  const std::unique_ptr<storage::ListingScan> scan = storage::listing_book().scan(test);
  storage::ListingId R = 0;
  INPUT_REC candidate;
  const storage::RecordBytes* stored = nullptr;
  while (scan->next_stored(R, stored)) {
    storage::decode_input_rec(*stored, candidate);
    FIELD_VALUES values{};
    if (!matches(criteria, candidate, low, high, values, test.packed.refused == nullptr)) continue;
    shown.R = R;
    shown.values = values;
    shown.rec = candidate;
    show(shown, false, mode);
    if (!browse(prompt, mode, shown)) {
      mode = kQuitMode;
      return;
    }
  }
}

void SEARCH_LISTINGS(char mode) {
  FIELD_VALUES criteria{};
  INPUT_REC criteria_rec{};
  storage::NORMALISE_MARKET(criteria_rec);
  ShownListing shown;
  if (storage::listing_book().count() == 0) {
    base::MESSAGE_BOX(kNoRecordsMessage);
    return;
  }
  for (;;) {
    bool cancelled = false;
    EDIT_LISTING_FORM(criteria, cancelled, criteria_rec, false);
    if (cancelled) return;
    storage::PAD_FIELDS(criteria);
    double low = 0, high = storage::kNoPriceLimit;
    int invalid_parts = 0;
    storage::PRICE_RANGE(criteria[kPriceField], low, high, invalid_parts);
    for (int i = 0; i < invalid_parts; ++i) base::MESSAGE_BOX(storage::kPriceRangeMessage);
    CLEAR_FIELDS(kFormFirstRow, kFormLastRow);
    criteria[2] = base::UPPER_CASE(criteria[2]);
    criteria[1] = base::UPPER_CASE(criteria[1]);
    // The criteria are packed into a clean area each time, so nothing of an
    // earlier try lies behind the end mark, where the comparison looks too.
    // A mask whose padded fields do not fit the area (a custom mask file may
    // hold one) leaves them unpacked: then only the listing code can search.
    criteria_rec.PACKED_ARRAY.fill(0);
    const bool packed = storage::CHPACK(criteria, criteria_rec);

    std::string code = criteria[1], second = criteria[2];
    base::REMOVE_BLANKS(code);
    base::REMOVE_BLANKS(second);
    if (!code.empty()) {
      if (!find_by_code(criteria[1], mode, shown)) {
        base::MESSAGE_BOX(kNotFoundMessage);
        int answer = 0;
        base::KEY_PROMPT("Enter `T` to try again or `Q` to quit", "TQ", {0}, answer);
        if (answer == 'T') {
          // Back to the criteria as they stand, shown again on the form.
          SHOW_FIELDS(criteria, kFormFirstRow, kFormLastRow);
          continue;
        }
      }
    } else if (!packed) {
      base::MESSAGE_BOX(kFormTooLargeMessage);
      return;
    } else if (!second.empty()) {
      if (!walk_second_field(criteria[2], criteria_rec, low, high, mode, shown)) return;
    } else {
      SCAN_ALL_LISTINGS(criteria_rec, low, high, mode, shown);
      if (mode == kQuitMode) return;
    }
    break;
  }
  end_prompt(shown);
}

}  // namespace listings
