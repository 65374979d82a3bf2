// The screen mask: the listing form's text and its field table, loaded once at
// start-up from RCUSTOM.MSK, or REAL.MSK when there is no custom mask.
//
// Mask file: one record of 4050 bytes, 50 lines of 81 bytes, line 1 first:
//   offset in line  size  content
//                0     1  length of the line's text, 0..80 (larger is cut to 80)
//                1    80  the text, code page 437; bytes beyond the length mean nothing
// Only the first 4050 bytes are read; a shorter, non-empty file reads as if the
// rest were zero. In lines 1 to 24 every colon marks a field; the two
// characters after it give the field's length.
#pragma once

#include <array>
#include <string>

namespace shell {

constexpr int MASK_LINES = 50;
constexpr int MASK_LINE_BYTES = 81;
constexpr int MASK_REC_SIZE = MASK_LINES * MASK_LINE_BYTES;  // 4050
constexpr int MASK_MAX_FIELDS = 75;
constexpr int MASK_FIELD_ROWS = 24;  // lines scanned for markers
static_assert(MASK_REC_SIZE == 4050);

struct MaskField {
  int X = 0;    // the colon's column plus 1
  int Y = 0;    // the screen row, 1..24
  int LEN = 0;  // characters; 1..79 for a numeric length, see LOAD_MASK
};

extern std::array<std::string, MASK_LINES + 1> MASK_TEXT;           // lines 1..50
extern std::array<MaskField, MASK_MAX_FIELDS + 1> MASK_FIELDS;      // entries 1..75
extern int MASK_FIELD_COUNT;

// Loads the mask or ends the program with its message.
void LOAD_MASK();

}  // namespace shell
