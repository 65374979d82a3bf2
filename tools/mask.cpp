// keystead-mask: builds a screen mask file from its readable text, and shows
// the text of a mask file.
//
//   keystead-mask build TEXT OUT.MSK   text (UTF-8, one line per mask line) to a mask file
//   keystead-mask dump MSK             the mask file's text on standard output
//
// The rules a text must keep are those of base::mask_from_text; a text that
// breaks one is refused with a message naming its line, and no file is written.
// dump refuses a file that cannot be a mask file (empty, too long, a line
// longer than 80 characters) rather than show its bytes as a mask.
// --help, --version and the handling of a wrong command line are those of
// every tool (command_line.h).
//
// Exit status: 0 done; 1 the text breaks a rule of the mask; 2 a file cannot
// be read or written, is not a mask file (dump), or the command line is wrong.
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

#include "base/screen_mask.h"
#include "command_line.h"

namespace {

const cli::Tool kTool = {
    "keystead-mask",
    "usage: keystead-mask build TEXT OUT.MSK\n"
    "       keystead-mask dump MSK\n",
    "Builds a screen mask file (the listing form's layout) from its readable text,\n"
    "and shows the text of a mask file.\n"
    "\n"
    "  build TEXT OUT.MSK  the UTF-8 text TEXT, one line per mask line, to the mask\n"
    "                      file OUT.MSK (RCUSTOM.MSK for an office's own form)\n"
    "  dump MSK            the text of the mask file MSK on standard output\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "Exit status: 0 done; 1 the text breaks a rule of the mask (the message names\n"
    "the line); 2 a file cannot be read or written, is not a mask file (dump), or\n"
    "the command line is wrong.\n"};

int build(const std::string& text_path, const std::string& out_path) {
  std::string text, why;
  if (!cli::read_file(text_path, text, why))
    return cli::fail(kTool, "cannot read " + text_path + ": " + why);
  base::MaskImage image;
  std::string error;
  if (!base::mask_from_text(text, image, error)) {
    std::cerr << text_path << ": " << error << "\n";
    return cli::kExitProblems;
  }
  std::FILE* out = std::fopen(out_path.c_str(), "wb");
  if (out == nullptr)
    return cli::fail(kTool, "cannot write " + out_path + ": " + cli::reason(errno));
  bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
  int err = errno;
  if (std::fclose(out) != 0 && written) {
    written = false;
    err = errno;
  }
  if (!written) {
    std::remove(out_path.c_str());
    return cli::fail(kTool, "cannot write " + out_path + ": " + cli::reason(err));
  }
  return cli::kExitDone;
}

// Why a file is no mask file, or "" when it may be one: a mask file holds
// at most 50 lines of 81 bytes, each line's first byte its length, 0 to 80
// (the loader takes any bytes; this tool only shows what a mask can be).
std::string not_a_mask(const std::string& bytes) {
  if (bytes.empty()) return "it is empty";
  if (bytes.size() > static_cast<std::size_t>(base::kMaskRecSize))
    return "it holds " + std::to_string(bytes.size()) + " bytes; a mask file holds " +
           std::to_string(base::kMaskRecSize);
  for (std::size_t at = 0, line = 1; at < bytes.size(); at += base::kMaskLineBytes, ++line) {
    const auto len = static_cast<unsigned char>(bytes[at]);
    if (len > base::kMaskLineText)
      return "line " + std::to_string(line) + " gives its length as " + std::to_string(len) +
             "; a mask line holds at most " + std::to_string(base::kMaskLineText) + " characters";
  }
  return "";
}

int dump(const std::string& path) {
  std::string bytes, why;
  if (!cli::read_file(path, bytes, why))
    return cli::fail(kTool, "cannot read " + path + ": " + why);
  if (std::string what = not_a_mask(bytes); !what.empty())
    return cli::fail(kTool, path + " is not a mask file: " + what);
  std::cout << base::mask_to_text(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  bytes.size());
  return cli::kExitDone;
}

int run(int argc, char** argv) {
  cli::Parsed p = cli::parse(argc, argv, {});
  int status = 0;
  if (cli::settled(kTool, p, status)) return status;
  const auto& w = p.operands;
  if (w.empty()) return cli::usage_error(kTool, "no command given (build or dump)");
  const std::size_t want = w[0] == "build" ? 3 : w[0] == "dump" ? 2 : 0;
  if (want == 0) return cli::usage_error(kTool, "unknown command '" + w[0] + "'");
  if (w.size() < want)
    return cli::usage_error(kTool, w[0] == "build"
                                       ? "build needs the text and the mask file to write"
                                       : "dump needs the mask file to show");
  if (w.size() > want) return cli::usage_error(kTool, "too many arguments: '" + w[want] + "'");
  return w[0] == "build" ? build(w[1], w[2]) : dump(w[1]);
}

}  // namespace

int main(int argc, char** argv) {
  return cli::run_with_checked_output(kTool, [&] { return run(argc, argv); });
}
