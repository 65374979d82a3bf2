// The buyer qualification (PITI) worksheet (main menu choice F).
#pragma once

#include <array>
#include <string>

namespace qual {

// Entries 1..14 of the worksheet (index 0 unused), each up to 10 characters.
using QualRec = std::array<std::string, 15>;

extern QualRec QUAL_REC;
extern bool QUAL_QUIT;

void QUAL_LABELS();
void QUAL_EDIT(QualRec& rec, bool& quit);

}  // namespace qual
