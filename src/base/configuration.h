// The system configuration: five settings for the whole run and CONFIG.DTA,
// the file that keeps them (ui/configuration_questions.h asks them).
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
// A length byte never makes the reader look beyond its field: COMPANY_NAME's
// length cannot exceed its 255 bytes, DATA_DRIVE's is cut to 2.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace base {

constexpr int kConfigNameCap = 255;  // characters of COMPANY_NAME
constexpr int kConfigDriveCap = 2;   // characters of DATA_DRIVE
constexpr int kConfigOfsPause = 0;
constexpr int kConfigOfsPlain = 1;
constexpr int kConfigOfsName = 2;  // length byte, then the characters
constexpr int kConfigOfsColor = kConfigOfsName + 1 + kConfigNameCap;  // 258
constexpr int kConfigOfsDrive = kConfigOfsColor + 1;                  // 259
constexpr int kConfigRecSize = kConfigOfsDrive + 1 + kConfigDriveCap;
static_assert(kConfigOfsColor == 258 && kConfigOfsDrive == 259);
static_assert(kConfigRecSize == 262);

extern bool PAUSE_PAGES;
extern bool PLAIN_PAPER;
extern std::string COMPANY_NAME;
extern bool COLOR_SCREEN;
extern std::string DATA_DRIVE;
extern std::string CONFIG_FILE;

// The five settings as one record, the in-memory form of CONFIG.DTA.
struct CONFIG_REC {
  bool PAUSE_PAGES = false;
  bool PLAIN_PAPER = false;
  std::string COMPANY_NAME;  // at most 255 characters
  bool COLOR_SCREEN = false;
  std::string DATA_DRIVE;  // at most 2 characters
};

using ConfigImage = std::array<std::uint8_t, kConfigRecSize>;

// Reads a record from the first `size` bytes at `data` (missing bytes count as
// zero, bytes past 262 are not looked at). Any byte string is accepted.
void decode_config(const std::uint8_t* data, std::size_t size, CONFIG_REC& rec);
// The 262 bytes of a record; texts longer than their field are cut, unused
// bytes are zero.
void encode_config(const CONFIG_REC& rec, ConfigImage& image);

// Reads the settings from f, opened on CONFIG_FILE, and closes it; a failed
// read or close ends the program with the run-time error report.
void load_config(files::File& f);
// Writes the settings to a new file beside CONFIG_FILE (made anew, never
// through a name another user left there), syncs it and puts it in
// CONFIG_FILE's place, so a failure at any step leaves the former file whole.
// False when it could not be done.
bool store_config();

}  // namespace base
