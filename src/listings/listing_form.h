// The listing form: the screen mask drawn on rows 1 to 22, its fields edited
// one after another (for a listing being added or edited, or for search
// criteria), and the field values shown, cleared and padded on the form. Also
// the single-line field editor that the market data window uses too.
//
// The form's fields come from the mask tables: field k's text starts at column
// X + 1 of row Y and holds LEN characters; its clearing area runs from column
// X to column X + LEN. Row 23 holds the caller's function title and row 24 the
// form's help line.
#pragma once

#include <string>

#include "book/listing_record.h"
#include "ui/field_editor.h"

namespace listings {

// The field editor's control codes, key sets and extended-key table are
// base's (field_editor.h), shared with the qualification worksheet.
using enum base::EditCode;
using base::key_set;
using base::KeySet;
using base::translate_extended;

// Mask rows 1 to 22 in white (low video on a black-and-white screen), each row
// cleared first; leaves the text colour white.
void DRAW_MASK();

// Edits one field whose text starts at column x + 1 of row y + 1 and holds at
// most max_len characters (the editor always overtypes). The free places are
// shown as "_" while editing and as blanks afterwards. Returns when a code of
// `terminating` is typed, or at once on Ctrl-Q (Ctrl-Home), with that code in
// `key`. The characters a listing value may hold (base::value_char: 32 to 126
// and 128 to 254) are typed; Del (127) erases as Backspace does. Codes that do nothing here ring
// the bell, and so does every extended key without an editing function.
void EDIT_FIELD(std::string& text, int max_len, int x, int y, const KeySet& terminating, int& key);

// The whole form on `values`: field after field until End (with the current
// field acceptable) or a cancel (Ctrl-Home, also from the market data window).
// In entry mode the listing code loses its blanks and must not be empty, and
// the price must be an amount (stored cleaned: digits and points, "0" when
// empty). In search mode the price may be a range and keeps its text. F1 opens
// the market data window on `rec`. Values and record are changed in place even
// when the user cancels.
void EDIT_LISTING_FORM(storage::FIELD_VALUES& values, bool& cancelled, storage::INPUT_REC& rec,
                       bool entry_mode);

// Blanks the clearing areas of the fields on rows first..last.
void CLEAR_FIELDS(int first, int last);

// Writes the values of the fields on rows first..last in light green (white on
// a black-and-white screen); leaves normal video.
void SHOW_FIELDS(const storage::FIELD_VALUES& values, int first, int last);

// The messages of the form's field checks.
inline constexpr const char* kListingCodeMessage = "You must enter a unique listing number here.";
inline constexpr const char* kPriceMessage = "The price field contains invalid characters.";
inline constexpr const char* kFormHelp =
    "Depress `ctrl-Home` to cancel,`end` when done or `F1` for market data. ";

}  // namespace listings
