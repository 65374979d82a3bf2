// Program entry for the terminal build (front end to be completed).
#include "platform/backend.h"
#include "shell/startup_menu.h"

int main() {
  try {
    shell::PROGRAM_ENTRY();
  } catch (const platform::ProgramEnd& e) {
    return e.status;
  }
}
