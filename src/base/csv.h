// Comma-separated values as spreadsheets write and read them (RFC 4180): rows
// of fields separated by commas and ended by CR LF; a field that holds the
// separator, a double quote, a CR or an LF is enclosed in double quotes, with
// each double quote inside doubled. The reader also takes LF alone as a row
// end, a last row without a row end, and a byte-order mark before the first
// row. The separator may be another character: spreadsheets in many European
// locales separate by semicolons, and the reader can take it from the first
// line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace csv {

// One row, ended by CR LF, its fields separated by `separator`.
std::string format_row(const std::vector<std::string>& fields, char separator = ',');
// format_row, appended to out.
void append_row(std::string& out, const std::vector<std::string>& fields, char separator = ',');

// A separator that the reader takes from the first line: whichever of comma,
// semicolon and tab stands there most often outside quotes (a comma when
// none does, or on a tie).
constexpr char kDetect = '\0';

// Whether c can separate fields: any byte but a double quote, CR, LF and NUL.
bool usable_separator(char c);
// How a separator is named in messages: "comma", "semicolon", "tab", or the
// character in quotes.
std::string separator_name(char c);

struct Row {
  std::vector<std::string> fields;
  int line = 0;  // the line of the text on which the row begins, from 1
};

// Reads rows one at a time from a source of bytes, holding only the row being
// read and one block of input: a file of any size reads in constant memory.
class Reader {
 public:
  // source(buf, n) puts up to n bytes into buf and returns how many; 0 at the
  // end of the input.
  using Source = std::function<std::size_t(char* buf, std::size_t n)>;
  explicit Reader(Source source, std::size_t block = 1 << 16, char separator = ',');

  // The next row: true with `row` filled; false at the end of the input, or
  // on an error (then error() names its line and nothing more is read).
  bool next(Row& row);
  const std::string& error() const { return error_; }
  // The separator in use; with DETECT, known once the first row is read.
  char separator() const { return separator_; }

 private:
  // Makes at least k bytes from pos_ on present when the input has them.
  bool have(std::size_t k);
  int peek(std::size_t k = 0);  // the byte at pos_ + k, or -1 past the end
  bool row_end_here();          // CR LF, LF, or a CR that ends the input
  bool fail(int line, const std::string& what);
  void use_separator(char c);
  char separator_of_first_line();

  Source source_;
  std::size_t block_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool started_ = false;  // the byte-order mark has been looked for
  bool failed_ = false;
  int line_ = 1;
  std::string error_;
  char separator_;
  bool plain_stop_[256] = {};   // bytes that end a run of unquoted text
  bool quoted_stop_[256] = {};  // bytes that end a run inside quotes
};

// Splits a whole text into rows. False, with `error` naming the line, when a
// quoted field is not closed or a closing quote is followed by anything but a
// separator or a row end. Blank lines (a row end alone) yield no row.
bool parse(std::string_view text, std::vector<Row>& rows, std::string& error, char separator = ',');

}  // namespace csv
