// The listing form and the field editor (see listing_form.h).
#include "listings/listing_form.h"

#include <algorithm>

#include "base/configuration.h"
#include "base/listing_limits.h"
#include "base/screen_mask.h"
#include "base/strings.h"
#include "book/field_checks.h"
#include "listings/market_data.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/drawing.h"
#include "ui/text_windows.h"

namespace listings {
namespace {

constexpr int kFormRows = 22;  // mask rows drawn on the form
constexpr int kHelpRow = 24;
constexpr int kListingCodeField = 1;
constexpr int kPriceField = 3;

// The keys that end the editing of one form field.
const KeySet kFormKeys = key_set(
    {kMarketData, kPageDown, kFieldUp, kTab, kEnter, kCancel, kPageUp, kFieldDown, kFinish});

int form_color() { return base::COLOR_SCREEN ? 11 : 15; }

// The characters the form's fields take: the letters and signs of the PC
// character set, by the rule every way into a listing value keeps.
bool form_accepts(int code) {
  return code >= 0 && code <= 0xFF && base::value_char(static_cast<std::uint8_t>(code));
}

}  // namespace

void DRAW_MASK() {
  base::color_or_low_video(15);
  for (int row = 1; row <= kFormRows; ++row) {
    screen::goto_xy(1, row);
    screen::clr_eol();
    screen::write(base::MASK_TEXT[row]);
  }
  screen::text_color(15);
}

void EDIT_FIELD(std::string& text, int max_len, int x, int y, const KeySet& terminating, int& key) {
  base::FieldRules rules;
  rules.ending = terminating;
  rules.ending.set(kCancel);  // Ctrl-Home always cancels
  rules.typeable = form_accepts;
  base::edit_field(text, max_len, x, y + 1, rules, key);
}

void EDIT_LISTING_FORM(storage::FIELD_VALUES& values, bool& cancelled, storage::INPUT_REC& rec,
                       bool entry_mode) {
  screen::low_video();
  screen::goto_xy(1, kHelpRow);
  screen::clr_eol();
  screen::write(kFormHelp);
  screen::text_color(form_color());

  // A mask without fields still gives the form one (empty) place to stand on.
  const int last = std::max(base::MASK_FIELD_COUNT, 1);
  int i = 1;
  bool ok = true;
  cancelled = false;
  for (;;) {
    const base::MaskField& f = base::MASK_FIELDS[i];
    std::string& value = values[i];
    base::TRIM_TRAILING(value);
    int key = 0;
    EDIT_FIELD(value, f.LEN, f.X, f.Y - 1, kFormKeys, key);

    ok = true;
    if (i == kListingCodeField && entry_mode) {
      base::REMOVE_BLANKS(value);
      ok = !value.empty();
    } else if (i == kPriceField && entry_mode) {
      storage::VALID_AMOUNT(value, ok, value, true);
    } else if (i == kPriceField) {
      storage::VALID_AMOUNT_RANGE(value, ok);
    }
    cancelled = key == kCancel;

    if (ok) {
      if (key == kMarketData)
        open_market_data(rec, entry_mode, cancelled);
      else
        i = base::next_field(key, i, last, last);
    } else if (!cancelled) {
      base::MESSAGE_BOX(i == kListingCodeField ? kListingCodeMessage : kPriceMessage);
    }
    screen::text_color(form_color());
    if ((key == kFinish && ok) || cancelled) break;
  }
  screen::normal_video();
  screen::goto_xy(1, kHelpRow);
  screen::clr_eol();
}

void CLEAR_FIELDS(int first, int last) {
  for (int k = 1; k <= base::MASK_FIELD_COUNT; ++k) {
    const base::MaskField& f = base::MASK_FIELDS[k];
    if (f.Y < first || f.Y > last || f.LEN + 1 <= 0) continue;
    base::write_clipped(f.X, f.Y, std::string(static_cast<std::size_t>(f.LEN + 1), ' '));
  }
}

void SHOW_FIELDS(const storage::FIELD_VALUES& values, int first, int last) {
  screen::text_color(base::COLOR_SCREEN ? 10 : 15);
  for (int k = 1; k <= base::MASK_FIELD_COUNT; ++k) {
    const base::MaskField& f = base::MASK_FIELDS[k];
    if (f.Y < first || f.Y > last) continue;
    base::write_clipped(f.X + 1, f.Y, values[k]);
  }
  screen::normal_video();
}

}  // namespace listings
