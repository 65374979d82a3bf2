// The screen mask: the parsing of a mask file image into the form's tables,
// and the conversion between mask files and their readable text (see
// screen_mask.h for the file layout).
#include "base/screen_mask.h"

#include <algorithm>
#include <cstring>

#include "base/byte_coding.h"
#include "base/numbers.h"
#include "base/strings.h"
#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/files.h"

namespace base {

std::array<std::string, kMaskLines + 1> MASK_TEXT;
std::array<MaskField, kMaskMaxFields + 1> MASK_FIELDS;
int MASK_FIELD_COUNT = 0;

namespace {

platform::StateReset reset_mask("screen_mask", [] {
  for (auto& line : MASK_TEXT) line.clear();
  MASK_FIELDS.fill(MaskField{});
  MASK_FIELD_COUNT = 0;
});

// Bytes that the screen treats as control codes when the form draws the mask
// text (bell, backspace, line feed, carriage return).
bool screen_control(std::uint8_t b) { return b == 7 || b == 8 || b == 10 || b == 13; }

// The length a marker's two characters give: blanks removed, then a whole
// number, cut to 79; anything else (two blanks included) gives 1.
int marker_length(char a, char b) {
  std::string s{a, b};
  REMOVE_BLANKS(s);
  int n = 1;
  if (s.empty() || !num::read_int(s, n)) n = 1;
  return std::min(n, 79);
}

std::string line_no(int r) { return "line " + std::to_string(r) + ": "; }

}  // namespace

void parse_mask(const std::uint8_t* data, std::size_t size, MaskTables& out) {
  MaskImage image{};
  if (data != nullptr) std::memcpy(image.data(), data, std::min<std::size_t>(size, image.size()));
  out = MaskTables{};
  for (int r = 1; r <= kMaskLines; ++r) {
    // The line's 80 bytes as stored; the markers' length characters are read
    // and blanked here, even where they lie beyond the text's length.
    std::uint8_t* line = &image[static_cast<std::size_t>(r - 1) * kMaskLineBytes];
    char* chars = reinterpret_cast<char*>(line + 1);
    int len = std::min<int>(line[0], kMaskLineText);
    if (r <= kMaskFieldRows) {
      for (int c = 1; c <= len; ++c) {
        if (chars[c - 1] != ':' || c > kMaskLastMarkerCol) continue;
        if (out.count == kMaskMaxFields) {
          ++out.ignored_markers;
        } else {
          MaskField& f = out.fields[static_cast<std::size_t>(++out.count)];
          f.X = c + 1;
          f.Y = r;
          f.LEN = marker_length(chars[c], chars[c + 1]);
          chars[c] = ' ';
          chars[c + 1] = ' ';
        }
        c += 2;  // the length characters are never markers themselves
      }
    }
    out.text[static_cast<std::size_t>(r)] = coding::get_lstring(line, kMaskLineText);
  }
}

bool install_mask(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size == 0) return false;
  MaskTables tables;
  parse_mask(data, size, tables);
  MASK_TEXT = tables.text;
  MASK_FIELDS = tables.fields;
  MASK_FIELD_COUNT = tables.count;
  return true;
}

bool mask_from_text(std::string_view utf8, MaskImage& image, std::string& error) {
  image.fill(0);
  error.clear();
  int r = 0;
  int fields = 0;
  // The packed record: the end mark and, for now, 75 empty values of two
  // bytes each; every field then adds what its value may take beyond that.
  int packed = kPackedEndBytes + kMaskMaxFields * packed_value_bytes(0);
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::size_t nl = utf8.find('\n', pos);
    std::string_view text = utf8.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    pos = nl == std::string_view::npos ? utf8.size() : nl + 1;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (++r > kMaskLines) {
      error = line_no(r) + "a mask has at most " + std::to_string(kMaskLines) + " lines";
      return false;
    }
    // Code page 437, one character at a time so that the message can name the column.
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
      auto lead = static_cast<unsigned char>(text[i]);
      std::size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
      std::string_view ch = text.substr(i, n);
      std::string b;
      int col = static_cast<int>(bytes.size()) + 1;
      if (lead < 32 || lead == 127) {
        error = line_no(r) + "column " + std::to_string(col) + " holds a control character";
        return false;
      }
      if (!cp437::from_utf8(ch, b) || b.size() != 1) {
        error = line_no(r) + "column " + std::to_string(col) +
                " holds a character outside code page 437 (or malformed UTF-8)";
        return false;
      }
      if (screen_control(static_cast<std::uint8_t>(b[0]))) {
        error = line_no(r) + "column " + std::to_string(col) + " holds the character " +
                std::string(ch) + ", which the screen takes for a control code";
        return false;
      }
      bytes += b;
      i += n;
    }
    if (bytes.size() > static_cast<std::size_t>(kMaskLineText)) {
      error = line_no(r) + "the line has " + std::to_string(bytes.size()) +
              " characters; at most 80 fit";
      return false;
    }
    if (r <= kMaskFieldRows) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != ':') continue;
        int c = static_cast<int>(i) + 1;
        std::string where = line_no(r) + "the marker in column " + std::to_string(c);
        if (c > kMaskLastMarkerCol) {
          error = where + " has no room for its length; markers stand in column 78 or left of it";
          return false;
        }
        if (i + 2 >= bytes.size()) {
          error = where + " is not followed by its two length characters";
          return false;
        }
        std::string s = bytes.substr(i + 1, 2);
        REMOVE_BLANKS(s);
        int len = 0;
        if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos ||
            !num::read_int(s, len) || len < 1 || len > 79) {
          error = where + " has the length \"" + bytes.substr(i + 1, 2) +
                  "\"; a length is a number from 1 to 79";
          return false;
        }
        if (++fields > kMaskMaxFields) {
          error = where + " is field 76; a mask holds at most 75 fields";
          return false;
        }
        packed += packed_value_bytes(len) - packed_value_bytes(0);
        if (packed > kPackedAreaSize) {
          error = where + " makes the fields too long for the listing record (" +
                  std::to_string(packed) + " of " + std::to_string(kPackedAreaSize) +
                  " packed bytes; the lengths may add up to 1369 minus the number of fields)";
          return false;
        }
        i += 2;
      }
    }
    coding::put_lstring(&image[static_cast<std::size_t>(r - 1) * kMaskLineBytes], kMaskLineText,
                        bytes);
  }
  return true;
}

std::string mask_to_text(const std::uint8_t* data, std::size_t size) {
  MaskImage image{};
  if (data != nullptr) std::memcpy(image.data(), data, std::min<std::size_t>(size, image.size()));
  std::string out;
  for (int r = 1; r <= kMaskLines; ++r) {
    out += cp437::to_utf8(coding::get_lstring(
        &image[static_cast<std::size_t>(r - 1) * kMaskLineBytes], kMaskLineText));
    out += '\n';
  }
  return out;
}

}  // namespace base
