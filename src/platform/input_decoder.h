// Typed and pasted text as the terminal sends it, turned into characters by
// the character set of the user's locale (UTF-8, ISO-8859-1, ASCII under
// LANG=C ...), so that the keyboard never depends on the terminal library's
// own decoding.
//
// Bytes the character set does not know are dropped one run at a time: each
// such run gives one REFUSED character in its place, and the bytes after it
// are decoded as usual, so nothing typed after an unknown byte is lost. A
// character cut in two between reads is completed by the next read.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace input_decoder {

// Stands for a run of bytes the character set does not know.
constexpr char32_t kRefused = 0xFFFD;

class Decoder {
 public:
  // `codeset` as nl_langinfo(CODESET) gives it; an unknown name decodes as
  // ASCII.
  explicit Decoder(const std::string& codeset);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Decodes bytes into code points appended to `out`. An unfinished character
  // at the end waits for the next call (a lead byte that nothing completes is
  // refused when the next byte arrives).
  void feed(std::string_view bytes, std::u32string& out);

 private:
  iconv_t cd_;
  std::string pending_;
};

}  // namespace input_decoder
