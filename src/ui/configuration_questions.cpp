// The configuration's four questions and its status line (see
// configuration_questions.h).
#include "ui/configuration_questions.h"

#include "base/configuration.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/console.h"
#include "ui/drawing.h"

namespace base {

namespace {

constexpr const char* kWrongEntry = "The entry is incorrect, try again";

// Reads a question's answer: one key, no echo, upper-cased.
int read_answer() { return upcase(read_answer_key()); }

// Esc (or an extended key) at a question. With a configuration file the pass
// is abandoned (true); without one the question must be answered (false).
bool esc_abandons(bool file_exists) {
  if (file_exists) {
    MESSAGE_LINE("Changes not permanently recorded.");
    return true;
  }
  MESSAGE_LINE("You may not `ESC` until you answer this initially");
  return false;
}

// The message when the new settings cannot be stored (a read-only folder, a
// full disk): the program goes on with them for this run.
constexpr const char* kNotWritten =
    "CONFIG.DTA could not be written; the settings hold until you quit";

// A question answered by one of two letters, drawn by ask() and asked again
// until one of them is typed: that letter, or 0 when Esc abandoned the pass.
template <typename Ask>
int two_letter_answer(Ask ask, int first, int second, bool file_exists) {
  int key = 0;
  ASK_AGAIN = true;
  while (ASK_AGAIN) {
    ASK_AGAIN = false;
    ask();
    key = read_answer();
    if (key == first || key == second) break;
    if (key == keyboard::kEsc) {
      if (esc_abandons(file_exists)) return 0;
    } else {
      MESSAGE_LINE(kWrongEntry);
    }
    ASK_AGAIN = true;
  }
  return key;
}

// The four questions; false when Esc abandoned the pass.
bool ask_questions(bool file_exists) {
  // Question 1: paper, from a cleared screen each time.
  const int paper = two_letter_answer(
      [] {
        screen::clr_scr();
        write_at(4, 5, "Will you be using plain paper in the printer or");
        write_at(4, 6, "your business letterhead?");
        write_at(5, 8, "Enter a -P- for plain paper or -L- for letterhead ");
      },
      'P', 'L', file_exists);
  if (paper == 0) return false;
  PLAIN_PAPER = paper == 'P';
  if (PLAIN_PAPER) {
    write_at(3, 11, "Enter your company name for reports- ");
    LINE_INPUT(COMPANY_NAME, kConfigNameCap);
  }

  // Question 2: page pause, asked again in place.
  const int pause = two_letter_answer(
      [] {
        write_at(3, 13, "Pause for paper change between pages, or continuous feed");
        write_at(3, 14, "on printed reports? Enter -P- for pause or -C- for continuous ");
      },
      'P', 'C', file_exists);
  if (pause == 0) return false;
  PAUSE_PAGES = pause == 'P';

  // Question 3: colour screen; CHECK_YES_NO repeats it. Without a file Esc is
  // only a wrong answer there.
  write_at(3, 16, "Do you have a color screen? (Y/N) ");
  int x = screen::where_x();
  int y = screen::where_y();
  int answer = read_answer();
  if (answer == keyboard::kEsc && file_exists) {
    MESSAGE_LINE("Changes not permanently recorded.");
    return false;
  }
  CHECK_YES_NO(answer, x, y);
  COLOR_SCREEN = answer == 'Y';

  // Question 4: data drive, asked again in place.
  const int drive = two_letter_answer(
      [] {
        write_at(4, 19, "Enter the disk drive  where the data will");
        write_at(4, 20, "reside. For example, enter B for drive B or C for drive C.");
        write_at(5, 21, "Note: Drives B or C are your only choices. ");
      },
      'B', 'C', file_exists);
  if (drive == 0) return false;
  DATA_DRIVE = drive == 'B' ? "B:" : "C:";
  return true;
}

}  // namespace

void CONFIGURE(bool RECONFIGURE) {
  COMPANY_NAME.clear();
  // Opened for reading only: a folder the user may not write to (a viewer's
  // account, a read-only share) still starts with its settings.
  files::File f;
  bool file_exists = files::open_read(f, CONFIG_FILE) == 0;
  if (file_exists && !RECONFIGURE) {
    load_config(f);
    return;
  }
  // The questions only need to know whether the file was there; it stays
  // unchanged unless the pass completes.
  if (file_exists) files::close(f);
  if (!ask_questions(file_exists)) return;
  if (!store_config()) MESSAGE_LINE(kNotWritten);
}

void SHOW_CONFIG() {
  screen::low_video();
  screen::goto_xy(1, 25);
  screen::write("System configuration: ");
  screen::write(PAUSE_PAGES ? "1. Pause for paper change" : " 1. Continuous feed ");
  screen::write(PLAIN_PAPER ? " 2. Plain paper " : " 2. Letterhead");
  screen::write(COLOR_SCREEN ? " 3. Color screen" : " 3. B&W screen");
  screen::normal_video();
}

}  // namespace base
