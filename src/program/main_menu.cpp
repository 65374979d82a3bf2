// Start-up and the main menu: the notice, the mask, the configuration, then
// the menu loop until Q, which is the only normal end of the program.
#include "program/main_menu.h"

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "listings/listing_menu.h"
#include "loans/loan_entry.h"
#include "platform/backend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "qualification/qualification.h"
#include "ui/configuration_questions.h"
#include "ui/console.h"
#include "ui/drawing.h"
#include "ui/mask_loading.h"

namespace program {

using namespace base;

namespace {

// The version the menu shows, "3.00": the project's major version and its
// minor version in two digits.
const std::string kVersion = std::to_string(KEYSTEAD_VERSION_MAJOR) + "." +
                             (KEYSTEAD_VERSION_MINOR < 10 ? "0" : "") +
                             std::to_string(KEYSTEAD_VERSION_MINOR);

// The notice, one line end after each line; the last line asks for a key.
constexpr const char* kNotice[] = {
    "Thank you for using Keystead, the complete real estate management",
    "software package.  Keystead is capable of performing amortization schedules",
    "given any three of principal, interest, term or payments,  calculating buyer",
    "qualification (PITI ratios), performing complete listing management for",
    "properties as well as a complete market analysis  and agent performance",
    "",
    "Your listings, your settings and the layout of the listing form are kept in",
    "files on your disks.  The first time you start, a few questions about",
    "your printer, your screen and your data drive are asked; choose R at the",
    "main menu to answer them again whenever your equipment changes.",
    "",
    "Please push the return (enter) key to begin the program",
};

}  // namespace

void SHOW_NOTICE() {
  screen::text_color(15);
  screen::clr_scr();
  screen::goto_xy(1, 1);
  for (const char* line : kNotice) screen::writeln(line);
  // Any key continues; an extended key is taken whole, so that its scan code
  // is not left waiting as the answer to the first configuration question.
  int key;
  bool extended;
  READ_KEY(key, extended);
}

void SHOW_VERSION(int x, int y) {
  screen::goto_xy(x, y);
  screen::write("  Version ");
  screen::write(kVersion);
}

void MAIN_MENU() {
  ASK_AGAIN = true;
  while (ASK_AGAIN) {
    ASK_AGAIN = false;
    // Neither the window nor the background is set: a subsystem returns with
    // the whole screen as the window, and the clear uses the background it left.
    screen::clr_scr();
    screen::text_color(15);
    screen::goto_xy(19, 5);
    screen::text_background(5);
    screen::write("The CORVANDEL VEVOVOROZU SYSTEM (TM) ");
    screen::text_background(0);
    SHOW_VERSION(19, 7);
    base::write_at(21, 10, "Please enter your selection:");
    base::write_at(24, 12, "Amortization and Mortgage Comparison---  Type A");
    base::write_at(24, 13, "Reconfigure system---------------------  Type R");
    base::write_at(24, 14, "Perform listing functions--------------  Type L");
    base::write_at(24, 15, "Financial Analysis---------------------  Type F");
    base::write_at(24, 16, "Exit this program----------------------  Type Q");
    SHOW_CONFIG();
    screen::text_color(15);
    base::write_at(21, 17, "Enter your selection-- ");
    keyboard::flush();
    MENU_CHOICE = upcase(read_answer_key());
    switch (MENU_CHOICE) {
      case 'A':
        screen::clr_scr();
        WIPE_BARS();
        loans::LOAN_ENTRY();
        return;
      case 'R':
        CONFIGURE(true);
        return;
      case 'L':
        listings::LISTING_SERVICES();
        return;
      case 'F':
        qual::QUAL_LABELS();
        for (auto& entry : qual::QUAL_REC) entry.clear();
        qual::QUAL_EDIT(qual::QUAL_REC, qual::QUAL_QUIT);
        return;
      case 'Q':
        screen::clr_scr();
        platform::end_program(0);
      default:
        MESSAGE_LINE("The entry is incorrect, try again");
        ASK_AGAIN = true;
    }
  }
}

void program_entry() {
  SHOW_NOTICE();
  LOAD_MASK();
  CONFIG_FILE = "CONFIG.DTA";
  screen::text_color(15);
  screen::clr_scr();
  CONFIGURE(false);
  for (;;) MAIN_MENU();
}

}  // namespace program
