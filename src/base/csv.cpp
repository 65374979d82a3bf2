// Comma-separated values (see csv.h).
#include "base/csv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace csv {

namespace {

// Whether a field must be enclosed in double quotes.
bool needs_quotes(const std::string& f, char separator) {
  for (char c : f)
    if (c == separator || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

}  // namespace

bool usable_separator(char c) { return c != '"' && c != '\r' && c != '\n' && c != '\0'; }

std::string separator_name(char c) {
  switch (c) {
    case ',':
      return "comma";
    case ';':
      return "semicolon";
    case '\t':
      return "tab";
    default:
      return std::string("\"") + c + "\"";
  }
}

std::string format_row(const std::vector<std::string>& fields, char separator) {
  std::string out;
  append_row(out, fields, separator);
  return out;
}

void append_row(std::string& out, const std::vector<std::string>& fields, char separator) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(separator);
    const std::string& f = fields[i];
    if (!needs_quotes(f, separator)) {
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
}

Reader::Reader(Source source, std::size_t block, char separator)
    : source_(std::move(source)), block_(block < 1 ? 1 : block), separator_(separator) {
  if (separator != kDetect) use_separator(separator);
}

void Reader::use_separator(char c) {
  separator_ = c;
  std::fill(std::begin(plain_stop_), std::end(plain_stop_), false);
  std::fill(std::begin(quoted_stop_), std::end(quoted_stop_), false);
  plain_stop_[static_cast<unsigned char>(c)] = plain_stop_[static_cast<unsigned char>('\r')] =
      plain_stop_[static_cast<unsigned char>('\n')] = true;
  quoted_stop_[static_cast<unsigned char>('"')] = quoted_stop_[static_cast<unsigned char>('\n')] =
      true;
}

char Reader::separator_of_first_line() {
  // Only the header line is looked at, a byte at a time, and no more of it
  // than a header can hold: a file of one endless line is not read whole.
  static constexpr char kCandidates[] = {',', ';', '\t'};
  static constexpr std::size_t kMost = 1 << 16;
  int seen[3] = {};
  bool quoted = false;
  for (std::size_t k = 0; k < kMost; ++k) {
    const int c = peek(k);
    if (c == -1 || (c == '\n' && !quoted)) break;
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    for (int i = 0; i < 3; ++i) seen[i] += c == kCandidates[i];
  }
  int best = 0;
  for (int i = 1; i < 3; ++i)
    if (seen[i] > seen[best]) best = i;
  return kCandidates[best];
}

bool Reader::have(std::size_t k) {
  while (buf_.size() - pos_ < k && !eof_) {
    // Drop what has been read before reading on, so the buffer stays small.
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    const std::size_t old = buf_.size();
    buf_.resize(old + block_);
    const std::size_t got = source_(buf_.data() + old, block_);
    buf_.resize(old + got);
    if (got == 0) eof_ = true;
  }
  return buf_.size() - pos_ >= k;
}

int Reader::peek(std::size_t k) {
  if (!have(k + 1)) return -1;
  return static_cast<unsigned char>(buf_[pos_ + k]);
}

bool Reader::row_end_here() {
  const int c = peek();
  if (c == '\n') return true;
  if (c != '\r') return false;
  const int d = peek(1);
  return d == '\n' || d == -1;
}

bool Reader::fail(int line, const std::string& what) {
  failed_ = true;
  error_ = "line " + std::to_string(line) + ": " + what;
  return false;
}

namespace {

// Whether any of the eight bytes of word equals b.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline bool holds(std::uint64_t word, unsigned char b) {
  const std::uint64_t x = word ^ (kOnes * b);
  return ((x - kOnes) & ~x & (kOnes << 7)) != 0;
}

// The index of the first byte from `from` on that `stop` marks, or the end.
// Eight bytes are looked at a time while none of them is the separator, a
// quote, a CR or an LF (the only bytes either table marks).
std::size_t scan(const std::string& buf, std::size_t from, const bool (&stop)[256],
                 char separator) {
  const char* p = buf.data();
  const std::size_t n = buf.size();
  const auto sep = static_cast<unsigned char>(separator);
  for (std::uint64_t word; from + 8 <= n; from += 8) {
    std::memcpy(&word, p + from, 8);
    if (holds(word, sep) || holds(word, '"') || holds(word, '\r') || holds(word, '\n')) break;
  }
  while (from < n && !stop[static_cast<unsigned char>(p[from])]) ++from;
  return from;
}

}  // namespace

bool Reader::next(Row& row) {
  // The row's strings are kept and filled anew, so a file of many rows
  // allocates for its first rows only.
  std::size_t count = 0;
  auto finish = [&row, &count](bool got) {
    row.fields.resize(count);
    return got;
  };
  if (failed_) return finish(false);
  if (!started_) {
    started_ = true;
    if (have(3) && std::string_view(buf_).substr(pos_, 3) == "\xEF\xBB\xBF") pos_ += 3;
    if (separator_ == kDetect) use_separator(separator_of_first_line());
  }
  // A row end alone is a blank line.
  for (;;) {
    const int c = peek();
    if (c == -1) return finish(false);
    if (c == '\n') {
      ++pos_;
      ++line_;
      continue;
    }
    if (c == '\r' && peek(1) == '\n') {
      pos_ += 2;
      ++line_;
      continue;
    }
    break;
  }
  row.line = line_;
  for (;;) {
    if (count == row.fields.size()) row.fields.emplace_back();
    std::string& field = row.fields[count++];
    field.clear();
    if (peek() == '"') {
      const int opened_on = line_;
      ++pos_;
      for (;;) {
        if (!have(1)) return finish(fail(opened_on, "a quoted value is not closed"));
        const std::size_t end = scan(buf_, pos_, quoted_stop_, separator_);
        field.append(buf_, pos_, end - pos_);
        pos_ = end;
        if (pos_ == buf_.size()) continue;  // read on
        const char c = buf_[pos_++];
        if (c == '\n') {
          ++line_;
          field.push_back('\n');
          continue;
        }
        // A quote: doubled, it stands for one; alone, it closes the value.
        if (peek() == '"') {
          field.push_back('"');
          ++pos_;
          continue;
        }
        break;
      }
      const int c = peek();
      if (c != -1 && c != static_cast<unsigned char>(separator_) && !row_end_here())
        return finish(fail(line_, "a quoted value is followed by text before the next " +
                                      separator_name(separator_)));
    } else {
      // Plain text up to the next separator or row end, taken a run at a time.
      for (;;) {
        if (!have(1)) break;
        const std::size_t end = scan(buf_, pos_, plain_stop_, separator_);
        field.append(buf_, pos_, end - pos_);
        pos_ = end;
        if (pos_ < buf_.size() && buf_[pos_] == '\r' && !row_end_here()) {
          field.push_back('\r');  // a CR inside a value
          ++pos_;
          continue;
        }
        if (pos_ < buf_.size()) break;
      }
    }
    if (peek() == static_cast<unsigned char>(separator_)) {
      ++pos_;
      continue;
    }
    // The row ends here: CR LF, LF, a CR at the very end, or the end of the text.
    if (peek() == '\r') ++pos_;
    if (peek() == '\n') {
      ++pos_;
      ++line_;
    }
    return finish(true);
  }
}

bool parse(std::string_view text, std::vector<Row>& rows, std::string& error, char separator) {
  rows.clear();
  std::size_t at = 0;
  Reader reader(
      [&](char* buf, std::size_t n) {
        const std::size_t got = std::min(n, text.size() - at);
        std::copy_n(text.data() + at, got, buf);
        at += got;
        return got;
      },
      1 << 16, separator);
  Row row;
  while (reader.next(row)) rows.push_back(std::move(row));
  error = reader.error();
  return error.empty();
}

}  // namespace csv
