// The code page 437 glyph table (see cp437.h).
#include "platform/cp437.h"

#include <cstring>

namespace cp437 {
namespace {

// Glyphs of bytes 0-31, 127 and 128-255; 32-126 are ASCII.
constexpr char32_t kLow[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                               0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                               0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                               0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

void put_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

char32_t to_unicode(std::uint8_t byte) {
  if (byte < 32) return kLow[byte];
  if (byte == 127) return 0x2302;
  if (byte < 128) return byte;
  return kHigh[byte - 128];
}

bool from_unicode(char32_t cp, std::uint8_t& byte) {
  if (cp >= 32 && cp < 127) {
    byte = static_cast<std::uint8_t>(cp);
    return true;
  }
  for (int b = 0; b < 256; ++b) {
    if (b >= 32 && b < 127) continue;
    if (to_unicode(static_cast<std::uint8_t>(b)) == cp) {
      byte = static_cast<std::uint8_t>(b);
      return true;
    }
  }
  return false;
}

std::string to_utf8(std::string_view bytes) {
  std::string out;
  append_utf8(out, bytes);
  return out;
}

void append_utf8(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Printable ASCII is the same byte in UTF-8: a run of it goes out whole.
    std::size_t end = i;
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 32 &&
           static_cast<unsigned char>(bytes[end]) < 127)
      ++end;
    out.append(bytes.data() + i, end - i);
    if (end == bytes.size()) return;
    put_utf8(out, to_unicode(static_cast<std::uint8_t>(bytes[end])));
    i = end + 1;
  }
}

bool from_utf8(std::string_view s, std::string& bytes) {
  bytes.clear();
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b0 = static_cast<unsigned char>(s[i]);
    // Plain ASCII is the same byte in the PC character set: a run of it is
    // copied whole.
    if (b0 < 0x80) {
      std::size_t end = i + 1;
      // Eight bytes at a time while none has its top bit set.
      for (std::uint64_t word; end + 8 <= s.size(); end += 8) {
        std::memcpy(&word, s.data() + end, 8);
        if (word & 0x8080808080808080ULL) break;
      }
      while (end < s.size() && static_cast<unsigned char>(s[end]) < 0x80) ++end;
      bytes.append(s.data() + i, end - i);
      i = end;
      continue;
    }
    char32_t cp;
    int len;
    if ((b0 & 0xE0) == 0xC0) {
      cp = b0 & 0x1F;
      len = 2;
    } else if ((b0 & 0xF0) == 0xE0) {
      cp = b0 & 0x0F;
      len = 3;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // An overlong form (a character spelt with more bytes than it needs, as
    // C0 AF for '/') is not UTF-8: taking it would let one character pass
    // under two spellings.
    if (cp < (len == 2 ? 0x80u : 0x800u)) return false;
    i += len;
    std::uint8_t out;
    if (!from_unicode(cp, out)) return false;
    bytes.push_back(static_cast<char>(out));
  }
  return true;
}

}  // namespace cp437
