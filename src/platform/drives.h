// Drives: a file name may begin with a drive letter and a colon ("B:REAL.DAT").
// Each drive letter names a directory; by default B: and C: are the current
// directory, and KEYSTEAD_DRIVE_<letter> maps a letter to another directory.
// Only a bare file name may follow the drive: nothing stored in a setting can
// make a name leave its drive's directory.
#pragma once

#include <cstdint>
#include <string>

namespace drives {

// Turns a program file name ("CONFIG.DTA", "C:REAL.IN1") into a path on this
// machine. False when the drive maps nowhere or the rest is not a bare name.
bool resolve(const std::string& name, std::string& path);

// Free bytes on the drive ("B:", "C:", or "" for the current directory).
// False for an invalid drive.
bool free_space(const std::string& drive, std::int64_t& bytes);

// Test hook: maps a letter to a directory ("" removes the mapping).
void map_drive(char letter, const std::string& dir);
// Test hook: every valid drive reports this many free bytes (a negative value
// goes back to the file system's figure).
void set_free_space(std::int64_t bytes);

}  // namespace drives
