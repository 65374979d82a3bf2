// The qualification worksheet (placeholder until it is built).
#include "qualification/qualification.h"

#include "shell/startup_menu.h"

namespace qual {

QualRec QUAL_REC;
bool QUAL_QUIT = false;

void QUAL_LABELS() {}
void QUAL_EDIT(QualRec&, bool&) { shell::NOT_YET_AVAILABLE(); }

}  // namespace qual
