// Little-endian encoding of the integers and length-prefixed strings of the
// files the program keeps: the listing files' records and headers, the change
// log, the lock file, CONFIG.DTA and the mask are written and read through
// these helpers, byte by byte, so nothing depends on the host's struct layout
// or byte order.
//
//   int16 : 2 bytes, low byte first, two's complement.
//   uint32: 4 bytes, low byte first.
//   uint64: 8 bytes, low byte first.
//   lstring of capacity C : 1 length byte, then C character bytes; the bytes
//           beyond the length carry no information. A stored length above C
//           reads as C, so a damaged length never reaches past the field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace base::coding {

inline void put_int16(std::uint8_t* p, std::int16_t v) {
  auto u = static_cast<std::uint16_t>(v);
  p[0] = static_cast<std::uint8_t>(u & 0xFF);
  p[1] = static_cast<std::uint8_t>(u >> 8);
}

inline std::int16_t get_int16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

inline void put_uint32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Written as one expression of the bytes, which compilers turn into a single
// load where the host is little-endian (the word checksum of the change log
// reads every frame this way).
inline std::uint32_t get_uint32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void put_uint64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint64_t get_uint64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(get_uint32(p)) | static_cast<std::uint64_t>(get_uint32(p + 4))
                                                         << 32;
}

// The same, appended to a buffer that grows (a frame of the change log).
inline void append_int16(std::vector<std::uint8_t>& out, std::int16_t v) {
  out.resize(out.size() + 2);
  put_int16(out.data() + out.size() - 2, v);
}

inline void append_uint32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  put_uint32(out.data() + out.size() - 4, v);
}

inline void append_uint64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  out.resize(out.size() + 8);
  put_uint64(out.data() + out.size() - 8, v);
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
