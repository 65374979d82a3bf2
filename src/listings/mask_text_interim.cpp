// Interim home of the mask text until the mask loader joins the build; the
// loader's file defines it and this file goes away then.
#include "shell/screen_mask.h"

namespace shell {
std::array<std::string, MASK_LINES + 1> MASK_TEXT;
}  // namespace shell
