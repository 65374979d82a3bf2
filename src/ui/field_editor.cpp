// The one-line field editor (see field_editor.h).
#include "ui/field_editor.h"

#include <algorithm>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/console.h"

namespace base {
namespace {

struct Translation {
  int scan;
  int code;
};
// The F1 entry serves direct callers of translate_extended; edit_field puts rules.f1 in its place
// before looking here.
constexpr Translation kExtendedKeys[] = {
    {keyboard::kLeft, kCursorLeft}, {keyboard::kRight, kCursorRight}, {keyboard::kUp, kFieldUp},
    {keyboard::kDown, kFieldDown},  {keyboard::kDel, kDeleteAfter},   {keyboard::kEnd, kFinish},
    {keyboard::kHome, kToStart},    {keyboard::kPgup, kPageUp},       {keyboard::kPgdn, kPageDown},
    {keyboard::kCtrlHome, kCancel}, {keyboard::kF1, kMarketData},
};

}  // namespace

KeySet key_set(std::initializer_list<int> codes) {
  KeySet k;
  // bitset::set throws for a position past its size, so codes outside 0 to 255 are left out.
  for (int c : codes)
    if (c >= 0 && c < static_cast<int>(k.size())) k.set(static_cast<std::size_t>(c));
  return k;
}

bool in_set(const KeySet& set, int code) {
  return code >= 0 && code < static_cast<int>(set.size()) &&
         set.test(static_cast<std::size_t>(code));
}

int translate_extended(int scan) {
  for (const Translation& t : kExtendedKeys)
    if (t.scan == scan) return t.code;
  return 0;
}

int next_field(int key, int i, int last, int page_last) {
  constexpr int kPageStep = 10;
  switch (key) {
    case kTab:
    case kEnter:
    case kFieldDown:
      return i >= last ? 1 : i + 1;
    case kFieldUp:
      return i <= 1 ? last : i - 1;
    case kPageUp:
      // From field 7 this gives max(-3, 1), so field 1.
      return std::max(i - kPageStep, 1);
    case kPageDown:
      // From field 15 with page_last 20 the result is 20; a field already past page_last moves
      // back to it.
      return std::min(i + kPageStep, page_last);
    default:
      return i;
  }
}

int columns_from(int x) {
  int x1, y1, x2, y2;
  screen::window_bounds(x1, y1, x2, y2);
  // In a window 80 columns wide, x = 65 leaves 16 columns and x = 81 leaves 0.
  return std::max(0, (x2 - x1 + 1) - x + 1);
}

void write_clipped(int x, int y, std::string_view s) {
  int x1, y1, x2, y2;
  screen::window_bounds(x1, y1, x2, y2);
  int room = columns_from(x);
  if (room <= 0 || s.empty() || x < 1 || y < 1 || y > y2 - y1 + 1) return;
  screen::goto_xy(x, y);
  screen::write(s.substr(0, static_cast<std::size_t>(room)));
}

void edit_field(std::string& text, int width, int x, int row, const FieldRules& rules, int& key) {
  // At x = 70 in a window of 80 columns at most 10 places remain. columns_from never returns a
  // negative number, which clamp needs for its upper bound.
  width = std::clamp(width, 0, columns_from(x + 1));
  if (rules.capacity > 0 && text.size() > rules.capacity) text.resize(rules.capacity);
  auto length = [&] { return static_cast<int>(text.size()); };
  // Writes `s` at edit position `pos` (0 is the field's first place).
  auto put = [&](int pos, std::string_view s) { write_clipped(x + 1 + pos, row, s); };
  auto rest_from = [&](int pos) {
    return std::string_view(text).substr(static_cast<std::size_t>(pos));
  };

  put(0, text);
  if (length() < width) put(length(), std::string(static_cast<std::size_t>(width - length()), '_'));
  int p = 0;
  for (;;) {
    screen::goto_xy(x + p + 1, row);
    int c = 0;
    bool extended = false;
    READ_KEY(c, extended);
    if (extended) {
      // F1 takes the caller's code; an f1 of 0 makes the key ring the bell like one without a
      // function.
      c = c == keyboard::kF1 ? rules.f1 : translate_extended(c);
      if (c == 0) {  // an extended key without an editing function
        BEEP();
        continue;
      }
    }
    // Tested before the editing codes, so a caller can claim one of them, such as 127, as a
    // character. The pointer is null by default and must be set.
    if (rules.typeable(c)) {
      if (p < width) {
        // Overtyping is erase then insert: X at position 1 of ABC gives AXC. At the end of the
        // text nothing is erased and it grows.
        if (p < length()) text.erase(static_cast<std::size_t>(p), 1);
        text.insert(static_cast<std::size_t>(p), 1, static_cast<char>(c));
        if (rules.capacity > 0 && text.size() > rules.capacity) text.resize(rules.capacity);
        put(p, rest_from(p));
        ++p;
      } else {
        BEEP();
      }
    } else if (c == kCursorLeft) {
      if (p > 0)
        --p;
      else
        BEEP();
    } else if (c == kCursorRight) {
      if (p < length())
        ++p;
      else
        BEEP();
    } else if (c == kToStart) {
      p = 0;
    } else if (c == kToEnd) {
      p = length();
    } else if (c == kDeleteAfter) {
      if (p < length()) {
        text.erase(static_cast<std::size_t>(p), 1);
        // The added underscore covers the place the shifted text frees: deleting B from ABC writes
        // C_ from position 1.
        put(p, std::string(rest_from(p)) + "_");
      }
    } else if (c == kBackspace || c == kRubout) {
      if (p > 0) {
        text.erase(static_cast<std::size_t>(p - 1), 1);
        --p;
        put(p, std::string(rest_from(p)) + "_");
      } else {
        BEEP();
      }
    } else if (c == kCutRest) {
      if (p < length()) {
        // Drawn before the resize, while length() still counts the characters to cover.
        put(p, std::string(static_cast<std::size_t>(length() - p), '_'));
        text.resize(static_cast<std::size_t>(p));
      }
    } else if (!in_set(rules.ending, c)) {
      BEEP();
    }
    // A separate test, so a code that edits or types can also end the field after taking effect.
    if (in_set(rules.ending, c)) {
      key = c;
      break;
    }
  }
  // The cursor ends behind the field's last place.
  screen::goto_xy(x + length() + 1, row);
  if (length() < width) put(length(), std::string(static_cast<std::size_t>(width - length()), ' '));
}

}  // namespace base
