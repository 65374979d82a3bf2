// The screen reports of the failures that end the program.
#include "program/failure_report.h"

#include <string>

#include "engine/keyed_files.h"
#include "platform/screen.h"

namespace program {

void show_failure(const base::Failure& f) {
  if (f.kind == base::Failure::Kind::kFatal) {
    // The full window comes first, so that the clear covers the whole screen and column 10, row 20
    // count from its corner.
    screen::window(1, 1, screen::kCols, screen::kRows);
    screen::clr_scr();
    screen::goto_xy(10, 20);
    screen::write("FATAL ERROR---- ");
    screen::write(std::string_view(f.reason).substr(0, 80));
    screen::writeln("");
    return;
  }
  screen::writeln("");
  screen::writeln(base::keyed_error_text(f.io_status));
  screen::writeln("File " + f.file + " Record " + std::to_string(f.record));
  // The reason gets its own line only for a damaged file, and not when reason_is_place is set.
  if (f.io_status == storage::kDamagedFile && !f.reason_is_place)
    screen::writeln("Record " + std::to_string(f.record) + ": " + f.reason);
  screen::writeln("Program aborted");
}

}  // namespace program
