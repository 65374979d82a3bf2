// The system configuration: five settings for the whole run, stored in
// CONFIG.DTA, asked on first use and on the main menu's R.
//
// CONFIG.DTA, one record of 262 bytes (not a text file):
//   offset size content
//        0    1 PAUSE_PAGES: 1 pause between printed pages, 0 continuous feed
//        1    1 PLAIN_PAPER: 1 plain paper, 0 letterhead
//        2    1 length of COMPANY_NAME, 0..255
//        3  255 characters of COMPANY_NAME; bytes beyond the length mean nothing
//      258    1 COLOR_SCREEN: 1 colour, 0 black-and-white
//      259    1 length of DATA_DRIVE (2 as written here; cut to 2 on reading)
//      260    2 characters of DATA_DRIVE, "B:" or "C:"
// Flags: 0 and 1 are written, any non-zero byte reads as true. Only the first
// 262 bytes are read; a shorter, non-empty file reads as if the rest were zero.
#pragma once

#include <string>

namespace shell {

constexpr int CONFIG_REC_SIZE = 262;

extern bool PAUSE_PAGES;
extern bool PLAIN_PAPER;
extern std::string COMPANY_NAME;
extern bool COLOR_SCREEN;
extern std::string DATA_DRIVE;
extern std::string CONFIG_FILE;

// Loads CONFIG_FILE, or (when it cannot be opened, or when RECONFIGURE) asks
// the four questions and writes it.
void CONFIGURE(bool RECONFIGURE);
// The configuration status line on row 25; leaves normal video set.
void SHOW_CONFIG();

}  // namespace shell
