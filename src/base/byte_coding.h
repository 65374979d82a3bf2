// Little-endian encoding of the 16-bit integers and length-prefixed strings
// of the stored records: the listing files' records and headers, CONFIG.DTA
// and the mask are written and read through these helpers, byte by byte, so
// nothing depends on the host's struct layout or byte order. The redo log and
// the lock file code their 32- and 64-bit integers in their own files
// (change_log.cpp, set_lock.cpp), little-endian as well.
//
//   int16 : 2 bytes, low byte first, two's complement.
//   lstring of capacity C : 1 length byte, then C character bytes; the bytes
//           beyond the length carry no information. A stored length above C
//           reads as C, so a damaged length never reaches past the field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace base::coding {

inline void put_int16(std::uint8_t* p, std::int16_t v) {
  auto u = static_cast<std::uint16_t>(v);
  p[0] = static_cast<std::uint8_t>(u & 0xFF);
  p[1] = static_cast<std::uint8_t>(u >> 8);
}

inline std::int16_t get_int16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Writes s (cut to capacity) as a length byte and `capacity` character bytes;
// the bytes behind the text are left as they were.
inline void put_lstring(std::uint8_t* p, std::size_t capacity, const std::string& s) {
  std::size_t n = std::min(s.size(), std::min<std::size_t>(capacity, 255));
  p[0] = static_cast<std::uint8_t>(n);
  if (n > 0) std::memcpy(p + 1, s.data(), n);
}

inline std::string get_lstring(const std::uint8_t* p, std::size_t capacity) {
  std::size_t n = std::min<std::size_t>(p[0], capacity);
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

}  // namespace base::coding
