// The exchange format of the listing data tools (see set_exchange.h).
#include "storage/set_exchange.h"

#include <algorithm>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <unordered_map>

#include "base/configuration.h"
#include "base/console.h"
#include "base/listing_limits.h"
#include "base/screen_mask.h"
#include "base/strings.h"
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
  std::vector<std::string> row;
  exchange_row(values, rec, row);
  return row;
}

void exchange_row(const FIELD_VALUES& values, const INPUT_REC& rec, std::vector<std::string>& row) {
  const int count = std::clamp(base::MASK_FIELD_COUNT, 0, MAX_FIELDS);
  row.resize(static_cast<std::size_t>(count) + std::size(MARKET_FIELDS));
  std::size_t c = 0;
  for (int k = 1; k <= count; ++k) {
    std::string_view v = values[static_cast<std::size_t>(k)];
    v = v.substr(0, v.find_last_not_of(' ') + 1);  // the padding blanks trimmed
    row[c].clear();
    cp437::append_utf8(row[c++], v);
  }
  for (const MARKET_FIELD& m : MARKET_FIELDS) {
    row[c].clear();
    cp437::append_utf8(row[c++], rec.*m.MEMBER);
  }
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
  std::vector<std::string> row;  // reused, so its strings keep their room
  int rows = 0;
  scan::for_each_listing(file, data, false, [&](const scan::Listing& l) {
    if (!l.readable) {
      problems.push_back(scan::unpack_sentence(l) + " It is left out.");
      return;
    }
    exchange_row(l.values, l.rec, row);
    csv::append_row(pending, row);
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
  // Nearly every value holds only characters the forms take: one pass
  // without a branch per byte finds that.
  unsigned char refused = 0;
  for (char ch : s) refused |= base::value_char(static_cast<std::uint8_t>(ch)) ? 0 : 1;
  if (refused == 0) return "";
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
  for (std::string& value : good.values) value.clear();  // kept, so their room is reused
  good.rec = INPUT_REC{};
  bool code_refused = false;  // the listing code already has its reason
  std::string scratch;        // a value whose checks rewrite it
  for (std::size_t c = 0; c < column_of.size(); ++c) {
    const int col = column_of[c];  // 1..count mask fields, count+1.. market
    const std::string& label = names[static_cast<std::size_t>(col - 1)];
    // The value is converted where it is to go, unless a check rewrites it
    // (the price and the market amounts); a refused value is cleared again.
    const MARKET_FIELD* market = col > count ? &MARKET_FIELDS[col - count - 1] : nullptr;
    const bool rewritten = col == 3 || (market && market->check() == MARKET_CHECK::AMOUNT);
    std::string& v = rewritten ? scratch
                     : market  ? good.rec.*market->MEMBER
                               : good.values[static_cast<std::size_t>(col)];
    auto refused = [&] {
      if (!rewritten) v.clear();
    };
    if (!cp437::from_utf8(row.fields[c], v)) {
      refused();
      why.push_back(label + " holds a character outside the PC character set");
      code_refused |= col == 1;
      continue;
    }
    base::TRIM_TRAILING(v);
    if (std::string what = untypeable(v); !what.empty()) {
      why.push_back(label + " holds " + what + ", which the forms do not accept");
      code_refused |= col == 1;
      refused();
      continue;
    }
    if (!market) {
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
        refused();
        continue;
      }
      if (rewritten) good.values[static_cast<std::size_t>(col)] = v;
    } else {
      const MARKET_FIELD& m = *market;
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
          refused();
          continue;
        }
      }
      if (static_cast<int>(v.size()) > m.capacity()) {
        why.push_back(label + " is " + num(static_cast<int>(v.size())) +
                      " characters long; it holds " + num(m.capacity()));
        refused();
        continue;
      }
      if (rewritten) good.rec.*m.MEMBER = v;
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
  if (opened.OUTCOME == OPEN_OUTCOME::FAILED && SET_STOPPED()) {
    // The recovery could not write the files to the disk.
    CLOSE_DATA_FILES();
    out.STOPPED = true;
    out.FAULT = SET_STOP_REASON();
    refuse(out, std::string(STOPPED_MESSAGE) + ".");
    return false;
  }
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

// Why a change could not begin (a recovery of another desk's change that
// could not write, say).
files::Fault failed_write() {
  const files::Fault why = files::last_fault();
  return why == files::Fault::NONE ? files::Fault::IO_ERROR : why;
}

// The rows of an import as they stream in: each data row checked, the good
// ones stored in batches of BATCH_ROWS to a transaction (with ALL_OR_NOTHING
// one transaction for the whole file), so that neither the file nor its
// listings are ever held whole in memory.
class RowStore {
 public:
  RowStore(const std::string& prefix, bool set_exists, int room, const IMPORT_OPTIONS& options,
           IMPORT_RESULT& out)
      : prefix_(prefix),
        set_open_(set_exists),
        room_(room),
        options_(options),
        out_(out),
        batch_rows_(options.ALL_OR_NOTHING ? std::numeric_limits<int>::max()
                                           : std::max(1, options.BATCH_ROWS)) {}

  // Checks one data row against the header and the rows before it and, when
  // it is good, stores it. False when storing has to stop (a write failed,
  // another desk held the files too long): STORED counts what was committed.
  bool take(const csv::Row& row, const csv::Row& header, const std::vector<int>& column_of,
            const std::vector<std::string>& names) {
    ++out_.ROWS;
    why_.clear();
    if (row.fields.size() != header.fields.size()) {
      why_.push_back("the row has " + num(static_cast<int>(row.fields.size())) +
                     " values; the header names " + num(static_cast<int>(header.fields.size())) +
                     " columns");
    } else {
      check_row(row, column_of, names, good_, why_);
      if (why_.empty()) {
        std::string key1, key2;
        LISTING_KEYS(good_.values, key1, key2);
        if (auto it = code_line_.find(key1); it != code_line_.end())
          why_.push_back("the listing code " + quoted(code_of(good_)) + " is the same as on line " +
                         num(it->second));
        else
          return store(std::move(key1));
      }
    }
    std::string m = "line " + num(row.line) + ": ";
    for (std::size_t w = 0; w < why_.size(); ++w) m += (w ? "; " : "") + why_[w];
    out_.MESSAGES.push_back(m + ".");
    ++out_.BAD;
    return true;
  }

  // After the last row: the open batch committed, or with ALL_OR_NOTHING and
  // a bad row (or more listings than REAL.DAT has room for) rolled back.
  bool finish() {
    if (options_.ALL_OR_NOTHING && good_rows_ > room_) {
      ++out_.BAD;
      out_.MESSAGES.push_back("REAL.DAT has room for " + num(room_) + " more listings, not " +
                              num(good_rows_) + ".");
    }
    if (options_.ALL_OR_NOTHING && out_.BAD > 0) {
      abandon();
      return true;
    }
    if (!commit()) return false;
    if (show_progress())
      *options_.PROGRESS << "Stored " << out_.STORED << " of " << good_rows_ << " listings"
                         << std::endl;
    return true;
  }

  // The open batch rolled back: the file broke off inside it.
  void abandon() {
    if (in_batch_) ROLLBACK_CHANGE();
    in_batch_ = false;
    pending_ = 0;
    pending_messages_.clear();
  }

  // True when the set was made by this import and holds nothing it stored.
  bool made_empty() const { return out_.CREATED_SET && out_.STORED == 0; }

 private:
  static std::string code_of(const GoodRow& g) {
    std::string code = g.values[1];
    base::TRIM_TRAILING(code);
    return code;
  }

  bool show_progress() const {
    return options_.PROGRESS != nullptr && options_.PROGRESS_EVERY > 0 &&
           good_rows_ >= options_.PROGRESS_EVERY;
  }

  // The set is made when the first good row comes: a file without one leaves
  // a folder without listing files as it was.
  bool ensure_set() {
    if (set_open_) return true;
    CREATE_REPORT made;
    CREATE_DATA_FILES(prefix_, false, made);
    if (made.OUTCOME != CREATE_OUTCOME::CREATED) {
      CLOSE_DATA_FILES();
      refuse(out_, "The listing files cannot be created.");
      return false;
    }
    set_open_ = true;
    out_.CREATED_SET = true;
    return true;
  }

  // The code check is the addition's own: STORE_NEW_LISTING finds a code on
  // file in the descent that adds it.
  bool store(std::string key1) {
    if (out_.REFUSED) return false;
    ++good_rows_;
    code_line_.emplace(std::move(key1), good_.line);
    if (!ensure_set()) return false;
    if (!in_batch_) {
      ACCESS a = BEGIN_CHANGE();
      if (a != ACCESS::HELD) {
        out_.BUSY = a == ACCESS::GAVE_UP;
        out_.STOPPED = a == ACCESS::STOPPED;
        out_.FAULT = a == ACCESS::GAVE_UP   ? files::Fault::IN_USE
                     : a == ACCESS::STOPPED ? SET_STOP_REASON()
                                            : failed_write();
        return false;
      }
      in_batch_ = true;
    }
    std::int16_t R = 0;
    LISTING_OUTCOME done =
        full_ ? LISTING_OUTCOME::FILE_FULL : STORE_NEW_LISTING(good_.values, good_.rec, R);
    if (done == LISTING_OUTCOME::DONE) {
      ++pending_;
    } else {
      full_ = done == LISTING_OUTCOME::FILE_FULL;
      // A code on file makes the row bad, as any other check would; the
      // other refusals are the set's, said when the batch is committed.
      const std::string line = "line " + num(good_.line) + ": ";
      if (done == LISTING_OUTCOME::CODE_ON_FILE) {
        --good_rows_;
        ++out_.BAD;
        out_.MESSAGES.push_back(line + "the listing code " + quoted(code_of(good_)) +
                                " is already on file.");
      } else {
        pending_messages_.push_back(line + (full_ ? "REAL.DAT is full; the listing was not stored."
                                                  : "the listing could not be stored."));
      }
    }
    if (pending_ + static_cast<int>(pending_messages_.size()) >= batch_rows_) return commit();
    return true;
  }

  bool commit() {
    if (!in_batch_) return true;
    in_batch_ = false;
    files::Fault why = COMMIT_CHANGE();
    if (why != files::Fault::NONE) {
      out_.STOPPED = SET_STOPPED();
      out_.FAULT = out_.STOPPED ? SET_STOP_REASON() : why;
      return false;
    }
    const int before = out_.STORED;
    out_.STORED += pending_;
    out_.BAD += static_cast<int>(pending_messages_.size());
    out_.MESSAGES.insert(out_.MESSAGES.end(), pending_messages_.begin(), pending_messages_.end());
    pending_ = 0;
    pending_messages_.clear();
    // A progress line for every PROGRESS_EVERY listings committed.
    if (options_.PROGRESS != nullptr && options_.PROGRESS_EVERY > 0)
      for (int n = before / options_.PROGRESS_EVERY + 1; n * options_.PROGRESS_EVERY <= out_.STORED;
           ++n)
        *options_.PROGRESS << "Stored " << n * options_.PROGRESS_EVERY << " listings" << std::endl;
    // Committed and kept by the log, but the files could not be written
    // after it: the import goes no further.
    if (SET_STOPPED()) {
      out_.STOPPED = true;
      out_.FAULT = SET_STOP_REASON();
      return false;
    }
    return true;
  }

  const std::string& prefix_;
  bool set_open_;
  int room_;
  const IMPORT_OPTIONS& options_;
  IMPORT_RESULT& out_;
  const int batch_rows_;
  GoodRow good_;
  std::vector<std::string> why_;
  std::unordered_map<std::string, int> code_line_;  // code keys of the good rows so far
  int good_rows_ = 0;  // rows that passed every check (stored, or refused by the set)
  bool in_batch_ = false, full_ = false;
  int pending_ = 0;                            // stored in the open batch
  std::vector<std::string> pending_messages_;  // refused by the set in the open batch
};

}  // namespace

void import_listings(const std::string& prefix, const csv::Reader::Source& source,
                     const IMPORT_OPTIONS& options, IMPORT_RESULT& out) {
  out = IMPORT_RESULT{};
  const int count = std::clamp(base::MASK_FIELD_COUNT, 0, MAX_FIELDS);
  if (count < 1) return refuse(out, "The mask has no fields; listings cannot be added with it.");
  if (mask_packed_length() > PACKED_SIZE)
    return refuse(
        out, "The mask's fields do not fit the listing record; listings cannot be added with it.");

  csv::Reader reader(source);
  csv::Row header;
  if (!reader.next(header))
    return refuse(out, reader.error().empty() ? "The file holds no header row." : reader.error());
  const std::vector<std::string> names = column_names();
  std::vector<int> column_of;
  std::string error;
  if (!read_header(header, names, column_of, error)) return refuse(out, error);

  int present = 0, room = 0;
  if (!open_for_import(prefix, present, room, out)) return;
  RowStore store(prefix, present == 3, room, options, out);
  bool going = true;
  csv::Row row;
  while (going && reader.next(row)) going = store.take(row, header, column_of, names);
  if (going && !reader.error().empty()) {
    // The file breaks off. Its open batch is not stored; before any batch
    // was committed the whole file is refused, as a file that cannot be
    // read; after, the batches committed stay, as after a failed write.
    store.abandon();
    if (out.STORED == 0) {
      const bool created = out.CREATED_SET;
      out = IMPORT_RESULT{};
      out.CREATED_SET = created;
      refuse(out, reader.error());
    } else {
      out.MESSAGES.push_back(reader.error() + "; the rest of the file was not read.");
      out.CUT_SHORT = true;
    }
    going = false;
  }
  if (going) {
    out.READ_WHOLE = true;
    store.finish();
  }
  const bool remove_set = store.made_empty();
  CLOSE_DATA_FILES();
  // The checkpoint of the close may have stopped the set: what was stored
  // is kept by the log, for the next opener to write in place.
  if (SET_STOPPED()) {
    out.STOPPED = true;
    if (out.FAULT == files::Fault::NONE) out.FAULT = SET_STOP_REASON();
  }
  if (remove_set) {
    // Nothing stored in the files this import made: the folder is left as it
    // was found.
    for (const char* name : {scan::DATA_NAME, scan::CODE_NAME, scan::SECOND_NAME})
      files::remove(prefix + name);
    out.CREATED_SET = false;
  }
}

void import_listings(const std::string& prefix, std::string_view csv_text,
                     const IMPORT_OPTIONS& options, IMPORT_RESULT& out) {
  std::size_t at = 0;
  import_listings(
      prefix,
      [&](char* buf, std::size_t n) {
        const std::size_t got = std::min(n, csv_text.size() - at);
        std::copy_n(csv_text.data() + at, got, buf);
        at += got;
        return got;
      },
      options, out);
}

}  // namespace storage
