// Comma-separated values as spreadsheets write and read them (RFC 4180): rows
// of fields separated by commas and ended by CR LF; a field that holds a
// comma, a double quote, a CR or an LF is enclosed in double quotes, with each
// double quote inside doubled. The reader also takes LF alone as a row end,
// a last row without a row end, and a byte-order mark before the first row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace csv {

// One row, ended by CR LF.
std::string format_row(const std::vector<std::string>& fields);

struct Row {
  std::vector<std::string> fields;
  int line = 0;  // the line of the text on which the row begins, from 1
};

// Splits a whole text into rows. False, with `error` naming the line, when a
// quoted field is not closed or a closing quote is followed by anything but a
// comma or a row end. Blank lines (a row end alone) yield no row.
bool parse(std::string_view text, std::vector<Row>& rows, std::string& error);

}  // namespace csv
