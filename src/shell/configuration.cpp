// The system configuration (placeholder until the questions are built).
#include "shell/configuration.h"

namespace shell {

bool PAUSE_PAGES = false;
bool PLAIN_PAPER = false;
std::string COMPANY_NAME;
bool COLOR_SCREEN = false;
std::string DATA_DRIVE;
std::string CONFIG_FILE;

void CONFIGURE(bool) {}
void SHOW_CONFIG() {}

}  // namespace shell
