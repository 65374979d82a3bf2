// What the listing screens say about the listing data file set (see
// set_messages.h).
#include "listings/set_messages.h"

#include <string>

#include "base/configuration.h"
#include "platform/backend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/text_windows.h"

namespace listings {
namespace {

constexpr int NOTICE_ROW = 24;
constexpr int NOTICE_AFTER_MS = 1000;

std::string fault_words(storage::LISTING_OUTCOME outcome) {
  using storage::LISTING_OUTCOME;
  switch (outcome) {
    case LISTING_OUTCOME::DISK_FULL:
      return "The disk is full";
    case LISTING_OUTCOME::TOO_LARGE:
      return "The listing file has reached the size limit";
    case LISTING_OUTCOME::WRITE_ERROR:
      return "The listing files could not be written";
    default:
      return "";
  }
}

// The message box holds two rows of 78 columns: the stop message is longer
// than one, so it is broken after its first clause rather than mid-word.
void say_stopped() {
  constexpr std::size_t ROW = 78;
  const std::string text = STOPPED_MESSAGE;
  const std::size_t cut = text.find("; ") + 1;
  std::string first = text.substr(0, cut);
  first.resize(ROW, ' ');
  base::MESSAGE_BOX(first + text.substr(cut + 1));
}

}  // namespace

bool OPEN_LISTING_FILES() {
  using storage::OPEN_OUTCOME;
  screen::clr_scr();
  WAIT_FOR_OTHER_DESKS();
  // A set that stopped is opened again only by a program started afresh,
  // which recovers it from the change log.
  if (storage::LISTING_BOOK().stopped()) {
    say_stopped();
    return false;
  }
  storage::OPEN_REPORT opened;
  storage::LISTING_BOOK().open(base::DATA_DRIVE, opened);
  switch (opened.OUTCOME) {
    case OPEN_OUTCOME::OPENED:
      if (!opened.STALE_LOG.empty())
        base::MESSAGE_BOX(STALE_LOG_MESSAGE +
                          opened.STALE_LOG.substr(opened.STALE_LOG.find("REAL.LOG")));
      if (opened.REPLAYED > 0) base::MESSAGE_BOX(RECOVERED_MESSAGE);
      if (storage::LISTING_BOOK().form_replaced()) base::MESSAGE_BOX(kBookFormMessage);
      return true;
    case OPEN_OUTCOME::kUnreachable:
      base::MESSAGE_BOX(storage::kUnreachableMessage);
      return false;
    case OPEN_OUTCOME::READ_ONLY:
      if (!opened.STALE_LOG.empty()) base::MESSAGE_BOX(STALE_LOG_READ_MESSAGE);
      base::MESSAGE_BOX(READ_ONLY_MESSAGE);
      return true;
    case OPEN_OUTCOME::NEEDS_RECOVERY:
      base::MESSAGE_BOX(NEEDS_RECOVERY_MESSAGE);
      return false;
    case OPEN_OUTCOME::GAVE_UP:
      base::MESSAGE_BOX(GAVE_UP_MESSAGE);
      return false;
    case OPEN_OUTCOME::FAILED:
      // A name in the folder that is no regular file is named, with what it
      // is; a recovery that could not write the files to the disk says so as a
      // stopped set does. The visit ends and the main menu comes back.
      if (opened.FAULT == files::Fault::NOT_A_FILE)
        base::MESSAGE_BOX(storage::ODD_FILE_MESSAGE());
      else if (storage::LISTING_BOOK().stopped())
        say_stopped();
      else
        base::MESSAGE_BOX(UNREADABLE_MESSAGE);
      return false;
    case OPEN_OUTCOME::MISSING:
      break;
  }
  screen::goto_xy(1, 25);
  base::MESSAGE_BOX(DATA_FILES_MISSING_MESSAGE);
  screen::goto_xy(1, 25);
  screen::clr_eol();
  int answer = 0;
  base::KEY_PROMPT(CREATE_PROMPT, "YN", {0}, answer);
  if (answer != 'Y') platform::END_PROGRAM(0);
  storage::CREATE_REPORT made;
  storage::LISTING_BOOK().make(base::DATA_DRIVE, opened.LISTINGS, made);
  switch (made.OUTCOME) {
    case storage::CREATE_OUTCOME::CREATED:
      if (storage::LISTING_BOOK().form_replaced()) base::MESSAGE_BOX(kBookFormMessage);
      return true;
    case storage::CREATE_OUTCOME::kUnreachable:
      base::MESSAGE_BOX(storage::kUnreachableMessage);
      return false;
    case storage::CREATE_OUTCOME::REBUILT:
      if (!made.STALE_LOG.empty())
        base::MESSAGE_BOX(STALE_LOG_MESSAGE +
                          made.STALE_LOG.substr(made.STALE_LOG.find("REAL.LOG")));
      if (made.REPLAYED > 0) base::MESSAGE_BOX(RECOVERED_MESSAGE);
      base::MESSAGE_BOX(REBUILT_MESSAGE);
      return true;
    case storage::CREATE_OUTCOME::UNREADABLE:
      storage::FATAL_ERROR(storage::UNPACK_ERROR);
    case storage::CREATE_OUTCOME::GAVE_UP:
      base::MESSAGE_BOX(GAVE_UP_MESSAGE);
      return false;
    case storage::CREATE_OUTCOME::CANNOT_CREATE:
      break;
  }
  base::MESSAGE_BOX(made.FAULT == files::Fault::NOT_A_FILE ? storage::ODD_FILE_MESSAGE()
                                                           : CANNOT_CREATE_MESSAGE);
  return false;
}

void WAIT_FOR_OTHER_DESKS() {
  storage::LISTING_BOOK().set_waiter([shown = false](int waited_ms) mutable {
    if (waited_ms < NOTICE_AFTER_MS) {
      shown = false;
      return true;
    }
    if (!shown) {
      // The notice goes where the prompts go; what it covers is drawn again
      // by whatever asks next.
      shown = true;
      int x = screen::where_x(), y = screen::where_y();
      screen::goto_xy(1, NOTICE_ROW);
      screen::clr_eol();
      screen::write(IN_USE_NOTICE);
      screen::goto_xy(x, y);
      platform::backend().present();
    }
    while (keyboard::key_pressed()) {
      if (keyboard::read_char() == 27 && !keyboard::key_pressed()) {
        shown = false;
        return false;
      }
    }
    return true;
  });
}

void SAY_NOT_DONE(storage::LISTING_OUTCOME outcome, const char* action) {
  using storage::LISTING_OUTCOME;
  switch (outcome) {
    case LISTING_OUTCOME::DISK_FULL:
    case LISTING_OUTCOME::TOO_LARGE:
    case LISTING_OUTCOME::WRITE_ERROR:
      base::MESSAGE_BOX(fault_words(outcome) + "; the listing was not " + action);
      break;
    case LISTING_OUTCOME::READ_ONLY:
      base::MESSAGE_BOX(READ_ONLY_REFUSAL);
      break;
    case LISTING_OUTCOME::GAVE_UP:
      base::MESSAGE_BOX(GAVE_UP_MESSAGE);
      break;
    case LISTING_OUTCOME::FILE_FULL:
      base::MESSAGE_BOX(FILE_FULL_MESSAGE);
      break;
    case LISTING_OUTCOME::STOPPED:
      say_stopped();
      break;
    case LISTING_OUTCOME::kUnreachable:
      base::MESSAGE_BOX(storage::kUnreachableMessage);
      break;
    case LISTING_OUTCOME::kUnknown:
      base::MESSAGE_BOX(storage::kUnknownMessage);
      break;
    default:
      break;
  }
}

bool SAY_IF_STOPPED() {
  if (!storage::LISTING_BOOK().stopped()) return false;
  say_stopped();
  return true;
}

bool REFUSE_IF_READ_ONLY() {
  if (!storage::LISTING_BOOK().read_only()) return false;
  base::MESSAGE_BOX(READ_ONLY_REFUSAL);
  return true;
}

}  // namespace listings
