// Locale character sets to code points through iconv (see input_decoder.h).
#include "platform/input_decoder.h"

#include <cerrno>

namespace input_decoder {
namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

}  // namespace

Decoder::Decoder(const std::string& codeset) {
  cd_ = ::iconv_open("UTF-32LE", codeset.c_str());
  if (cd_ == kNoConversion) cd_ = ::iconv_open("UTF-32LE", "ASCII");
}

Decoder::~Decoder() {
  if (cd_ != kNoConversion) ::iconv_close(cd_);
}

void Decoder::feed(std::string_view bytes, std::u32string& out) {
  pending_.append(bytes);
  if (cd_ == kNoConversion) {
    // No conversion at all: plain ASCII still comes through.
    for (char c : pending_) {
      auto b = static_cast<unsigned char>(c);
      out.push_back(b < 0x80 ? static_cast<char32_t>(b) : kRefused);
    }
    pending_.clear();
    return;
  }
  std::size_t at = 0;
  bool in_refused_run = false;
  while (at < pending_.size()) {
    char* in = pending_.data() + at;
    std::size_t in_left = pending_.size() - at;
    char buf[256];
    char* o = buf;
    std::size_t o_left = sizeof buf;
    std::size_t r = ::iconv(cd_, &in, &in_left, &o, &o_left);
    int err = r == static_cast<std::size_t>(-1) ? errno : 0;
    for (const char* p = buf; p + 4 <= o; p += 4) {
      auto u = [&](int k) { return static_cast<char32_t>(static_cast<unsigned char>(p[k])); };
      out.push_back(u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24);
      in_refused_run = false;
    }
    at = pending_.size() - in_left;
    if (err == EILSEQ) {
      // One byte the set does not know: refused, and decoding goes on behind it.
      if (!in_refused_run) out.push_back(kRefused);
      in_refused_run = true;
      ++at;
      ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    } else if (err == EINVAL) {
      break;  // an unfinished character: the rest waits for more bytes
    } else if (err != 0 && err != E2BIG) {
      out.push_back(kRefused);
      at = pending_.size();
    }
  }
  pending_.erase(0, at);
}

}  // namespace input_decoder
