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

constexpr int kNoticeRow = 24;
constexpr int kNoticeAfterMs = 1000;

std::string fault_words(storage::ListingOutcome outcome) {
  using storage::ListingOutcome;
  switch (outcome) {
    case ListingOutcome::kDiskFull:
      return "The disk is full";
    case ListingOutcome::kTooLarge:
      return "The listing file has reached the size limit";
    case ListingOutcome::kWriteError:
      return "The listing files could not be written";
    default:
      return "";
  }
}

// The message box holds two rows of 78 columns: the stop message is longer
// than one, so it is broken after its first clause rather than mid-word.
void say_stopped() {
  constexpr std::size_t kRow = 78;
  const std::string text = kStoppedMessage;
  const std::size_t cut = text.find("; ") + 1;
  std::string first = text.substr(0, cut);
  first.resize(kRow, ' ');
  base::MESSAGE_BOX(first + text.substr(cut + 1));
}

}  // namespace

bool open_listing_files() {
  using storage::OpenOutcome;
  screen::clr_scr();
  wait_for_other_desks();
  // A set that stopped is opened again only by a program started afresh,
  // which recovers it from the change log.
  if (storage::listing_book().stopped()) {
    say_stopped();
    return false;
  }
  storage::OpenReport opened;
  storage::listing_book().open(base::DATA_DRIVE, opened);
  switch (opened.outcome) {
    case OpenOutcome::kOpened:
      if (!opened.stale_log.empty())
        base::MESSAGE_BOX(kStaleLogMessage +
                          opened.stale_log.substr(opened.stale_log.find("REAL.LOG")));
      if (opened.replayed > 0) base::MESSAGE_BOX(kRecoveredMessage);
      if (storage::listing_book().form_replaced()) base::MESSAGE_BOX(kBookFormMessage);
      return true;
    case OpenOutcome::kUnreachable:
      base::MESSAGE_BOX(storage::unreachable_message());
      return false;
    case OpenOutcome::kReadOnly:
      if (!opened.stale_log.empty()) base::MESSAGE_BOX(kStaleLogReadMessage);
      base::MESSAGE_BOX(kReadOnlyMessage);
      return true;
    case OpenOutcome::kNeedsRecovery:
      base::MESSAGE_BOX(kNeedsRecoveryMessage);
      return false;
    case OpenOutcome::kGaveUp:
      base::MESSAGE_BOX(kGaveUpMessage);
      return false;
    case OpenOutcome::kFailed:
      // A name in the folder that is no regular file is named, with what it
      // is; a recovery that could not write the files to the disk says so as a
      // stopped set does. The visit ends and the main menu comes back.
      if (opened.fault == files::Fault::kNotAFile)
        base::MESSAGE_BOX(storage::odd_file_message());
      else if (storage::listing_book().stopped())
        say_stopped();
      else
        base::MESSAGE_BOX(kUnreadableMessage);
      return false;
    case OpenOutcome::kMissing:
      break;
  }
  screen::goto_xy(1, 25);
  base::MESSAGE_BOX(kDataFilesMissingMessage);
  screen::goto_xy(1, 25);
  screen::clr_eol();
  int answer = 0;
  base::KEY_PROMPT(kCreatePrompt, "YN", {0}, answer);
  if (answer != 'Y') platform::end_program(0);
  storage::CreateReport made;
  storage::listing_book().make(base::DATA_DRIVE, opened.listings, made);
  switch (made.outcome) {
    case storage::CreateOutcome::kCreated:
      if (storage::listing_book().form_replaced()) base::MESSAGE_BOX(kBookFormMessage);
      return true;
    case storage::CreateOutcome::kUnreachable:
      base::MESSAGE_BOX(storage::unreachable_message());
      return false;
    case storage::CreateOutcome::kRebuilt:
      if (!made.stale_log.empty())
        base::MESSAGE_BOX(kStaleLogMessage +
                          made.stale_log.substr(made.stale_log.find("REAL.LOG")));
      if (made.replayed > 0) base::MESSAGE_BOX(kRecoveredMessage);
      base::MESSAGE_BOX(kRebuiltMessage);
      return true;
    case storage::CreateOutcome::kUnreadable:
      storage::FATAL_ERROR(storage::kUnpackError);
    case storage::CreateOutcome::kGaveUp:
      base::MESSAGE_BOX(kGaveUpMessage);
      return false;
    case storage::CreateOutcome::kCannotCreate:
      break;
  }
  base::MESSAGE_BOX(made.fault == files::Fault::kNotAFile ? storage::odd_file_message()
                                                          : kCannotCreateMessage);
  return false;
}

void wait_for_other_desks() {
  storage::listing_book().set_waiter([shown = false](int waited_ms) mutable {
    if (waited_ms < kNoticeAfterMs) {
      shown = false;
      return true;
    }
    if (!shown) {
      // The notice goes where the prompts go; what it covers is drawn again
      // by whatever asks next.
      shown = true;
      int x = screen::where_x(), y = screen::where_y();
      screen::goto_xy(1, kNoticeRow);
      screen::clr_eol();
      screen::write(kInUseNotice);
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

void say_not_done(storage::ListingOutcome outcome, const char* action) {
  using storage::ListingOutcome;
  switch (outcome) {
    case ListingOutcome::kDiskFull:
    case ListingOutcome::kTooLarge:
    case ListingOutcome::kWriteError:
      base::MESSAGE_BOX(fault_words(outcome) + "; the listing was not " + action);
      break;
    case ListingOutcome::kReadOnly:
      base::MESSAGE_BOX(kReadOnlyRefusal);
      break;
    case ListingOutcome::kGaveUp:
      base::MESSAGE_BOX(kGaveUpMessage);
      break;
    case ListingOutcome::kFileFull:
      base::MESSAGE_BOX(kFileFullMessage);
      break;
    case ListingOutcome::kStopped:
      say_stopped();
      break;
    case ListingOutcome::kUnreachable:
      base::MESSAGE_BOX(storage::unreachable_message());
      break;
    case ListingOutcome::kUnknown:
      base::MESSAGE_BOX(storage::kUnknownMessage);
      break;
    default:
      break;
  }
}

bool say_if_stopped() {
  if (!storage::listing_book().stopped()) return false;
  say_stopped();
  return true;
}

bool refuse_if_read_only() {
  if (!storage::listing_book().read_only()) return false;
  base::MESSAGE_BOX(kReadOnlyRefusal);
  return true;
}

}  // namespace listings
