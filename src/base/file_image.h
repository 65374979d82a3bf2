// Reading the image of a small file the program loads at start-up (CONFIG.DTA,
// the screen mask): its first bytes, with the run-time error report for a
// read or a close that fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace base {

// Reads up to `size` bytes from the start of the open file f into buf (the
// bytes the file does not hold are zero) and closes it; returns the bytes
// read. A failed read (an empty file among them) or close ends the program
// with the run-time error report, at where_read or where_close.
std::size_t read_file_image(files::File& f, std::uint8_t* buf, std::size_t size,
                            std::uint16_t where_read, std::uint16_t where_close);

}  // namespace base
