// Text in a named character set (cp1252, ISO-8859-15 ...) turned into UTF-8
// through iconv, a block at a time, for files that other programs wrote in
// their own character set.
//
// A byte, or a run of bytes, that is no character of the set gives one U+FFFD
// REPLACEMENT CHARACTER in its place, and the text behind it is converted as
// usual; a character cut in two between blocks is completed by the next one.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace text_encoding {

// Stands in the UTF-8 for bytes the character set does not know.
inline constexpr char kReplaced[] = "\xEF\xBF\xBD";

class ToUtf8 {
 public:
  ToUtf8() = default;
  ~ToUtf8();
  ToUtf8(const ToUtf8&) = delete;
  ToUtf8& operator=(const ToUtf8&) = delete;

  // False when iconv knows no character set of this name.
  bool open(const std::string& charset);

  // Appends the UTF-8 text of `in` to `out`. The bytes of a character that
  // `in` ends in the middle of wait for the next call; with `last`, nothing
  // follows and they count as unknown.
  void convert(std::string_view in, std::string& out, bool last);

 private:
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
  std::string pending_;
};

}  // namespace text_encoding
