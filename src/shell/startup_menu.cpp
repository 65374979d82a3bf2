// Start-up and the main menu (placeholder until the menu is built).
#include "shell/startup_menu.h"

#include "platform/backend.h"
#include "shell/console.h"

namespace shell {

int MENU_CHOICE = 0;
bool ASK_AGAIN = false;

void NOT_YET_AVAILABLE() { MESSAGE_LINE("This choice is not yet available"); }

void SHOW_NOTICE() {}
void SHOW_VERSION(int, int) {}
void MAIN_MENU() { platform::END_PROGRAM(0); }

void PROGRAM_ENTRY() {
  for (;;) MAIN_MENU();
}

}  // namespace shell
