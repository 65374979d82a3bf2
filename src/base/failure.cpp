// The failures that end the program, as thrown values.
#include "base/failure.h"

#include <utility>

namespace base {

// Builds the failures that end the program, throws them and words them as one line. Both raise
// functions fill a Failure with status 1 and throw it by value; failure_line later picks the
// wording from its kind, with place_text supplying the file and line.
std::string place_text(const CodePlace& where) {
  std::string_view file = where.file_name();
  if (std::size_t slash = file.rfind('/'); slash != std::string_view::npos)
    file.remove_prefix(slash + 1);
  return std::string(file) + ":" + std::to_string(where.line());
}

std::string keyed_error_text(int io_status) {
  return "KEYED-access I/O error " + std::to_string(io_status);
}

std::string failure_line(const Failure& f) {
  if (f.kind == Failure::Kind::kFatal)
    return "FATAL ERROR---- " + f.reason + " (" + place_text(f.where) + ")";
  return f.file + " record " + std::to_string(f.record) + ": " + keyed_error_text(f.io_status) +
         ": " + (f.reason_is_place ? "found at " + f.reason : f.reason);
}

void raise_keyed_file_failure(int io_status, std::string file, int record, std::string reason,
                              const CodePlace& where) {
  Failure f;
  f.status = 1;
  f.kind = Failure::Kind::kKeyedFile;
  f.io_status = io_status;
  f.file = std::move(file);
  f.record = record;
  // Set while reason is still intact, since the next line may move from it. For an empty reason
  // the place stands in, and this flag makes failure_line write "found at index_tree.cpp:89"
  // rather than the bare place.
  f.reason_is_place = reason.empty();
  f.reason = reason.empty() ? place_text(where) : std::move(reason);
  f.where = where;
  throw f;
}

void raise_fatal_failure(std::string_view message, const CodePlace& where) {
  Failure f;
  f.status = 1;
  f.kind = Failure::Kind::kFatal;
  f.reason = std::string(message);
  f.where = where;
  throw f;
}

}  // namespace base
