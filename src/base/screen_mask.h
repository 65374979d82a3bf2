// The screen mask: the listing form's text and its field table, loaded once at
// start-up from RCUSTOM.MSK, or REAL.MSK when there is no custom mask
// (ui/mask_loading.h); and the readable text form of a mask that the mask
// tool builds files from.
//
// Mask file: one record of 4050 bytes, 50 lines of 81 bytes, line 1 first:
//   offset in line  size  content
//                0     1  length of the line's text, 0..80 (larger is cut to 80)
//                1    80  the text, code page 437; bytes beyond the length mean nothing
// Only the first 4050 bytes are read; a shorter, non-empty file reads as if the
// rest were zero. In lines 1 to 24 every colon in columns 1 to 78 marks a
// field; the two characters after it (the line's bytes 1 and 2 behind the
// colon, even where they lie beyond the text's length) give the field's
// length. A colon in column 79 or 80 has no room for a length and is ordinary
// text. Markers after the 75th are ordinary text as well: the field table,
// the listing record and the form hold 75 fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/listing_limits.h"

namespace base {

constexpr int kMaskLines = 50;
constexpr int kMaskLineText = 80;                          // characters per line
constexpr int kMaskLineBytes = 1 + kMaskLineText;          // length byte + text
constexpr int kMaskRecSize = kMaskLines * kMaskLineBytes;  // 4050
constexpr int kMaskMaxFields = kListingFields;
constexpr int kMaskFieldRows = 24;      // lines scanned for markers
constexpr int kMaskLastMarkerCol = 78;  // both length characters inside the line
static_assert(kMaskLineBytes == 81);
static_assert(kMaskRecSize == 4050);

struct MaskField {
  int X = 0;    // the colon's column plus 1
  int Y = 0;    // the screen row, 1..24
  int LEN = 0;  // characters; 1..79 for a numeric length, see parse_mask
};

extern std::array<std::string, kMaskLines + 1> MASK_TEXT;      // lines 1..50
extern std::array<MaskField, kMaskMaxFields + 1> MASK_FIELDS;  // entries 1..75
extern int MASK_FIELD_COUNT;

// What a mask file yields: the three tables, and how many markers beyond the
// 75th were left as text.
struct MaskTables {
  std::array<std::string, kMaskLines + 1> text;      // lines 1..50, length characters blanked
  std::array<MaskField, kMaskMaxFields + 1> fields;  // entries 1..count
  int count = 0;
  int ignored_markers = 0;
};

// Derives the tables from the first `size` bytes at `data` (missing bytes count
// as zero, bytes past 4050 are not looked at). Any byte string is accepted.
// Lengths: a whole number is taken as it is (0 and negative numbers too) but
// cut to 79; anything that is not a number, or two blanks, gives 1.
void parse_mask(const std::uint8_t* data, std::size_t size, MaskTables& out);

// Parses the first `size` bytes at `data` and installs the tables as the mask
// (MASK_TEXT, MASK_FIELDS, MASK_FIELD_COUNT). False, with nothing changed, for
// no bytes at all.
bool install_mask(const std::uint8_t* data, std::size_t size);

// --- the readable text form (UTF-8, one line per mask line) ---

using MaskImage = std::array<std::uint8_t, kMaskRecSize>;

// Builds a mask file image from its text. The text must have at most 50 lines
// of at most 80 code page 437 characters, no control characters, and in lines
// 1 to 24 at most 75 markers, each in column 78 or further left and followed
// by a length of 1 to 79, whose fields fit the packed listing record. False,
// with a message naming the line, when it breaks any of these rules.
bool mask_from_text(std::string_view utf8, MaskImage& image, std::string& error);
// The text of a mask file as stored (markers with their lengths): all 50
// lines, each ended by a newline.
std::string mask_to_text(const std::uint8_t* data, std::size_t size);

}  // namespace base
