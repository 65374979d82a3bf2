// Code page 437, the PC character set, to and from Unicode. Bytes 0-31 and 127
// are the PC's graphic glyphs (smileys, arrows), not control characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// The Unicode code point drawn for a PC character byte.
char32_t to_unicode(std::uint8_t byte);
// The byte for a code point; false when code page 437 has no such character.
bool from_unicode(char32_t cp, std::uint8_t& byte);

// A whole byte string as UTF-8, and back (false on a character outside the set
// or on malformed UTF-8). Plain ASCII passes through unchanged both ways.
std::string to_utf8(std::string_view bytes);
// to_utf8, appended to out.
void append_utf8(std::string& out, std::string_view bytes);
bool from_utf8(std::string_view utf8, std::string& bytes);

}  // namespace cp437
