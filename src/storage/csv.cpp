// Comma-separated values (see csv.h).
#include "storage/csv.h"

namespace csv {

// Writes rows of strings as comma-separated text and splits such text back into rows. Both ways
// share one rule: a value holding a comma, quote, CR or LF stands in quotes, with inner quotes
// doubled. Parsing is a single pass that counts lines, so rows and errors can name theirs.
std::string format_row(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    const std::string& f = fields[i];
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
      out += f;
      continue;
    }
    out.push_back('"');
    for (char c : f) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out += "\r\n";
  return out;
}

bool parse(std::string_view text, std::vector<Row>& rows, std::string& error) {
  rows.clear();
  // Left in, the mark would join the first value and hide a quote that opens it.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t p = 0;
  int line = 1;
  const std::size_t n = text.size();
  while (p < n) {
    // A row end alone is a blank line.
    if (text[p] == '\n' || (text[p] == '\r' && p + 1 < n && text[p + 1] == '\n')) {
      p += text[p] == '\r' ? 2 : 1;
      ++line;
      continue;
    }
    Row row;
    row.line = line;
    for (;;) {
      std::string field;
      if (p < n && text[p] == '"') {
        const int opened_on = line;
        ++p;
        for (;;) {
          if (p >= n) {
            // Rows finished before the failure stay in rows; the one under way is not added.
            error = "line " + std::to_string(opened_on) + ": a quoted value is not closed";
            return false;
          }
          char c = text[p++];
          if (c == '"') {
            if (p < n && text[p] == '"') {
              field.push_back('"');
              ++p;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field.push_back(c);
        }
        if (p < n && text[p] != ',' && text[p] != '\n' &&
            !(text[p] == '\r' && p + 1 < n && text[p + 1] == '\n') &&
            !(text[p] == '\r' && p + 1 == n)) {
          error = "line " + std::to_string(line) +
                  ": a quoted value is followed by text before the next comma";
          return false;
        }
      } else {
        // A quote later in an unquoted value, or a CR before other text, is kept as it stands.
        while (p < n && text[p] != ',' && text[p] != '\n' &&
               !(text[p] == '\r' && (p + 1 == n || text[p + 1] == '\n')))
          field.push_back(text[p++]);
      }
      row.fields.push_back(std::move(field));
      if (p < n && text[p] == ',') {
        // Going round again even at the end of the text makes "a," two values, the second empty.
        ++p;
        continue;
      }
      // The row ends here: CR LF, LF, a CR at the very end, or the end of the text.
      if (p < n && text[p] == '\r') ++p;
      if (p < n && text[p] == '\n') {
        ++p;
        ++line;
      }
      break;
    }
    rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace csv
