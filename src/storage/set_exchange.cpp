// The exchange format of the listing data tools (see set_exchange.h).
#include "storage/set_exchange.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include "base/configuration.h"
#include "base/console.h"
#include "base/listing_limits.h"
#include "base/screen_mask.h"
#include "base/text_windows.h"
#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "storage/csv.h"
#include "storage/data_file_set.h"
#include "storage/field_checks.h"
#include "storage/file_check.h"
#include "storage/index_tree.h"
#include "storage/set_access.h"
#include "storage/set_check.h"
#include "storage/set_mask.h"
#include "storage/set_scan.h"

namespace storage {

namespace {

using scan::num;
using scan::quoted;

std::string fold(std::string_view s) { return base::UPPER_CASE(s); }

std::string cell_name(int k) { return "Field " + num(k); }

}  // namespace

std::vector<std::string> column_names() {
  std::vector<std::string> names;
  const int count = std::clamp(base::MASK_FIELD_COUNT, 0, MAX_FIELDS);
  for (int k = 1; k <= count; ++k) {
    std::string label = mask_label(k);
    names.push_back(label.empty() ? cell_name(k) : label);
  }
  std::map<std::string, int> uses;
  for (const std::string& n : names) ++uses[fold(n)];
  for (const MARKET_FIELD& m : MARKET_FIELDS) ++uses[fold(market_column(m))];
  for (int k = 1; k <= count; ++k) {
    std::string& n = names[static_cast<std::size_t>(k - 1)];
    if (uses[fold(n)] > 1) n += " (field " + num(k) + ")";
  }
  for (const MARKET_FIELD& m : MARKET_FIELDS) names.emplace_back(market_column(m));
  return names;
}

std::vector<std::string> exchange_row(const FIELD_VALUES& values, const INPUT_REC& rec) {
  const int count = std::clamp(base::MASK_FIELD_COUNT, 0, MAX_FIELDS);
  std::vector<std::string> row;
  for (int k = 1; k <= count; ++k) {
    std::string v = values[static_cast<std::size_t>(k)];
    base::TRIM_TRAILING(v);
    row.push_back(cp437::to_utf8(v));
  }
  for (const MARKET_FIELD& m : MARKET_FIELDS) row.push_back(cp437::to_utf8(rec.*m.MEMBER));
  return row;
}

// ------------------------------------------------------------------ export

int export_listings(const std::string& prefix, std::ostream& out,
                    std::vector<std::string>& problems) {
  const std::string dat = prefix + scan::DATA_NAME;
  CHECK_RESULT data = CHECK_DATA_FILE(dat, DATA_REC_LEN);
  if (!data.OPENED || data.RECORD_COUNT == 0) {
    problems.insert(problems.end(), data.PROBLEMS.begin(), data.PROBLEMS.end());
    return -1;
  }
  files::File file;
  if (files::open_read(file, dat) != 0) {
    problems.push_back(dat + ": the file cannot be opened.");
    return -1;
  }
  // Rows go out as they are made, gathered into large writes: memory stays
  // the same whatever the number of listings.
  constexpr std::size_t FLUSH_AT = 1 << 18;
  std::string pending = csv::format_row(column_names());
  int rows = 0;
  scan::for_each_listing(file, data, false, [&](const scan::Listing& l) {
    if (!l.readable) {
      problems.push_back(scan::unpack_sentence(l) + " It is left out.");
      return;
    }
    pending += csv::format_row(exchange_row(l.values, l.rec));
    ++rows;
    if (pending.size() >= FLUSH_AT) {
      out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
      pending.clear();
    }
  });
  out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
  files::close(file);
  return rows;
}

// ------------------------------------------------------------------ import

namespace {

struct GoodRow {
  int line = 0;
  FIELD_VALUES values;
  INPUT_REC rec;
};

// Why a value holds a character the listing form cannot take (the rule of
// base::value_char), or "" when it holds none.
std::string untypeable(const std::string& s) {
  for (char ch : s) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (base::value_char(c)) continue;
    return c == 255 ? "a no-break space" : "a control character";
  }
  return "";
}

// Checks one row; the reasons go to `why`.
void check_row(const csv::Row& row, const std::vector<int>& column_of,
               const std::vector<std::string>& names, GoodRow& good,
               std::vector<std::string>& why) {
  const int count = std::clamp(base::MASK_FIELD_COUNT, 0, MAX_FIELDS);
  good.line = row.line;
  good.values = FIELD_VALUES{};
  good.rec = INPUT_REC{};
  bool code_refused = false;  // the listing code already has its reason
  for (std::size_t c = 0; c < column_of.size(); ++c) {
    const int col = column_of[c];  // 1..count mask fields, count+1.. market
    const std::string& label = names[static_cast<std::size_t>(col - 1)];
    std::string v;
    if (!cp437::from_utf8(row.fields[c], v)) {
      why.push_back(label + " holds a character outside the PC character set");
      code_refused |= col == 1;
      continue;
    }
    base::TRIM_TRAILING(v);
    if (std::string what = untypeable(v); !what.empty()) {
      why.push_back(label + " holds " + what + ", which the forms do not accept");
      code_refused |= col == 1;
      continue;
    }
    if (col <= count) {
      if (col == 1) base::REMOVE_BLANKS(v);
      if (col == 3) {
        bool ok = false;
        std::string clean;
        VALID_AMOUNT(v, ok, clean, true);
        if (!ok) {
          why.push_back("the price " + quoted(v) + " is not an amount");
          continue;
        }
        v = clean;
      }
      const int len = std::max(base::MASK_FIELDS[static_cast<std::size_t>(col)].LEN, 0);
      if (static_cast<int>(v.size()) > len) {
        why.push_back(label + " is " + num(static_cast<int>(v.size())) +
                      " characters long; its field holds " + num(len));
        code_refused |= col == 1;
        continue;
      }
      good.values[static_cast<std::size_t>(col)] = v;
    } else {
      const MARKET_FIELD& m = MARKET_FIELDS[col - count - 1];
      if (m.check() == MARKET_CHECK::AMOUNT) {
        bool ok = false;
        std::string clean;
        VALID_AMOUNT(v, ok, clean, true);
        if (!ok) {
          why.push_back(label + " " + quoted(v) + " is not a number");
          continue;
        }
        v = clean;
      } else if (m.check() == MARKET_CHECK::DATE) {
        bool ok = false;
        VALID_DATE(v, ok);
        if (!ok) {
          why.push_back(label + " " + quoted(v) + " is not a date (mm/dd/yy)");
          continue;
        }
      }
      if (static_cast<int>(v.size()) > m.capacity()) {
        why.push_back(label + " is " + num(static_cast<int>(v.size())) +
                      " characters long; it holds " + num(m.capacity()));
        continue;
      }
      good.rec.*m.MEMBER = v;
    }
  }
  if (good.values[1].empty() && !code_refused) why.push_back("the listing code is empty");
  NORMALISE_MARKET(good.rec);
  PAD_FIELDS(good.values);
}

void refuse(IMPORT_RESULT& out, const std::string& why) {
  out.REFUSED = true;
  out.MESSAGES.push_back(why);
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

// Opens the set for the import: all three files, sound, or none (then it is
// made when a listing is stored). present receives the number of files found
// (0 or 3), room the records REAL.DAT can still take. False when the set is
// refused. Opening recovers an interrupted change first.
bool open_for_import(const std::string& prefix, int& present, int& room, IMPORT_RESULT& out) {
  const std::string dat = prefix + scan::DATA_NAME, in1 = prefix + scan::CODE_NAME,
                    in2 = prefix + scan::SECOND_NAME;
  present = files::exists(dat) + files::exists(in1) + files::exists(in2);
  if (present != 0 && present != 3) {
    refuse(out,
           "Only some of REAL.DAT, REAL.IN1 and REAL.IN2 exist; run \"keystead-files rebuild\" "
           "first.");
    return false;
  }
  room = MAX_RECORDS - 1;
  if (present == 0) return true;
  OPEN_REPORT opened;
  bool damaged = false;
  try {
    OPEN_DATA_FILES(prefix, opened);
  } catch (const platform::ProgramEnd&) {
    // A header or free list that breaks the layout: the checker below names it.
    CLOSE_DATA_FILES();
    IO_ABORTED = false;
    damaged = true;
  }
  out.REPLAYED = opened.REPLAYED;
  if (damaged) {
    SET_CHECK sound;
    check_listing_set(prefix, true, sound);
    for (const std::string& p : sound.PROBLEMS) out.MESSAGES.push_back(p);
    refuse(out,
           "The listing files are not sound; nothing was imported. \"keystead-files check\" "
           "lists the damage and \"keystead-files rebuild\" mends the indexes.");
    return false;
  }
  switch (opened.OUTCOME) {
    case OPEN_OUTCOME::OPENED:
      break;
    case OPEN_OUTCOME::GAVE_UP:
      out.BUSY = true;
      refuse(out, "The listing files are in use at another desk; nothing was imported.");
      return false;
    case OPEN_OUTCOME::NEEDS_RECOVERY:
      refuse(out, "The listing files need recovery, and they cannot be written here.");
      return false;
    default:
      CLOSE_DATA_FILES();
      refuse(out, "The listing files cannot be opened for writing.");
      return false;
  }
  SET_CHECK sound;
  {
    SET_READ hold;
    check_listing_set(prefix, true, sound);
    room = MAX_RECORDS - FILE_LEN(LISTING_FILE) + LISTING_FILE.FREE_COUNT;
  }
  if (!sound.READABLE || !sound.PROBLEMS.empty()) {
    CLOSE_DATA_FILES();
    for (const std::string& p : sound.PROBLEMS) out.MESSAGES.push_back(p);
    refuse(out,
           "The listing files are not sound; nothing was imported. \"keystead-files check\" "
           "lists the damage and \"keystead-files rebuild\" mends the indexes.");
    return false;
  }
  return true;
}

// Checks every data row before any is stored: the good ones go to `good`,
// the bad ones to the messages by their line. on_file: the set is open and
// its codes count.
void check_rows(const std::vector<csv::Row>& rows, const std::vector<int>& column_of,
                const std::vector<std::string>& names, bool on_file, std::vector<GoodRow>& good,
                IMPORT_RESULT& out) {
  const csv::Row& header = rows.front();
  std::map<std::string, int> code_line;  // code keys of the good rows so far
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const csv::Row& row = rows[i];
    ++out.ROWS;
    std::vector<std::string> why;
    GoodRow g;
    if (row.fields.size() != header.fields.size()) {
      why.push_back("the row has " + num(static_cast<int>(row.fields.size())) +
                    " values; the header names " + num(static_cast<int>(header.fields.size())) +
                    " columns");
    } else {
      check_row(row, column_of, names, g, why);
      if (why.empty()) {
        std::string key1, key2;
        LISTING_KEYS(g.values, key1, key2);
        std::string code = g.values[1];
        base::TRIM_TRAILING(code);
        if (on_file && CODE_ON_FILE(key1))
          why.push_back("the listing code " + quoted(code) + " is already on file");
        else if (auto it = code_line.find(key1); it != code_line.end())
          why.push_back("the listing code " + quoted(code) + " is the same as on line " +
                        num(it->second));
        else
          code_line.emplace(key1, row.line);
      }
    }
    if (!why.empty()) {
      std::string m = "line " + num(row.line) + ": ";
      for (std::size_t w = 0; w < why.size(); ++w) m += (w ? "; " : "") + why[w];
      out.MESSAGES.push_back(m + ".");
      ++out.BAD;
      continue;
    }
    good.push_back(std::move(g));
  }
}

// Stores the good rows through the data file set's own addition, in order,
// BATCH_ROWS to a transaction, with a progress line every PROGRESS_EVERY
// listings when there are as many. A batch that cannot be committed (a full
// disk, a write error, another desk holding the files too long) is not
// stored at all, and the import stops there: STORED counts the rows of the
// batches committed before it.
void store_rows(std::vector<GoodRow>& good, const IMPORT_OPTIONS& options, IMPORT_RESULT& out) {
  const int total = static_cast<int>(good.size());
  const bool show =
      options.PROGRESS != nullptr && options.PROGRESS_EVERY > 0 && total >= options.PROGRESS_EVERY;
  const int batch_rows = std::max(1, options.BATCH_ROWS);
  for (int first = 0; first < total; first += batch_rows) {
    const int last = std::min(total, first + batch_rows);
    ACCESS a = BEGIN_CHANGE();
    if (a != ACCESS::HELD) {
      out.BUSY = a == ACCESS::GAVE_UP;
      out.FAULT = a == ACCESS::GAVE_UP ? files::Fault::IN_USE : files::Fault::IO_ERROR;
      break;
    }
    int stored = 0;
    std::vector<std::string> refused;
    bool full = false;
    for (int i = first; i < last; ++i) {
      GoodRow& g = good[static_cast<std::size_t>(i)];
      std::int16_t R = 0;
      LISTING_OUTCOME done =
          full ? LISTING_OUTCOME::FILE_FULL : STORE_NEW_LISTING(g.values, g.rec, R);
      if (done == LISTING_OUTCOME::DONE) {
        ++stored;
        continue;
      }
      full = done == LISTING_OUTCOME::FILE_FULL;
      std::string code = g.values[1];
      base::TRIM_TRAILING(code);
      refused.push_back("line " + num(g.line) + ": " +
                        (full ? std::string("REAL.DAT is full; the listing was not stored.")
                         : done == LISTING_OUTCOME::CODE_ON_FILE
                             ? "the listing code " + quoted(code) + " is already on file."
                             : std::string("the listing could not be stored.")));
    }
    files::Fault why = COMMIT_CHANGE();
    if (why != files::Fault::NONE) {
      out.FAULT = why;
      break;
    }
    out.STORED += stored;
    out.BAD += static_cast<int>(refused.size());
    out.MESSAGES.insert(out.MESSAGES.end(), refused.begin(), refused.end());
    if (!show) continue;
    // A progress line for every PROGRESS_EVERY listings the batch committed,
    // and one at the end.
    for (int n = (out.STORED - stored) / options.PROGRESS_EVERY + 1;
         n * options.PROGRESS_EVERY <= out.STORED; ++n)
      if (n * options.PROGRESS_EVERY < total || last < total)
        *options.PROGRESS << "Stored " << n * options.PROGRESS_EVERY << " of " << total
                          << " listings" << std::endl;
    if (last == total)
      *options.PROGRESS << "Stored " << out.STORED << " of " << total << " listings" << std::endl;
  }
}

}  // namespace

void import_listings(const std::string& prefix, std::string_view csv_text,
                     const IMPORT_OPTIONS& options, IMPORT_RESULT& out) {
  out = IMPORT_RESULT{};
  const int count = std::clamp(base::MASK_FIELD_COUNT, 0, MAX_FIELDS);
  if (count < 1) return refuse(out, "The mask has no fields; listings cannot be added with it.");
  if (mask_packed_length() > PACKED_SIZE)
    return refuse(
        out, "The mask's fields do not fit the listing record; listings cannot be added with it.");

  std::vector<csv::Row> rows;
  std::string error;
  if (!csv::parse(csv_text, rows, error)) return refuse(out, error);
  if (rows.empty()) return refuse(out, "The file holds no header row.");
  const std::vector<std::string> names = column_names();
  std::vector<int> column_of;
  if (!read_header(rows.front(), names, column_of, error)) return refuse(out, error);

  int present = 0, room = 0;
  if (!open_for_import(prefix, present, room, out)) return;
  std::vector<GoodRow> good;
  if (present == 3) {
    SET_READ hold;
    check_rows(rows, column_of, names, true, good, out);
  } else {
    check_rows(rows, column_of, names, false, good, out);
  }
  if (options.ALL_OR_NOTHING && static_cast<int>(good.size()) > room) {
    ++out.BAD;
    out.MESSAGES.push_back("REAL.DAT has room for " + num(room) + " more listings, not " +
                           num(static_cast<int>(good.size())) + ".");
  }
  if ((options.ALL_OR_NOTHING && out.BAD > 0) || good.empty()) {
    CLOSE_DATA_FILES();
    return;
  }
  if (present == 0) {
    CREATE_REPORT made;
    CREATE_DATA_FILES(prefix, false, made);
    if (made.OUTCOME != CREATE_OUTCOME::CREATED) {
      CLOSE_DATA_FILES();
      return refuse(out, "The listing files cannot be created.");
    }
    out.CREATED_SET = true;
  }
  store_rows(good, options, out);
  CLOSE_DATA_FILES();
}

}  // namespace storage
