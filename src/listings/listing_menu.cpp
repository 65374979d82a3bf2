// The listing menu and the add, edit and delete flows (see listing_menu.h).
#include "listings/listing_menu.h"

#include <string>

#include "base/configuration.h"
#include "book/listing_book.h"
#include "book/listing_record.h"
#include "listings/function_keys.h"
#include "listings/listing_form.h"
#include "listings/search_browse.h"
#include "listings/set_messages.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/console.h"
#include "ui/drawing.h"
#include "ui/text_windows.h"

namespace listings {
namespace {

using storage::FIELD_VALUES;
using storage::INPUT_REC;
using storage::LISTING_OUTCOME;

constexpr int FORM_FIRST_ROW = 1, FORM_LAST_ROW = 22;
constexpr int TITLE_ROW = 23;
constexpr int HELP_ROW = 24;

// Disk space an add sequence keeps in hand beside what the book reckons one
// more listing takes per listing already stored (ListingBook::room_per_listing).
constexpr double SPACE_RESERVE = 10000;

void draw_menu() {
  screen::text_background(0);
  screen::clr_scr();
  screen::text_color(15);
  FKEY_FILED = 0;
  screen::text_background(5);
  base::write_at(6, 6, "        The  CORVANDEL VEVOVOROZU SYSTEM (TM)     ");
  base::write_at(6, 7, "                Listing Services Menu             ");
  screen::text_background(0);
  // A shared book names itself where the folder's menu names the drive.
  if (const std::string book = storage::LISTING_BOOK().description(); !book.empty())
    base::write_at(6, 8, ("   " + book).c_str());
  else
    base::write_at(6, 8, "   Listings are kept on the data drive chosen in the configuration");
  base::write_at(15, 10, "Please make your selection");
  base::write_at(19, 12, "To add new homes--    Type `A`");
  base::write_at(19, 13, "To search for homes-- Type `S`");
  base::write_at(19, 14, "To edit entries--     Type `E`");
  base::write_at(19, 15, "To delete entries--   Type `D`");
  base::write_at(14, 17, "To return to main menu-- Type `R`");
  base::write_at(14, 19, "Answer-");
}

// A cleared screen with the function title over the separator on row 23 and
// the mask drawn on rows 1 to 22.
void function_screen(int x, const char* title, bool warning) {
  screen::goto_xy(x, TITLE_ROW);
  if (warning && base::COLOR_SCREEN) screen::text_color(12);
  screen::write(title);
  screen::normal_video();
  DRAW_MASK();
}

void show_problem() {
  for (const char* m : PROBLEM_MESSAGES) base::MESSAGE_BOX(m);
}

void menu_choice(int answer);

// Another desk changed or deleted listing R since it was read: the form
// shows it as it is now (values and rec with it), or empty when it is gone.
void show_as_now(FIELD_VALUES& values, storage::LISTING_ID R, INPUT_REC& rec) {
  INPUT_REC now{};
  FIELD_VALUES now_values{};
  std::int16_t status = 0;
  const bool there =
      storage::LISTING_BOOK().read(R, now) && storage::INPUNPACK(now, now_values, status);
  base::MESSAGE_BOX(there ? CHANGED_ELSEWHERE_MESSAGE : DELETED_ELSEWHERE_MESSAGE);
  CLEAR_FIELDS(FORM_FIRST_ROW, FORM_LAST_ROW);
  if (!there) {
    FORGET_FILED(R);
    return;
  }
  values = now_values;
  rec = now;
  SHOW_FIELDS(values, FORM_FIRST_ROW, FORM_LAST_ROW);
}

}  // namespace

void LISTING_SERVICES() {
  CLEAR_FUNCTION_KEYS();
  LISTING_MENU(base::MENU_CHOICE);
}

void LISTING_MENU(int& answer) {
  if (!OPEN_LISTING_FILES()) {
    answer = 'R';
    return;
  }
  do {
    draw_menu();
    keyboard::flush();
    answer = base::UPCASE(base::read_answer_key());
    screen::clr_scr();
    screen::goto_xy(1, TITLE_ROW);
    screen::low_video();
    screen::write(base::CHAR_STRING('-', 79));
    if (base::COLOR_SCREEN) screen::text_color(14);
    try {
      menu_choice(answer);
    } catch (const storage::SET_UNAVAILABLE& why) {
      // A read that could not wait for another desk, or found the set in
      // need of a recovery: back to the menu, nothing changed.
      screen::window(1, 1, screen::COLS, screen::ROWS);
      screen::normal_video();
      if (why.WHY == storage::ACCESS::STOPPED)
        SAY_IF_STOPPED();
      else if (why.WHY == storage::ACCESS::kUnreachable)
        base::MESSAGE_BOX(storage::kUnreachableMessage);
      else
        base::MESSAGE_BOX(why.WHY == storage::ACCESS::NEEDS_RECOVERY ? NEEDS_RECOVERY_MESSAGE
                                                                     : GAVE_UP_MESSAGE);
    }
  } while (answer != 'R');
}

namespace {

void menu_choice(int answer) {
  switch (answer) {
    case 'A':
      function_screen(33, " Add function ", false);
      ADD_LISTINGS();
      break;
    case 'S':
      function_screen(31, " Search function ", false);
      SEARCH_LISTINGS(SEARCH_MODE);
      break;
    case 'E':
      if (REFUSE_IF_READ_ONLY()) break;
      function_screen(32, " Edit function ", false);
      SEARCH_LISTINGS(EDIT_MODE);
      break;
    case 'D':
      if (REFUSE_IF_READ_ONLY()) break;
      function_screen(31, " Delete function ", true);
      SEARCH_LISTINGS(DELETE_MODE);
      break;
    case 'R':
      storage::LISTING_BOOK().close();
      break;
    default:
      base::MESSAGE_BOX(MENU_RANGE_MESSAGE);
  }
}

}  // namespace

void ADD_LISTINGS() {
  if (REFUSE_IF_READ_ONLY()) return;
  double need = storage::LISTING_BOOK().room_per_listing() * storage::LISTING_BOOK().count();
  double free_bytes = storage::LISTING_BOOK().free_bytes();
  double counter = 1;
  bool more = true;
  int answer = 'N';
  do {
    if (free_bytes - SPACE_RESERVE < need * counter) {
      base::MESSAGE_BOX(NO_SPACE_MESSAGE);
      more = false;  // this entry still goes ahead; the sequence ends after it
    }
    FIELD_VALUES values{};
    INPUT_REC rec{};
    storage::NORMALISE_MARKET(rec);
    for (;;) {
      bool cancelled = false;
      EDIT_LISTING_FORM(values, cancelled, rec, true);
      if (cancelled) return;
      storage::PAD_FIELDS(values);
      storage::LISTING_ID R = 0;
      LISTING_OUTCOME outcome = storage::LISTING_BOOK().store(values, rec, R);
      if (outcome == LISTING_OUTCOME::DONE) {
        if (SAY_IF_STOPPED()) return;
        break;
      }
      if (outcome == LISTING_OUTCOME::kUnreachable) {
        // The book's server is out of reach: the form stays filled for
        // another try, which connects again.
        base::MESSAGE_BOX(storage::kUnreachableMessage);
        continue;
      }
      if (outcome == LISTING_OUTCOME::kUnknown) {
        // Lost after the commit was sent: the form stays filled, and the
        // next try finds the code on file if the listing was stored.
        base::MESSAGE_BOX(storage::kUnknownMessage);
        continue;
      }
      if (outcome != LISTING_OUTCOME::CODE_ON_FILE && outcome != LISTING_OUTCOME::TOO_LONG) {
        // Nothing was stored (a full file, a full disk, a write that failed,
        // another desk that held the files too long); the form is left.
        SAY_NOT_DONE(outcome, "stored");
        return;
      }
      // Back to the form with the values as they stand.
      base::MESSAGE_BOX(outcome == LISTING_OUTCOME::CODE_ON_FILE ? CODE_ON_FILE_MESSAGE
                                                                 : TOO_LONG_MESSAGE);
    }
    counter += 1;
    answer = 'N';
    if (more) {
      base::KEY_PROMPT(MORE_ENTRIES_PROMPT, "YN", {0}, answer);
      if (answer == 'Y') CLEAR_FIELDS(FORM_FIRST_ROW, FORM_LAST_ROW);
    }
  } while (answer == 'Y' && more);
}

void EDIT_LISTING(FIELD_VALUES& values, storage::LISTING_ID R, INPUT_REC& rec) {
  // The keys the listing is stored under come from its values as read.
  std::string old_key1, old_key2;
  storage::LISTING_KEYS(values, old_key1, old_key2);
  const FIELD_VALUES old_values = values;
  const INPUT_REC old_rec = rec;
  auto give_up = [&] {
    values = old_values;
    rec = old_rec;
    CLEAR_FIELDS(FORM_FIRST_ROW, FORM_LAST_ROW);
    SHOW_FIELDS(values, FORM_FIRST_ROW, FORM_LAST_ROW);
  };

  int x = screen::where_x(), y = screen::where_y();
  screen::goto_xy(1, HELP_ROW);
  screen::write(EDIT_HELP);
  screen::goto_xy(x, y);
  for (;;) {
    bool cancelled = false;
    EDIT_LISTING_FORM(values, cancelled, rec, true);
    if (cancelled) return give_up();
    storage::PAD_FIELDS(values);
    LISTING_OUTCOME outcome =
        storage::LISTING_BOOK().replace(old_key1, old_key2, old_rec, values, rec, R);
    switch (outcome) {
      case LISTING_OUTCOME::DONE:
        SAY_IF_STOPPED();
        return;
      case LISTING_OUTCOME::CHANGED_ELSEWHERE:
        return show_as_now(values, R, rec);
      case LISTING_OUTCOME::CODE_ON_FILE: {
        base::MESSAGE_BOX(EDIT_TAKEN_MESSAGE);
        base::MESSAGE_BOX(EDIT_UNIQUE_MESSAGE);
        int answer = 0;
        base::KEY_PROMPT(EDIT_RETRY_PROMPT, "TQ", {0}, answer);
        if (answer == 'Q') return give_up();
        break;  // T: back to the form with the values as they stand
      }
      case LISTING_OUTCOME::TOO_LONG:
        base::MESSAGE_BOX(TOO_LONG_MESSAGE);
        break;
      case LISTING_OUTCOME::kUnreachable:  // back to the form, still filled
        base::MESSAGE_BOX(storage::kUnreachableMessage);
        break;
      case LISTING_OUTCOME::kUnknown:  // the same; a try after a kept edit is refused as stale
        base::MESSAGE_BOX(storage::kUnknownMessage);
        break;
      case LISTING_OUTCOME::MISMATCH:  // the indexes do not lead to this record
        show_problem();
        return give_up();
      default:  // nothing was written
        SAY_NOT_DONE(outcome, "changed");
        return give_up();
    }
  }
}

void DELETE_LISTING(FIELD_VALUES& values, storage::LISTING_ID R, INPUT_REC& rec) {
  int answer = 0;
  base::KEY_PROMPT(DELETE_CONFIRM_PROMPT, "YN", {0}, answer);
  if (answer == 'N') return;
  base::KEY_PROMPT(DELETE_AGAIN_PROMPT, "DQ", {0}, answer);
  if (answer == 'Q') return;
  // The keys come from the values as read, which were stored padded.
  LISTING_OUTCOME outcome = storage::LISTING_BOOK().remove(values, rec, R);
  if (outcome == LISTING_OUTCOME::DONE) {
    FORGET_FILED(R);
    base::MESSAGE_BOX(DELETED_MESSAGE);
    SAY_IF_STOPPED();
  } else if (outcome == LISTING_OUTCOME::CHANGED_ELSEWHERE) {
    show_as_now(values, R, rec);
  } else if (outcome == LISTING_OUTCOME::MISMATCH) {
    show_problem();
  } else {
    SAY_NOT_DONE(outcome, "deleted");
  }
}

}  // namespace listings
