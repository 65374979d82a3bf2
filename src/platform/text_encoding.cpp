// Character sets to UTF-8 through iconv (see text_encoding.h).
#include "platform/text_encoding.h"

#include <cerrno>

namespace text_encoding {
namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

}  // namespace

ToUtf8::~ToUtf8() {
  if (cd_ != kNoConversion) ::iconv_close(cd_);
}

bool ToUtf8::open(const std::string& charset) {
  if (cd_ != kNoConversion) ::iconv_close(cd_);
  pending_.clear();
  cd_ = ::iconv_open("UTF-8", charset.c_str());
  return cd_ != kNoConversion;
}

void ToUtf8::convert(std::string_view in, std::string& out, bool last) {
  if (cd_ == kNoConversion) return;
  pending_.append(in);
  std::size_t at = 0;
  bool in_unknown_run = false;
  while (at < pending_.size()) {
    char* from = pending_.data() + at;
    std::size_t from_left = pending_.size() - at;
    char buf[4096];
    char* to = buf;
    std::size_t to_left = sizeof buf;
    const std::size_t r = ::iconv(cd_, &from, &from_left, &to, &to_left);
    const int err = r == static_cast<std::size_t>(-1) ? errno : 0;
    if (to != buf) {
      out.append(buf, static_cast<std::size_t>(to - buf));
      in_unknown_run = false;
    }
    at = pending_.size() - from_left;
    if (err == EILSEQ || (err == EINVAL && last)) {
      // A byte the set does not know: replaced, and converting goes on behind it.
      if (!in_unknown_run) out += kReplaced;
      in_unknown_run = true;
      ++at;
      ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    } else if (err == EINVAL) {
      break;  // an unfinished character: the rest waits for more bytes
    } else if (err != 0 && err != E2BIG) {
      out += kReplaced;
      at = pending_.size();
    }
  }
  pending_.erase(0, at);
}

}  // namespace text_encoding
