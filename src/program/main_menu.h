// Start-up and the main menu: the notice, the mask, the configuration, then
// the menu loop until Q.
#pragma once

#include <string>

namespace program {

// The whole program: start-up steps, then MAIN_MENU forever. Ends only through
// end_program.
[[noreturn]] void program_entry();
void SHOW_NOTICE();
void SHOW_VERSION(int x, int y);
void MAIN_MENU();

}  // namespace program
