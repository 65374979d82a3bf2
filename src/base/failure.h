// Failures that end the program: the keyed-file abort (an I/O error on one of
// the listing files, or damage found in one) and the fatal error. Each is one
// thrown value that says what failed and why; the layer that finds it draws
// nothing. The program's top draws it as the screen report
// (program/failure_report.h), a tool writes it as a line on standard error.
#pragma once

#include <string>
#include <string_view>
#if __has_include(<source_location>)
#include <source_location>
#endif

#include "platform/backend.h"

namespace base {

// A place in the code, taken where a failure is raised: std::source_location,
// or where the library lacks it (clang 14 over libstdc++ 12, as in the fuzz
// build) the same from the compiler's own builtins.
#if defined(__cpp_lib_source_location)
using CodePlace = std::source_location;
#else
class CodePlace {
 public:
  static constexpr CodePlace current(const char* file = __builtin_FILE(),
                                     unsigned line = __builtin_LINE()) {
    CodePlace p;
    p.file_ = file;
    p.line_ = line;
    return p;
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
};
#endif

// A ProgramEnd with status 1, so that whatever unwinds the program for any
// end (closing files on the way out) does so for these too.
struct Failure : platform::ProgramEnd {
  enum class Kind {
    kKeyedFile,  // the keyed-file abort: io_status, file and record say where
    kFatal,      // the fatal error: reason is its message
  };
  Kind kind = Kind::kFatal;
  int io_status = 0;
  std::string file;
  int record = 0;
  // What was found in the record ("the page holds 30 items, more than 24"), the
  // fatal error's message, or, where the code that found it has no words for
  // it, the place in the code that did ("index_tree.cpp:89").
  std::string reason;
  // True when reason is only that place: the screen report then names none.
  bool reason_is_place = false;
  CodePlace where;
};

// "file.cpp:LINE" for a place in the code, the file without its folders.
std::string place_text(const CodePlace& where);
// "KEYED-access I/O error <status>", the abort report's first words.
std::string keyed_error_text(int io_status);
// The failure as one line, for a tool's standard error:
//   <file> record <R>: KEYED-access I/O error <status>: <reason>
//   FATAL ERROR---- <message> (<place>)
// with "found at <place>" for a reason that is only the place.
std::string failure_line(const Failure& f);

// Throws the keyed-file abort for record `record` of `file`; an empty
// reason gives the place of the call.
[[noreturn]] void raise_keyed_file_failure(int io_status, std::string file, int record,
                                           std::string reason, const CodePlace& where);
// Throws the fatal error with its message.
[[noreturn]] void raise_fatal_failure(std::string_view message, const CodePlace& where);

}  // namespace base
