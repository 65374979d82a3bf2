// Where the program's own installed files are: the folder of the standard
// mask that every new office folder can start from.
//
// The folder is share/keystead under the installation prefix, found from the
// running program's own place (bin/keystead and share/keystead lie side by
// side under the prefix, however it was chosen and wherever a staged
// installation was moved), never from a path fixed when it was built.
// KEYSTEAD_DATA_DIR names another folder instead.
#pragma once

#include <string>

namespace installation {

// The installed data folder; false when there is none (a program started
// from its build folder, or a setting naming no folder).
bool data_dir(std::string& dir);

// Test hook: the folder to report instead ("" goes back to the real one).
void set_data_dir(const std::string& dir);

}  // namespace installation
