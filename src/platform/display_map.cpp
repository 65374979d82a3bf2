// Colour mapping, the final screen text, the redraw throttle (see display_map.h).
#include "platform/display_map.h"

#include "platform/cp437.h"
#include "platform/screen.h"

namespace display_map {
namespace {

// Turns PC attribute bytes into colour pairs and flags, and screen cells into text. choose_palette
// picks the palette that the style and pair functions take as an argument. style_for packs two
// colours into a pair number and pair_colours unpacks it, so both must change together.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Pairs are numbered so that light grey on black is pair 0: the foreground's
// low three bits are flipped (grey, 7, becomes 0).
int eight_pair(int fg_ansi, int bg_ansi) { return bg_ansi * 8 + ((fg_ansi & 7) ^ 7); }
// Bright white (15) on black gives pair 8; a background of at most 7 keeps pairs below 128.
int sixteen_pair(int fg_ansi, int bg_ansi) { return bg_ansi * 16 + (fg_ansi ^ 7); }

bool blank_cell(char32_t cp) { return cp == U' ' || cp == 0xA0; }

}  // namespace

Palette choose_palette(bool has_colors, int colors, int pairs, bool no_color) {
  if (no_color || !has_colors || colors < 8 || pairs < 64) return Palette::kMono;
  if (colors >= 16 && pairs >= 128) return Palette::kSixteen;
  return Palette::kEight;
}

int pc_to_ansi(int pc) { return kPcToAnsi[pc & 7] + (pc & 8); }

// For attribute 0x1E, fg is 14 and bg is 1: kSixteen gives 4 * 16 + (11 ^ 7) = 76, kEight gives 4
// * 8 + (3 ^ 7) = 36 plus bold.
Style style_for(std::uint8_t attr, Palette p) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  Style s;
  s.blink = (attr & 0x80) != 0;
  switch (p) {
    case Palette::kSixteen:
      s.pair = sixteen_pair(pc_to_ansi(fg), pc_to_ansi(bg));
      break;
    case Palette::kEight:
      s.pair = eight_pair(pc_to_ansi(fg & 7), pc_to_ansi(bg));
      s.bold = (fg & 8) != 0;
      break;
    case Palette::kMono:
      s.bold = (fg & 8) != 0;
      s.reverse = bg != 0;
      s.hidden = fg == 0 && bg == 0;
      break;
  }
  return s;
}

int pair_count(Palette p) {
  switch (p) {
    case Palette::kSixteen:
      return 128;
    case Palette::kEight:
      return 64;
    case Palette::kMono:
      break;
  }
  return 1;
}

void pair_colours(int pair, Palette p, int& fg, int& bg) {
  if (p == Palette::kSixteen) {
    bg = pair / 16;
    // XOR with 7 undoes itself: pair 76 gives back background 4 and foreground 11.
    fg = (pair % 16) ^ 7;
  } else {
    bg = pair / 8;
    fg = (pair % 8) ^ 7;
  }
}

std::string final_screen_text(bool utf8) {
  std::string out;
  for (int y = 1; y <= screen::kRows; ++y) {
    int last = 0;
    for (int x = 1; x <= screen::kCols; ++x)
      if (!blank_cell(cp437::to_unicode(screen::cell_abs(x, y).ch))) last = x;
    // Blank rows are dropped even between rows of text.
    if (last == 0) continue;
    std::string bytes;
    for (int x = 1; x <= last; ++x) {
      std::uint8_t ch = screen::cell_abs(x, y).ch;
      bytes.push_back(utf8 ? static_cast<char>(ch) : ascii_glyph(ch));
    }
    out += utf8 ? cp437::to_utf8(bytes) : bytes;
    out.push_back('\n');
  }
  return out;
}

char ascii_glyph(std::uint8_t byte) {
  if (byte >= 32 && byte < 127) return static_cast<char>(byte);
  if (byte == 0 || byte == 255) return ' ';
  switch (byte) {
    case 179:
    case 186:
      return '|';
    case 196:
      return '-';
    case 205:
      return '=';
    default:
      break;
  }
  if ((byte >= 176 && byte <= 178) || (byte >= 219 && byte <= 223) || byte == 254) return '#';
  // The straight lines in this range were already taken by the switch, leaving corners and
  // junctions.
  if (byte >= 180 && byte <= 218) return '+';
  return '?';
}

bool RedrawThrottle::poll_may_draw(std::int64_t now_ms) {
  // At 50 ms, a draw at 1000 refuses a poll at 1049 and allows one at 1050; the very first poll
  // passes.
  if (drawn_ && now_ms - last_ < interval_) return false;
  drew(now_ms);
  return true;
}

}  // namespace display_map
