// The exchange format of the listing data tools (see set_exchange.h).
#include "services/set_exchange.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <unordered_map>

#include "base/calendar.h"
#include "base/csv.h"
#include "base/listing_limits.h"
#include "base/screen_mask.h"
#include "base/strings.h"
#include "book/field_checks.h"
#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/text_encoding.h"

namespace storage {

namespace {

std::string num(int n) { return std::to_string(n); }
std::string quoted(const std::string& s) { return base::quoted_text(s); }

std::string fold(std::string_view s) { return base::UPPER_CASE(s); }

std::string cell_name(int k) { return "Field " + num(k); }

// Box-drawing and shade characters of code page 437 frame the form's text.
bool frame_char(unsigned char c) { return c >= 176 && c <= 223; }

}  // namespace

std::string mask_label(int k) {
  const base::MaskField& f = base::MASK_FIELDS[static_cast<std::size_t>(k)];
  const std::string& line = base::MASK_TEXT[static_cast<std::size_t>(f.Y)];
  int start = 1;  // column where the label may begin
  for (int j = 1; j < k; ++j) {
    const base::MaskField& g = base::MASK_FIELDS[static_cast<std::size_t>(j)];
    if (g.Y == f.Y) start = g.X + std::max(g.LEN, 0) + 1;
  }
  int colon = f.X - 1;
  std::string text;
  for (int c = start; c < colon && c <= static_cast<int>(line.size()); ++c)
    text.push_back(line[static_cast<std::size_t>(c - 1)]);
  auto trimmed = [](unsigned char c) { return c == ' ' || frame_char(c); };
  while (!text.empty() && trimmed(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t lead = 0;
  while (lead < text.size() && trimmed(static_cast<unsigned char>(text[lead]))) ++lead;
  return cp437::to_utf8(text.substr(lead));
}

std::vector<std::string> column_names() {
  std::vector<std::string> names;
  const int count = std::clamp(base::MASK_FIELD_COUNT, 0, kMaxFields);
  for (int k = 1; k <= count; ++k) {
    std::string label = mask_label(k);
    names.push_back(label.empty() ? cell_name(k) : label);
  }
  std::map<std::string, int> uses;
  for (const std::string& n : names) ++uses[fold(n)];
  for (const MarketField& m : kMarketFields) ++uses[fold(market_column(m))];
  for (int k = 1; k <= count; ++k) {
    std::string& n = names[static_cast<std::size_t>(k - 1)];
    if (uses[fold(n)] > 1) n += " (field " + num(k) + ")";
  }
  for (const MarketField& m : kMarketFields) names.emplace_back(market_column(m));
  return names;
}

std::vector<std::string> exchange_row(const FIELD_VALUES& values, const INPUT_REC& rec) {
  std::vector<std::string> row;
  exchange_row(values, rec, row);
  return row;
}

void exchange_row(const FIELD_VALUES& values, const INPUT_REC& rec, std::vector<std::string>& row) {
  const int count = std::clamp(base::MASK_FIELD_COUNT, 0, kMaxFields);
  row.resize(static_cast<std::size_t>(count) + std::size(kMarketFields));
  std::size_t c = 0;
  for (int k = 1; k <= count; ++k) {
    std::string_view v = values[static_cast<std::size_t>(k)];
    v = v.substr(0, v.find_last_not_of(' ') + 1);  // the padding blanks trimmed
    row[c].clear();
    cp437::append_utf8(row[c++], v);
  }
  for (const MarketField& m : kMarketFields) {
    row[c].clear();
    cp437::append_utf8(row[c++], rec.*m.member);
  }
}

// ------------------------------------------------------------------ export

int export_listings(ListingBook& book, std::ostream& out, std::vector<std::string>& problems,
                    const ExportOptions& options) {
  // Rows go out as they are made, gathered into large writes: memory stays
  // the same whatever the number of listings.
  constexpr std::size_t kFlushAt = 1 << 18;
  std::string pending = options.bom ? "\xEF\xBB\xBF" : "";
  csv::append_row(pending, column_names(), options.separator);
  std::vector<std::string> row;  // reused, so its strings keep their room
  int rows = 0;
  const bool walked = book.walk_stored(
      [&](const StoredListing& l) {
        if (!l.readable) {
          problems.push_back(l.problem + " It is left out.");
          return;
        }
        exchange_row(l.values, l.rec, row);
        csv::append_row(pending, row, options.separator);
        ++rows;
        if (pending.size() >= kFlushAt) {
          out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
          pending.clear();
        }
      },
      problems);
  if (!walked) return -1;
  out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
  return rows;
}

// ------------------------------------------------------------------ import

namespace {

struct GoodRow {
  int line = 0;
  FIELD_VALUES values;
  INPUT_REC rec;
};

// Whether a value holds a character the listing form cannot take (the rule
// of base::value_char). Nearly every value holds only characters the forms
// take: one pass without a branch per byte finds that.
bool untypeable(const std::string& s) {
  unsigned char refused = 0;
  for (char ch : s) refused |= base::value_char(static_cast<std::uint8_t>(ch)) ? 0 : 1;
  return refused != 0;
}

// The next code point of UTF-8 text at `at`, which moves past it; false at a
// byte that starts no well-formed character (an overlong form, a surrogate,
// a cut sequence), with `at` left on it.
bool next_code_point(std::string_view s, std::size_t& at, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned char lead = b(0);
  int more = 0;
  if (lead < 0x80) {
    cp = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    cp = lead & 0x1F;
    more = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    cp = lead & 0x0F;
    more = 2;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    cp = lead & 0x07;
    more = 3;
  } else {
    return false;
  }
  if (at + static_cast<std::size_t>(more) >= s.size() && more > 0) return false;
  for (int k = 1; k <= more; ++k) {
    if ((b(static_cast<std::size_t>(k)) & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b(static_cast<std::size_t>(k)) & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  at += static_cast<std::size_t>(more) + 1;
  return true;
}

// Where UTF-8 text stops being well-formed, or npos when it never does.
std::size_t not_utf8_at(std::string_view s) {
  char32_t cp = 0;
  for (std::size_t at = 0; at < s.size();)
    if (!next_code_point(s, at, cp)) return at;
  return std::string_view::npos;
}

// The label of a remark line: the standard form numbers the lines of its
// remarks 1 to 5 and labels them by their numbers alone.
bool remark_label(const std::string& label) {
  return !label.empty() && label.find_first_not_of("0123456789") == std::string::npos;
}

std::string hex_byte(unsigned char b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[b >> 4] + kDigits[b & 15];
}

std::string code_point_name(char32_t cp) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (int shift = cp > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4)
    hex += kDigits[(cp >> shift) & 15];
  return "U+" + hex;
}

// Why a cell (UTF-8, as the file holds it) cannot be taken into a value
// labelled `label`, naming the first character the form cannot take; "" when
// every character is one it takes. not_utf8 is set when the cell's bytes
// are no UTF-8 text at all.
std::string untaken_character(std::string_view cell, const std::string& label,
                              const ImportOptions& options, bool& not_utf8) {
  for (std::size_t at = 0; at < cell.size();) {
    const std::size_t from = at;
    char32_t cp = 0;
    if (!next_code_point(cell, at, cp)) {
      not_utf8 = true;
      return label + " is not UTF-8 text (it holds the byte " +
             hex_byte(static_cast<unsigned char>(cell[from])) + ")";
    }
    const std::string shown(cell.substr(from, at - from));
    if (cp == '\n' || cp == '\r') {
      if (remark_label(label))
        return "the remarks hold a line break (in column \"" + label +
               "\"); each line of the remarks has a column of its own";
      return label + " holds a line break, which the forms do not accept";
    }
    std::uint8_t byte = 0;
    std::string what;
    if (cp == '\t') {
      what = "a tab";
    } else if (cp < 0x20 || cp == 0x7F) {
      what = "the control character " + code_point_name(cp);
    } else if (cp == 0xFFFD && !options.encoding.empty()) {
      return label + " holds a byte that is no character of " + options.encoding;
    } else if (!cp437::from_unicode(cp, byte)) {
      return label + " holds " + shown + ", a character outside the PC character set";
    } else if (base::value_char(byte)) {
      continue;
    } else {
      what = cp == 0xA0 ? "a no-break space" : shown;
    }
    return label + " holds " + what + ", which the forms do not accept";
  }
  return "";
}

// An amount as a spreadsheet wrote it: the characters VALID_AMOUNT takes,
// where the separator of thousands (a comma, or with decimal_comma a point)
// stands only before exactly three digits and not behind the decimal mark,
// and the decimal mark (a point, or a comma) stands at most once. clean
// receives the digits with a point for the decimal mark. False with the
// reason in `why` ("" when VALID_AMOUNT itself refuses the text).
bool exchange_amount(const std::string& v, bool decimal_comma, std::string& clean,
                     std::string& why) {
  bool ok = false;
  why.clear();
  VALID_AMOUNT(v, ok, clean, true);
  if (!ok) return false;
  std::string t;
  for (char c : v)
    if (c != ' ' && c != '$') t.push_back(c);
  const char mark = decimal_comma ? ',' : '.';
  const char thousands = decimal_comma ? '.' : ',';
  const auto digit = [&t](std::size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
  bool marked = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == mark) {
      if (marked) {
        why = decimal_comma ? "it holds more than one decimal comma"
                            : "it holds more than one decimal point";
        return false;
      }
      marked = true;
    } else if (t[i] == thousands) {
      const std::size_t after = i + 4;
      const bool three = digit(i + 1) && digit(i + 2) && digit(i + 3) &&
                         (after == t.size() || t[after] == mark || t[after] == thousands);
      if (marked || !three) {
        why = decimal_comma
                  ? "a point there cannot separate thousands, and the comma marks the decimals"
                  : "a comma there cannot separate thousands (decimal commas import with "
                    "--decimal-comma)";
        return false;
      }
    }
  }
  if (decimal_comma && !t.empty()) {
    clean.clear();
    for (char c : t)
      if (c >= '0' && c <= '9')
        clean.push_back(c);
      else if (c == ',')
        clean.push_back('.');
  }
  return true;
}

// Digits only, at least one and at most `most`, as a number.
bool date_number(std::string_view s, std::size_t most, int& n) {
  if (s.empty() || s.size() > most) return false;
  n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

// A date as a spreadsheet wrote it: mm/dd/yy as the form takes it (kept as
// written), or m/d/yyyy or yyyy-mm-dd, stored as mm/dd/yy. False with the
// reason in `why` ("" for a text that is no date at all).
bool exchange_date(std::string& v, std::string& why) {
  why.clear();
  bool ok = false;
  VALID_DATE(v, ok);
  if (ok) return true;
  std::string s = v;
  base::REMOVE_BLANKS(s);
  int month = 0, day = 0, year = 0;
  const std::size_t slash = s.find('/'), slash2 = s.find('/', slash == s.npos ? 0 : slash + 1);
  const std::size_t dash = s.find('-'), dash2 = s.find('-', dash == s.npos ? 0 : dash + 1);
  const std::string_view t(s);
  if (slash != s.npos && slash2 != s.npos) {
    ok = date_number(t.substr(0, slash), 2, month) &&
         date_number(t.substr(slash + 1, slash2 - slash - 1), 2, day) &&
         t.size() - slash2 - 1 == 4 && date_number(t.substr(slash2 + 1), 4, year);
  } else if (dash == 4 && dash2 != s.npos) {
    ok = date_number(t.substr(0, 4), 4, year) && date_number(t.substr(5, dash2 - 5), 2, month) &&
         date_number(t.substr(dash2 + 1), 2, day);
  }
  if (!ok || !base::valid_month(month) || !base::valid_day(month, day)) return false;
  // Stored with two digits, the year must come back as itself.
  if (listing_full_year(year % 100) != year) {
    why = "a listing's date holds the years " + num(kFirstListingYear) + " to " +
          num(kLastListingYear);
    return false;
  }
  const auto two = [](int n) {
    return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
  };
  v = two(month) + "/" + two(day) + "/" + two(year % 100);
  return true;
}

// Checks one row; the reasons go to `why`.
void check_row(const csv::Row& row, const std::vector<int>& column_of,
               const std::vector<std::string>& names, const ImportOptions& options, GoodRow& good,
               std::vector<std::string>& why, bool& not_utf8) {
  const int count = std::clamp(base::MASK_FIELD_COUNT, 0, kMaxFields);
  good.line = row.line;
  for (std::string& value : good.values) value.clear();  // kept, so their room is reused
  good.rec = INPUT_REC{};
  bool code_refused = false;  // the listing code already has its reason
  std::string scratch;        // a value whose checks rewrite it
  std::string clean, detail;
  for (std::size_t c = 0; c < column_of.size(); ++c) {
    const int col = column_of[c];  // 1..count mask fields, count+1.. market
    const std::string& label = names[static_cast<std::size_t>(col - 1)];
    // The value is converted where it is to go, unless a check rewrites it
    // (the price, the market amounts and dates); a refused value is cleared again.
    const MarketField* market = col > count ? &kMarketFields[col - count - 1] : nullptr;
    const bool rewritten = col == 3 || (market && market->check() != MarketCheck::kNone);
    std::string& v = rewritten ? scratch
                     : market  ? good.rec.*market->member
                               : good.values[static_cast<std::size_t>(col)];
    auto refused = [&] {
      if (!rewritten) v.clear();
    };
    // The characters: what the form cannot take is named in the reason.
    const bool converted = cp437::from_utf8(row.fields[c], v);
    if (converted) base::TRIM_TRAILING(v);
    if (!converted || untypeable(v)) {
      refused();
      std::string what = untaken_character(row.fields[c], label, options, not_utf8);
      why.push_back(what.empty() ? label + " holds a character the forms do not accept" : what);
      code_refused |= col == 1;
      continue;
    }
    // An amount's reason names the field, the value and what breaks the rule.
    const auto not_amount = [&](const std::string& what) {
      why.push_back(what + " " + quoted(v) + (col == 3 ? " is not an amount" : " is not a number") +
                    (detail.empty() ? "" : ": " + detail));
    };
    if (!market) {
      if (col == 1) base::REMOVE_BLANKS(v);
      if (col == 3) {
        if (!exchange_amount(v, options.decimal_comma, clean, detail)) {
          not_amount("the price");
          continue;
        }
        v = clean;
      }
      const int len = std::max(base::MASK_FIELDS[static_cast<std::size_t>(col)].LEN, 0);
      if (static_cast<int>(v.size()) > len) {
        why.push_back(label + " is " + num(static_cast<int>(v.size())) +
                      " characters long; its field holds " + num(len));
        code_refused |= col == 1;
        refused();
        continue;
      }
      if (rewritten) good.values[static_cast<std::size_t>(col)] = v;
    } else {
      const MarketField& m = *market;
      if (m.check() == MarketCheck::kAmount) {
        if (!exchange_amount(v, options.decimal_comma, clean, detail)) {
          not_amount(label);
          continue;
        }
        v = clean;
      } else if (m.check() == MarketCheck::kDate) {
        const std::string written = v;
        if (!exchange_date(v, detail)) {
          why.push_back(label + " " + quoted(written) +
                        " is not a date (mm/dd/yy, mm/dd/yyyy or yyyy-mm-dd)" +
                        (detail.empty() ? "" : ": " + detail));
          continue;
        }
      }
      if (static_cast<int>(v.size()) > m.capacity()) {
        why.push_back(label + " is " + num(static_cast<int>(v.size())) +
                      " characters long; it holds " + num(m.capacity()));
        refused();
        continue;
      }
      if (rewritten) good.rec.*m.member = v;
    }
  }
  if (good.values[1].empty() && !code_refused) why.push_back("the listing code is empty");
  NORMALISE_MARKET(good.rec);
  PAD_FIELDS(good.values);
}

// Whether a row holds nothing but empty values (",,,", what a spreadsheet
// writes for a row it has no data in).
bool empty_row(const csv::Row& row) {
  for (const std::string& f : row.fields)
    if (f.find_first_not_of(' ') != std::string::npos) return false;
  return true;
}

void refuse(ImportResult& out, const std::string& why) {
  out.refused = true;
  out.messages.push_back(why);
}

// The header row names the columns: column_of receives, for each cell, the
// number of the column it names (1-based in column_names()). False, with the
// reason, for a name that is no column, a column named twice, or no listing
// code.
bool read_header(const csv::Row& header, const std::vector<std::string>& names,
                 std::vector<int>& column_of, std::string& why) {
  std::map<std::string, int> by_name;
  for (std::size_t i = 0; i < names.size(); ++i) by_name[fold(names[i])] = static_cast<int>(i) + 1;
  std::set<int> seen;
  for (const std::string& cell : header.fields) {
    if (const std::size_t at = not_utf8_at(cell); at != std::string::npos) {
      why = "line " + num(header.line) + ": the file is not UTF-8 text (it holds the byte " +
            hex_byte(static_cast<unsigned char>(cell[at])) +
            "); a file saved in another character set imports with --encoding NAME (cp1252 for a "
            "Windows spreadsheet's).";
      return false;
    }
    std::string name = cell;
    base::TRIM_TRAILING(name);
    name.erase(0, std::min(name.find_first_not_of(' '), name.size()));
    auto it = by_name.find(fold(name));
    if (it == by_name.end()) {
      why = "line " + num(header.line) + ": the column \"" + name +
            "\" is neither a field of the mask nor a market data field.";
      return false;
    }
    if (!seen.insert(it->second).second) {
      why = "line " + num(header.line) + ": the column \"" + name + "\" appears twice.";
      return false;
    }
    column_of.push_back(it->second);
  }
  if (!seen.count(1)) {
    why = "line " + num(header.line) + ": there is no column \"" + names[0] +
          "\"; every listing needs its code.";
    return false;
  }
  return true;
}

// Opens the book for the import: all of it, sound, or none of it (then it
// is made when a listing is stored). whole receives whether it was there.
// False when the book is refused. Opening recovers an interrupted change
// first.
bool open_for_import(ListingBook& book, bool& whole, ImportResult& out) {
  // What holds no listing counts as no book (the folder's indexes without
  // REAL.DAT: the remains of a creation cut short, or one under way at
  // another desk); making the book (under the lock, where such a desk is
  // waited for) replaces them or finds its book. A part that may hold
  // listings is refused.
  const BookPresence presence = book.presence();
  whole = presence == BookPresence::kWhole;
  if (presence == BookPresence::kPart) {
    refuse(out,
           "Only some of REAL.DAT, REAL.IN1 and REAL.IN2 exist; run \"keystead-files rebuild\" "
           "first.");
    return false;
  }
  if (presence == BookPresence::kNone) return true;
  OpenReport opened;
  bool damaged = false;
  try {
    book.open(book.place(), opened);
  } catch (const platform::ProgramEnd&) {
    // A header or free list that breaks the layout: the check below names it.
    book.close();
    damaged = true;
  }
  out.replayed = opened.replayed;
  out.stale_log = opened.stale_log;
  if (opened.outcome == OpenOutcome::kFailed && book.stopped()) {
    // The recovery could not write the book to the disk.
    book.close();
    out.stopped = true;
    out.fault = book.stop_reason();
    refuse(out, std::string(kStoppedMessage) + ".");
    return false;
  }
  const auto unsound = [&out](const SetCheck& sound) {
    for (const std::string& p : sound.problems) out.messages.push_back(p);
    refuse(out,
           "The listing files are not sound; nothing was imported. \"keystead-files check\" "
           "lists the damage and \"keystead-files rebuild\" mends the indexes.");
  };
  if (damaged) {
    SetCheck sound;
    book.check(true, sound);
    unsound(sound);
    return false;
  }
  switch (opened.outcome) {
    case OpenOutcome::kOpened:
      break;
    case OpenOutcome::kGaveUp:
      out.busy = true;
      refuse(out, "The listing files are in use at another desk; nothing was imported.");
      return false;
    case OpenOutcome::kNeedsRecovery:
      refuse(out, "The listing files need recovery, and they cannot be written here.");
      return false;
    case OpenOutcome::kUnreachable:
      book.close();
      out.unreachable = true;
      refuse(out, unreachable_message() + ".");
      return false;
    default:
      book.close();
      refuse(out, opened.fault == files::Fault::kNotAFile
                      ? odd_file_message() + ". Nothing was imported."
                      : "The listing files cannot be opened for writing.");
      return false;
  }
  SetCheck sound;
  book.check(true, sound);  // held steady while it runs
  if (!sound.readable || !sound.problems.empty()) {
    book.close();
    unsound(sound);
    return false;
  }
  return true;
}

// The rows of an import as they stream in: each data row checked, the good
// ones stored in batches of batch_rows to a transaction (with all_or_nothing
// one transaction for the whole file), so that neither the file nor its
// listings are ever held whole in memory.
class RowStore {
 public:
  RowStore(ListingBook& book, bool set_exists, const ImportOptions& options, ImportResult& out)
      : book_(book),
        set_open_(set_exists),
        options_(options),
        out_(out),
        batch_rows_(options.all_or_nothing ? std::numeric_limits<int>::max()
                                           : std::max(1, options.batch_rows)) {}

  // Checks one data row against the header and the rows before it and, when
  // it is good, stores it. False when storing has to stop (a write failed,
  // another desk held the files too long, REAL.DAT is full): STORED counts
  // what was committed.
  bool take(const csv::Row& row, const csv::Row& header, const std::vector<int>& column_of,
            const std::vector<std::string>& names) {
    if (empty_row(row)) return true;
    ++out_.rows;
    why_.clear();
    if (row.fields.size() != header.fields.size()) {
      why_.push_back("the row has " + num(static_cast<int>(row.fields.size())) +
                     " values; the header names " + num(static_cast<int>(header.fields.size())) +
                     " columns");
    } else {
      bool not_utf8 = false;
      check_row(row, column_of, names, options_, good_, why_, not_utf8);
      if (not_utf8 && out_.not_ut_f8_at == 0) out_.not_ut_f8_at = row.line;
      if (why_.empty()) {
        std::string key1, key2;
        make_listing_keys(good_.values, key1, key2);
        if (auto it = code_line_.find(key1); it != code_line_.end())
          why_.push_back("the listing code " + quoted(code_of(good_)) + " is the same as on line " +
                         num(it->second));
        else
          return store(std::move(key1));
      }
    }
    std::string m = "line " + num(row.line) + ": ";
    for (std::size_t w = 0; w < why_.size(); ++w) m += (w ? "; " : "") + why_[w];
    out_.messages.push_back(m + ".");
    ++out_.bad;
    return true;
  }

  // After the last row, or the row REAL.DAT had no room for: the open batch
  // committed, or with all_or_nothing and a bad row (or a full REAL.DAT)
  // rolled back.
  bool finish() {
    if (options_.all_or_nothing && !send()) return false;
    if (options_.all_or_nothing && (out_.bad > 0 || out_.full_at > 0)) {
      abandon();
      return true;
    }
    return commit();
  }

  // The open batch rolled back: the file broke off inside it.
  void abandon() {
    if (in_batch_) book_.cancel_batch();
    in_batch_ = false;
    pending_ = 0;
    pending_messages_.clear();
  }

  // True when the set was made by this import and holds nothing it stored.
  bool made_empty() const { return out_.created_set && out_.stored == 0; }

 private:
  static std::string code_of(const GoodRow& g) {
    std::string code = g.values[1];
    base::TRIM_TRAILING(code);
    return code;
  }

  // The set is made when the first good row comes: a file without one leaves
  // a folder without listing files as it was.
  bool ensure_set() {
    if (set_open_) return true;
    CreateReport made;
    book_.make(book_.place(), false, made);
    if (made.outcome != CreateOutcome::kCreated) {
      book_.close();
      if (made.outcome == CreateOutcome::kGaveUp) {
        out_.busy = true;
        refuse(out_, "The listing files are in use at another desk; nothing was imported.");
      } else if (made.outcome == CreateOutcome::kUnreachable) {
        out_.unreachable = true;
        refuse(out_, unreachable_message() + ".");
      } else {
        refuse(out_, made.fault == files::Fault::kNotAFile
                         ? odd_file_message() + ". Nothing was imported."
                         : "The listing files cannot be created.");
      }
      return false;
    }
    set_open_ = true;
    // Another desk made the set first: this import adds to it.
    out_.created_set = !made.found;
    return true;
  }

  // The code check is the addition's own: the book's store finds a code on
  // file as it adds it.
  bool store(std::string key1) {
    if (out_.refused) return false;
    ++good_rows_;
    code_line_.emplace(std::move(key1), good_.line);
    if (!ensure_set()) return false;
    if (!in_batch_) {
      files::Fault why = files::Fault::kNone;
      const ACCESS a = book_.begin_batch(why);
      if (a != ACCESS::kHeld) {
        out_.busy = a == ACCESS::kGaveUp;
        out_.stopped = a == ACCESS::kStopped;
        out_.unreachable = a == ACCESS::kUnreachable;
        out_.fault = why;
        return false;
      }
      in_batch_ = true;
      batch_messages_from_ = out_.messages.size();
      batch_stored_.clear();
    }
    ListingId id = 0;
    const ListingOutcome done = book_.store(good_.values, good_.rec, id);
    if (done == ListingOutcome::kDone) {
      ++pending_;
      batch_stored_.emplace_back(good_.line, code_of(good_));
    } else if (done == ListingOutcome::kUnreachable) {
      // The batch is lost with the connection: nothing of it is kept.
      --good_rows_;
      abandon();
      out_.unreachable = true;
      out_.fault = files::Fault::kIoError;
      return false;
    } else if (done == ListingOutcome::kFileFull) {
      // No room for this row, nor for any after it: the import ends here,
      // with what was stored before it.
      --good_rows_;
      out_.full_at = good_.line;
      return false;
    } else if (done == ListingOutcome::kCodeOnFile) {
      // A code on file makes the row bad, as any other check would.
      --good_rows_;
      ++out_.bad;
      out_.messages.push_back("line " + num(good_.line) + ": the listing code " +
                              quoted(code_of(good_)) + " is already on file.");
    } else {
      // The set's other refusals are said when the batch is committed.
      pending_messages_.push_back("line " + num(good_.line) + ": the listing could not be stored.");
    }
    if (pending_ + static_cast<int>(pending_messages_.size()) >= batch_rows_) return commit();
    return true;
  }

  // The batch's deferred stores sent: those whose code was on file are bad
  // rows, said among the batch's other messages in line order. False when
  // the batch could not be sent (it is then cancelled).
  bool send() {
    if (!in_batch_) return true;
    std::vector<int> refused;
    const files::Fault why = book_.send_batch(refused);
    if (why != files::Fault::kNone) {
      abandon();
      failed(why);
      return false;
    }
    if (refused.empty()) return true;
    for (int place : refused) {
      const auto& [line, code] = batch_stored_.at(static_cast<std::size_t>(place));
      --pending_;
      --good_rows_;
      ++out_.bad;
      out_.messages.push_back("line " + num(line) + ": the listing code " + quoted(code) +
                              " is already on file.");
    }
    std::stable_sort(out_.messages.begin() + static_cast<std::ptrdiff_t>(batch_messages_from_),
                     out_.messages.end(), [](const std::string& a, const std::string& b) {
                       return line_of(a) < line_of(b);
                     });
    return true;
  }

  // The line a row's message names ("line N: ...").
  static long line_of(const std::string& message) {
    return message.starts_with("line ") ? std::strtol(message.c_str() + 5, nullptr, 10) : 0;
  }

  void failed(files::Fault why) {
    out_.stopped = book_.stopped();
    out_.unreachable = book_.lost_server();
    out_.fault = out_.stopped ? book_.stop_reason() : why;
  }

  bool commit() {
    if (!in_batch_) return true;
    if (!send()) return false;
    in_batch_ = false;
    const files::Fault why = book_.commit_batch();
    if (why != files::Fault::kNone) {
      failed(why);
      if (book_.commit_unknown()) out_.unknown = pending_;
      return false;
    }
    const int before = out_.stored;
    out_.stored += pending_;
    if (options_.progress && out_.stored > before) options_.progress(out_.stored);
    out_.bad += static_cast<int>(pending_messages_.size());
    out_.messages.insert(out_.messages.end(), pending_messages_.begin(), pending_messages_.end());
    pending_ = 0;
    pending_messages_.clear();
    // Committed and kept by the log, but the files could not be written
    // after it: the import goes no further.
    if (book_.stopped()) {
      out_.stopped = true;
      out_.fault = book_.stop_reason();
      return false;
    }
    return true;
  }

  ListingBook& book_;
  bool set_open_;
  const ImportOptions& options_;
  ImportResult& out_;
  const int batch_rows_;
  GoodRow good_;
  std::vector<std::string> why_;
  std::unordered_map<std::string, int> code_line_;  // code keys of the good rows so far
  int good_rows_ = 0;  // rows that passed every check (stored, or refused by the set)
  bool in_batch_ = false;
  int pending_ = 0;  // stored in the open batch
  // The open batch's stores that gave DONE, by their place in it: line and
  // code; and where its messages begin.
  std::vector<std::pair<int, std::string>> batch_stored_;
  std::size_t batch_messages_from_ = 0;
  std::vector<std::string> pending_messages_;  // refused by the set in the open batch
};

// A source of bytes in another character set, read as UTF-8 (text_encoding.h).
class ConvertedSource {
 public:
  ConvertedSource(const csv::Reader::Source& raw, text_encoding::ToUtf8& to_utf8)
      : raw_(raw), to_utf8_(to_utf8) {}

  std::size_t operator()(char* buf, std::size_t n) {
    while (at_ == converted_.size() && !ended_) {
      converted_.clear();
      at_ = 0;
      block_.resize(1 << 16);
      const std::size_t got = raw_(block_.data(), block_.size());
      ended_ = got == 0;
      to_utf8_.convert(std::string_view(block_.data(), got), converted_, ended_);
    }
    const std::size_t give = std::min(n, converted_.size() - at_);
    std::copy_n(converted_.data() + at_, give, buf);
    at_ += give;
    return give;
  }

 private:
  const csv::Reader::Source& raw_;
  text_encoding::ToUtf8& to_utf8_;
  std::string block_, converted_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

}  // namespace

void import_listings(ListingBook& book, const csv::Reader::Source& source,
                     const ImportOptions& options, ImportResult& out) {
  out = ImportResult{};
  const int count = std::clamp(base::MASK_FIELD_COUNT, 0, kMaxFields);
  if (count < 1) return refuse(out, "The mask has no fields; listings cannot be added with it.");
  if (mask_packed_length() > kPackedSize)
    return refuse(
        out, "The mask's fields do not fit the listing record; listings cannot be added with it.");

  if (options.separator != csv::kDetect && !csv::usable_separator(options.separator))
    return refuse(out, "A double quote or a line end cannot separate values.");
  text_encoding::ToUtf8 to_utf8;
  if (!options.encoding.empty() && !to_utf8.open(options.encoding))
    return refuse(out, "The character set \"" + options.encoding + "\" is not known here.");
  ConvertedSource converted(source, to_utf8);
  csv::Reader reader(options.encoding.empty() ? source : csv::Reader::Source(std::ref(converted)),
                     1 << 16, options.separator);
  csv::Row header;
  if (!reader.next(header))
    return refuse(out, reader.error().empty() ? "The file holds no header row." : reader.error());
  const std::vector<std::string> names = column_names();
  std::vector<int> column_of;
  std::string error;
  if (!read_header(header, names, column_of, error)) return refuse(out, error);

  bool whole = false;
  if (!open_for_import(book, whole, out)) return;
  RowStore store(book, whole, options, out);
  bool going = true;
  csv::Row row;
  while (going && reader.next(row)) going = store.take(row, header, column_of, names);
  if (going && !reader.error().empty()) {
    // The file breaks off. Its open batch is not stored; before any batch
    // was committed the whole file is refused, as a file that cannot be
    // read; after, the batches committed stay, as after a failed write.
    store.abandon();
    if (out.stored == 0) {
      const bool created = out.created_set;
      out = ImportResult{};
      out.created_set = created;
      refuse(out, reader.error());
    } else {
      // The summary says that the rest of the file was not read.
      out.messages.push_back(reader.error() + ".");
      out.cut_short = true;
    }
    going = false;
  }
  out.read_whole = going;
  if (going || out.full_at > 0) store.finish();
  const bool remove_set = store.made_empty();
  book.close();
  // The checkpoint of the close may have stopped the book: what was stored
  // is kept by the log, for the next opener to write in place.
  if (book.stopped()) {
    out.stopped = true;
    if (out.fault == files::Fault::kNone) out.fault = book.stop_reason();
  }
  // Nothing stored in the files this import made: the folder is left as it
  // was found, unless another desk has used them since.
  if (remove_set && book.remove_if_empty()) out.created_set = false;
}

void import_listings(ListingBook& book, std::string_view csv_text, const ImportOptions& options,
                     ImportResult& out) {
  std::size_t at = 0;
  import_listings(
      book,
      [&](char* buf, std::size_t n) {
        const std::size_t got = std::min(n, csv_text.size() - at);
        std::copy_n(csv_text.data() + at, got, buf);
        at += got;
        return got;
      },
      options, out);
}

}  // namespace storage
