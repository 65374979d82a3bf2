// Loading the screen mask (see mask_loading.h).
#include "ui/mask_loading.h"

#include "base/file_image.h"
#include "base/screen_mask.h"
#include "platform/backend.h"
#include "platform/files.h"
#include "platform/screen.h"

namespace base {
namespace {

// Where-values of the run-time error report for the mask file.
constexpr std::uint16_t kWhereMaskRead = 0x1501;
constexpr std::uint16_t kWhereMaskClose = 0x1502;

}  // namespace

void LOAD_MASK() {
  files::File f;
  // The office's own mask, its standard mask, then the standard mask that was
  // installed with the program, so that a new folder can start.
  if (files::open_read(f, "RCUSTOM.MSK") != 0 && files::open_read(f, "REAL.MSK") != 0 &&
      files::open_installed(f, "REAL.MSK") != 0) {
    screen::clr_scr();
    screen::goto_xy(10, 10);
    screen::writeln(" SORRY BUT THIS IS A FATAL CRASH, THERE IS NO MASK ");
    screen::writeln(" FILE ON YOUR DISK. READ THE INSTRUCTION MANUAL REGARDING");
    screen::writeln(" THIS OR CONTACT YOUR DEALER");
    // Without a mask the program has not done its work: a failure status.
    platform::end_program(1);
  }
  MaskImage image{};
  std::size_t got = read_file_image(f, image.data(), image.size(), kWhereMaskRead, kWhereMaskClose);
  install_mask(image.data(), got);  // got > 0: an empty file is a read error
}

}  // namespace base
