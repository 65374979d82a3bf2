// Function-key filing and recall (see function_keys.h).
#include "listings/function_keys.h"

#include <string>

#include "base/configuration.h"
#include "book/listing_book.h"
#include "book/listing_record.h"
#include "listings/listing_form.h"
#include "platform/backend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/console.h"
#include "ui/drawing.h"
#include "ui/text_windows.h"

namespace listings {

std::array<storage::ListingId, kFkeyCount + 1> FKEY_TABLE{};
std::array<std::string, kFkeyCount + 1> fkey_codes{};
std::int16_t FKEY_FILED = 0;

namespace {

platform::StateReset reset_function_keys("listings.function_keys", [] { clear_function_keys(); });

constexpr int kNoteRow = 23;
constexpr int kPromptRow = 24;

void prompt_color() { base::color_or_low_video(15); }

// Shows the prompt and reads keys until Q (returns 0) or F1 to F10 (returns
// the key's number); anything else gives the refusal and is read again.
int read_function_key(const char* prompt) {
  prompt_color();
  screen::goto_xy(1, kPromptRow);
  screen::write(prompt);
  for (;;) {
    int c = 0;
    bool extended = false;
    base::READ_KEY(c, extended);
    if (!extended && (c == 'Q' || c == 'q')) return 0;
    if (extended && c >= keyboard::kF1 && c <= keyboard::kF10) return c - keyboard::kF1 + 1;
    base::MESSAGE_BOX(kFkeyRefusedMessage);
  }
}

// The code key of the listing stored as record R ("" when there is none).
std::string code_key_of(storage::ListingId R) {
  storage::INPUT_REC rec{};
  storage::FIELD_VALUES values{};
  std::int16_t status = 0;
  if (!storage::listing_book().read(R, rec) || !storage::INPUNPACK(rec, values, status)) return "";
  storage::PAD_FIELDS(values);
  std::string key1, key2;
  storage::make_listing_keys(values, key1, key2);
  return key1;
}

// Reads the listing filed under key k; false when its record no longer holds
// the listing filed (deleted since, here or at another desk, perhaps reused
// by another listing).
bool read_filed(int k, storage::FIELD_VALUES& values) {
  storage::INPUT_REC rec{};
  if (!storage::listing_book().read_if_filed(FKEY_TABLE[k], fkey_codes[k], rec)) return false;
  std::int16_t status = 0;
  if (!storage::INPUNPACK(rec, values, status)) storage::FATAL_ERROR(storage::kUnpackError);
  return true;
}

}  // namespace

void clear_function_keys() {
  FKEY_TABLE.fill(0);
  fkey_codes.fill("");
  FKEY_FILED = 0;
}

void FAST_FILE(storage::ListingId R) {
  int k = read_function_key("Push a function key (F1 thru F10) for fast file or `Q` to quit");
  if (k == 0) return;
  FKEY_FILED = 1;
  file_under(k, R);
  int x = screen::where_x(), y = screen::where_y();
  screen::goto_xy(1, kNoteRow);
  screen::write("Filed-");
  // The number of key k starts in column 2k + 6, over the separator line.
  screen::goto_xy(2 * k + 5, kNoteRow);
  screen::write(" " + std::to_string(k) + " ");
  screen::goto_xy(x, y);
}

void FAST_RECALL() {
  storage::FIELD_VALUES values{};
  int k = read_function_key("Push a function key (F1 thru F10) for fast recall or `Q` to quit");
  if (k == 0) return;
  storage::ListingId R = FKEY_TABLE[k];
  if (R == 0 || !read_filed(k, values)) {
    base::MESSAGE_BOX(kFkeyEmptyMessage);
    return;
  }
  CLEAR_FIELDS(1, 22);
  SHOW_FIELDS(values, 1, 22);
}

void file_under(int k, storage::ListingId R) {
  FKEY_TABLE[k] = R;
  fkey_codes[k] = code_key_of(R);
}

void forget_filed(storage::ListingId R) {
  for (int k = 1; k <= kFkeyCount; ++k)
    if (FKEY_TABLE[k] == R) FKEY_TABLE[k] = 0;
}

}  // namespace listings
