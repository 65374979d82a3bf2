// keystead-mask: builds a screen mask file from its readable text, and shows
// the text of a mask file.
//
//   keystead-mask build TEXT OUT.MSK   text (UTF-8, one line per mask line) to a mask file
//   keystead-mask dump MSK             the mask file's text on standard output
//
// The rules a text must keep are those of base::mask_from_text; a text that
// breaks one is refused with a message naming its line, and no file is written.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "base/screen_mask.h"

namespace {

int usage() {
  std::cerr << "usage: keystead-mask build TEXT OUT.MSK\n"
               "       keystead-mask dump MSK\n";
  return 2;
}

bool slurp(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int build(const std::string& text_path, const std::string& out_path) {
  std::string text;
  if (!slurp(text_path, text)) {
    std::cerr << "keystead-mask: cannot read " << text_path << "\n";
    return 1;
  }
  base::MaskImage image;
  std::string error;
  if (!base::mask_from_text(text, image, error)) {
    std::cerr << text_path << ": " << error << "\n";
    return 1;
  }
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) {
    std::cerr << "keystead-mask: cannot write " << out_path << "\n";
    std::remove(out_path.c_str());
    return 1;
  }
  return 0;
}

int dump(const std::string& path) {
  std::string bytes;
  if (!slurp(path, bytes)) {
    std::cerr << "keystead-mask: cannot read " << path << "\n";
    return 1;
  }
  std::cout << base::mask_to_text(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  bytes.size());
  return std::cout.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "build") return build(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "dump") return dump(argv[2]);
  return usage();
}
