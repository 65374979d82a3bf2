// The listing form and the field editor (see listing_form.h).
#include "listings/listing_form.h"

#include <algorithm>

#include "base/configuration.h"
#include "base/console.h"
#include "base/listing_limits.h"
#include "base/screen_mask.h"
#include "base/text_windows.h"
#include "listings/market_data.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "storage/field_checks.h"

namespace listings {
namespace {

constexpr int FORM_ROWS = 22;  // mask rows drawn on the form
constexpr int HELP_ROW = 24;
constexpr int LISTING_CODE_FIELD = 1;
constexpr int PRICE_FIELD = 3;
constexpr int PAGE_STEP = 10;  // fields moved by PgUp and PgDn

struct Translation {
  int scan;
  int code;
};
constexpr Translation EXTENDED_KEYS[] = {
    {keyboard::LEFT, CTRL_S},      {keyboard::RIGHT, CTRL_D}, {keyboard::UP, CTRL_E},
    {keyboard::DOWN, CTRL_X},      {keyboard::DEL, CTRL_G},   {keyboard::END, CTRL_Z},
    {keyboard::HOME, CTRL_A},      {keyboard::PGUP, CTRL_R},  {keyboard::PGDN, CTRL_C},
    {keyboard::CTRL_HOME, CTRL_Q}, {keyboard::F1, CTRL_B},
};

// The keys that end the editing of one form field.
const KeySet FORM_KEYS =
    key_set({CTRL_B, CTRL_C, CTRL_E, TAB, ENTER, CTRL_Q, CTRL_R, CTRL_X, CTRL_Z});

int form_color() { return base::COLOR_SCREEN ? 11 : 15; }

// Columns from `x` to the right edge of the current window; field text that
// would run past the edge is cut there instead of wrapping onto the next row.
int columns_from(int x) {
  int x1, y1, x2, y2;
  screen::window_bounds(x1, y1, x2, y2);
  return std::max(0, (x2 - x1 + 1) - x + 1);
}

// Writes `s` from (x, y), cut at the window's right edge; nothing when the
// place lies outside the window (a field table entry that is not in use).
void write_clipped(int x, int y, std::string_view s) {
  int x1, y1, x2, y2;
  screen::window_bounds(x1, y1, x2, y2);
  int room = columns_from(x);
  if (room <= 0 || s.empty() || x < 1 || y < 1 || y > y2 - y1 + 1) return;
  screen::goto_xy(x, y);
  screen::write(s.substr(0, static_cast<std::size_t>(room)));
}

}  // namespace

KeySet key_set(std::initializer_list<int> codes) {
  KeySet k;
  for (int c : codes)
    if (c >= 0 && c < static_cast<int>(k.size())) k.set(static_cast<std::size_t>(c));
  return k;
}

int translate_extended(int scan) {
  for (const Translation& t : EXTENDED_KEYS)
    if (t.scan == scan) return t.code;
  return 0;
}

void DRAW_MASK() {
  if (base::COLOR_SCREEN)
    screen::text_color(15);
  else
    screen::low_video();
  for (int row = 1; row <= FORM_ROWS; ++row) {
    screen::goto_xy(1, row);
    screen::clr_eol();
    screen::write(base::MASK_TEXT[row]);
  }
  screen::text_color(15);
}

void EDIT_FIELD(std::string& text, int max_len, int x, int y, const KeySet& terminating, int& key) {
  // The field never reaches past the window's right edge.
  max_len = std::clamp(max_len, 0, columns_from(x + 1));
  const int row = y + 1;
  auto length = [&] { return static_cast<int>(text.size()); };
  // Writes `s` at edit position `pos` (0 is the field's first place).
  auto put = [&](int pos, std::string_view s) { write_clipped(x + 1 + pos, row, s); };
  auto rest_from = [&](int pos) {
    return std::string_view(text).substr(static_cast<std::size_t>(pos));
  };

  put(0, text);
  if (length() < max_len)
    put(length(), std::string(static_cast<std::size_t>(max_len - length()), '_'));
  int p = 0;
  for (;;) {
    screen::goto_xy(x + p + 1, row);
    int c = 0;
    bool extended = false;
    base::READ_KEY(c, extended);
    if (extended) {
      c = translate_extended(c);
      if (c == 0) {  // an extended key without an editing function
        base::BEEP();
        continue;
      }
    }
    if (c >= 0 && c <= 0xFF && base::value_char(static_cast<std::uint8_t>(c))) {
      if (p < max_len) {
        if (p < length()) text.erase(static_cast<std::size_t>(p), 1);
        text.insert(static_cast<std::size_t>(p), 1, static_cast<char>(c));
        put(p, rest_from(p));
        ++p;
      } else {
        base::BEEP();
      }
    } else if (c == CTRL_S) {
      if (p > 0)
        --p;
      else
        base::BEEP();
    } else if (c == CTRL_D) {
      if (p < length())
        ++p;
      else
        base::BEEP();
    } else if (c == CTRL_A) {
      p = 0;
    } else if (c == CTRL_F) {
      p = length();
    } else if (c == CTRL_G) {
      if (p < length()) {
        text.erase(static_cast<std::size_t>(p), 1);
        put(p, std::string(rest_from(p)) + "_");
      }
    } else if (c == BACKSPACE || c == RUBOUT) {
      if (p > 0) {
        text.erase(static_cast<std::size_t>(p - 1), 1);
        --p;
        put(p, std::string(rest_from(p)) + "_");
      } else {
        base::BEEP();
      }
    } else if (c == CTRL_Y) {
      if (p < length()) {
        put(p, std::string(static_cast<std::size_t>(length() - p), '_'));
        text.resize(static_cast<std::size_t>(p));
      }
    } else if (c == CTRL_Q) {
      key = CTRL_Q;
      break;
    } else if (!terminating.test(static_cast<std::size_t>(c))) {
      base::BEEP();
    }
    if (terminating.test(static_cast<std::size_t>(c))) {
      key = c;
      break;
    }
  }
  // The cursor ends behind the field's last place.
  screen::goto_xy(x + length() + 1, row);
  if (length() < max_len)
    put(length(), std::string(static_cast<std::size_t>(max_len - length()), ' '));
}

void EDIT_LISTING_FORM(storage::FIELD_VALUES& values, bool& cancelled, storage::INPUT_REC& rec,
                       bool entry_mode) {
  screen::low_video();
  screen::goto_xy(1, HELP_ROW);
  screen::clr_eol();
  screen::write(FORM_HELP);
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
    EDIT_FIELD(value, f.LEN, f.X, f.Y - 1, FORM_KEYS, key);

    ok = true;
    if (i == LISTING_CODE_FIELD && entry_mode) {
      base::REMOVE_BLANKS(value);
      ok = !value.empty();
    } else if (i == PRICE_FIELD && entry_mode) {
      storage::VALID_AMOUNT(value, ok, value, true);
    } else if (i == PRICE_FIELD) {
      storage::VALID_AMOUNT_RANGE(value, ok);
    }
    cancelled = key == CTRL_Q;

    if (ok) {
      switch (key) {
        case TAB:
        case ENTER:
        case CTRL_X:
          i = i >= last ? 1 : i + 1;
          break;
        case CTRL_E:
          i = i <= 1 ? last : i - 1;
          break;
        case CTRL_R:
          i = std::max(i - PAGE_STEP, 1);
          break;
        case CTRL_C:
          i = std::min(i + PAGE_STEP, last);
          break;
        case CTRL_B:
          OPEN_MARKET_DATA(rec, entry_mode, cancelled);
          break;
        default:
          break;
      }
    } else if (!cancelled) {
      base::MESSAGE_BOX(i == LISTING_CODE_FIELD ? LISTING_CODE_MESSAGE : PRICE_MESSAGE);
    }
    screen::text_color(form_color());
    if ((key == CTRL_Z && ok) || cancelled) break;
  }
  screen::normal_video();
  screen::goto_xy(1, HELP_ROW);
  screen::clr_eol();
}

void CLEAR_FIELDS(int first, int last) {
  for (int k = 1; k <= base::MASK_FIELD_COUNT; ++k) {
    const base::MaskField& f = base::MASK_FIELDS[k];
    if (f.Y < first || f.Y > last || f.LEN + 1 <= 0) continue;
    write_clipped(f.X, f.Y, std::string(static_cast<std::size_t>(f.LEN + 1), ' '));
  }
}

void SHOW_FIELDS(const storage::FIELD_VALUES& values, int first, int last) {
  screen::text_color(base::COLOR_SCREEN ? 10 : 15);
  for (int k = 1; k <= base::MASK_FIELD_COUNT; ++k) {
    const base::MaskField& f = base::MASK_FIELDS[k];
    if (f.Y < first || f.Y > last) continue;
    write_clipped(f.X + 1, f.Y, values[k]);
  }
  screen::normal_video();
}

}  // namespace listings
