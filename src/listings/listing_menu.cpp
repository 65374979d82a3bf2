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
using storage::ListingOutcome;

constexpr int kFormFirstRow = 1, kFormLastRow = 22;
constexpr int kTitleRow = 23;
constexpr int kHelpRow = 24;

// Disk space an add sequence keeps in hand beside what the book reckons one
// more listing takes per listing already stored (ListingBook::room_per_listing).
constexpr double kSpaceReserve = 10000;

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
  if (const std::string book = storage::listing_book().description(); !book.empty())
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
  screen::goto_xy(x, kTitleRow);
  if (warning && base::COLOR_SCREEN) screen::text_color(12);
  screen::write(title);
  screen::normal_video();
  DRAW_MASK();
}

void show_problem() {
  for (const char* m : kProblemMessages) base::MESSAGE_BOX(m);
}

void menu_choice(int answer);

// Another desk changed or deleted listing R since it was read: the form
// shows it as it is now (values and rec with it), or empty when it is gone.
void show_as_now(FIELD_VALUES& values, storage::ListingId R, INPUT_REC& rec) {
  INPUT_REC now{};
  FIELD_VALUES now_values{};
  std::int16_t status = 0;
  const bool there =
      storage::listing_book().read(R, now) && storage::INPUNPACK(now, now_values, status);
  base::MESSAGE_BOX(there ? kChangedElsewhereMessage : kDeletedElsewhereMessage);
  CLEAR_FIELDS(kFormFirstRow, kFormLastRow);
  if (!there) {
    forget_filed(R);
    return;
  }
  values = now_values;
  rec = now;
  SHOW_FIELDS(values, kFormFirstRow, kFormLastRow);
}

}  // namespace

void LISTING_SERVICES() {
  clear_function_keys();
  LISTING_MENU(base::MENU_CHOICE);
}

void LISTING_MENU(int& answer) {
  if (!open_listing_files()) {
    answer = 'R';
    return;
  }
  do {
    draw_menu();
    keyboard::flush();
    answer = base::upcase(base::read_answer_key());
    screen::clr_scr();
    screen::goto_xy(1, kTitleRow);
    screen::low_video();
    screen::write(base::CHAR_STRING('-', 79));
    if (base::COLOR_SCREEN) screen::text_color(14);
    try {
      menu_choice(answer);
    } catch (const storage::SetUnavailable& why) {
      // A read that could not wait for another desk, or found the set in
      // need of a recovery: back to the menu, nothing changed.
      screen::window(1, 1, screen::kCols, screen::kRows);
      screen::normal_video();
      if (why.why == storage::ACCESS::kStopped)
        say_if_stopped();
      else if (why.why == storage::ACCESS::kUnreachable)
        base::MESSAGE_BOX(storage::unreachable_message());
      else
        base::MESSAGE_BOX(why.why == storage::ACCESS::kNeedsRecovery ? kNeedsRecoveryMessage
                                                                     : kGaveUpMessage);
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
      SEARCH_LISTINGS(kSearchMode);
      break;
    case 'E':
      if (refuse_if_read_only()) break;
      function_screen(32, " Edit function ", false);
      SEARCH_LISTINGS(kEditMode);
      break;
    case 'D':
      if (refuse_if_read_only()) break;
      function_screen(31, " Delete function ", true);
      SEARCH_LISTINGS(kDeleteMode);
      break;
    case 'R':
      storage::listing_book().close();
      break;
    default:
      base::MESSAGE_BOX(kMenuRangeMessage);
  }
}

}  // namespace

void ADD_LISTINGS() {
  if (refuse_if_read_only()) return;
  double need = storage::listing_book().room_per_listing() * storage::listing_book().count();
  double free_bytes = storage::listing_book().free_bytes();
  double counter = 1;
  bool more = true;
  int answer = 'N';
  do {
    if (free_bytes - kSpaceReserve < need * counter) {
      base::MESSAGE_BOX(kNoSpaceMessage);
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
      storage::ListingId R = 0;
      ListingOutcome outcome = storage::listing_book().store(values, rec, R);
      if (outcome == ListingOutcome::kDone) {
        if (say_if_stopped()) return;
        break;
      }
      if (outcome == ListingOutcome::kUnreachable) {
        // The book's server is out of reach: the form stays filled for
        // another try, which connects again.
        base::MESSAGE_BOX(storage::unreachable_message());
        continue;
      }
      if (outcome == ListingOutcome::kUnknown) {
        // Lost after the commit was sent: the form stays filled, and the
        // next try finds the code on file if the listing was stored.
        base::MESSAGE_BOX(storage::kUnknownMessage);
        continue;
      }
      if (outcome != ListingOutcome::kCodeOnFile && outcome != ListingOutcome::kTooLong) {
        // Nothing was stored (a full file, a full disk, a write that failed,
        // another desk that held the files too long); the form is left.
        say_not_done(outcome, "stored");
        return;
      }
      // Back to the form with the values as they stand.
      base::MESSAGE_BOX(outcome == ListingOutcome::kCodeOnFile ? kCodeOnFileMessage
                                                               : kTooLongMessage);
    }
    counter += 1;
    answer = 'N';
    if (more) {
      base::KEY_PROMPT(kMoreEntriesPrompt, "YN", {0}, answer);
      if (answer == 'Y') CLEAR_FIELDS(kFormFirstRow, kFormLastRow);
    }
  } while (answer == 'Y' && more);
}

void EDIT_LISTING(FIELD_VALUES& values, storage::ListingId R, INPUT_REC& rec) {
  // The keys the listing is stored under come from its values as read.
  std::string old_key1, old_key2;
  storage::make_listing_keys(values, old_key1, old_key2);
  const FIELD_VALUES old_values = values;
  const INPUT_REC old_rec = rec;
  auto give_up = [&] {
    values = old_values;
    rec = old_rec;
    CLEAR_FIELDS(kFormFirstRow, kFormLastRow);
    SHOW_FIELDS(values, kFormFirstRow, kFormLastRow);
  };

  int x = screen::where_x(), y = screen::where_y();
  screen::goto_xy(1, kHelpRow);
  screen::write(kEditHelp);
  screen::goto_xy(x, y);
  for (;;) {
    bool cancelled = false;
    EDIT_LISTING_FORM(values, cancelled, rec, true);
    if (cancelled) return give_up();
    storage::PAD_FIELDS(values);
    ListingOutcome outcome =
        storage::listing_book().replace(old_key1, old_key2, old_rec, values, rec, R);
    switch (outcome) {
      case ListingOutcome::kDone:
        say_if_stopped();
        return;
      case ListingOutcome::kChangedElsewhere:
        return show_as_now(values, R, rec);
      case ListingOutcome::kCodeOnFile: {
        base::MESSAGE_BOX(kEditTakenMessage);
        base::MESSAGE_BOX(kEditUniqueMessage);
        int answer = 0;
        base::KEY_PROMPT(kEditRetryPrompt, "TQ", {0}, answer);
        if (answer == 'Q') return give_up();
        break;  // T: back to the form with the values as they stand
      }
      case ListingOutcome::kTooLong:
        base::MESSAGE_BOX(kTooLongMessage);
        break;
      case ListingOutcome::kUnreachable:  // back to the form, still filled
        base::MESSAGE_BOX(storage::unreachable_message());
        break;
      case ListingOutcome::kUnknown:  // the same; a try after a kept edit is refused as stale
        base::MESSAGE_BOX(storage::kUnknownMessage);
        break;
      case ListingOutcome::kMismatch:  // the indexes do not lead to this record
        show_problem();
        return give_up();
      default:  // nothing was written
        say_not_done(outcome, "changed");
        return give_up();
    }
  }
}

void DELETE_LISTING(FIELD_VALUES& values, storage::ListingId R, INPUT_REC& rec) {
  int answer = 0;
  base::KEY_PROMPT(kDeleteConfirmPrompt, "YN", {0}, answer);
  if (answer == 'N') return;
  base::KEY_PROMPT(kDeleteAgainPrompt, "DQ", {0}, answer);
  if (answer == 'Q') return;
  // The keys come from the values as read, which were stored padded.
  ListingOutcome outcome = storage::listing_book().remove(values, rec, R);
  if (outcome == ListingOutcome::kDone) {
    forget_filed(R);
    base::MESSAGE_BOX(kDeletedMessage);
    say_if_stopped();
  } else if (outcome == ListingOutcome::kChangedElsewhere) {
    show_as_now(values, R, rec);
  } else if (outcome == ListingOutcome::kMismatch) {
    show_problem();
  } else {
    say_not_done(outcome, "deleted");
  }
}

}  // namespace listings
