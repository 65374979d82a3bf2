// The listing data tools (see set_tools.h).
#include "storage/set_tools.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include "base/byte_coding.h"
#include "base/configuration.h"
#include "base/console.h"
#include "base/screen_mask.h"
#include "base/text_windows.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "storage/csv.h"
#include "storage/data_file_set.h"
#include "storage/file_check.h"
#include "storage/index_tree.h"
#include "storage/value_parsing.h"

namespace storage {

// Checks, rebuilds, exports and imports a closed listing set. The first three turn REAL.DAT into
// Listing values through read_listings, which relies on the free list found by CHECK_DATA_FILE;
// import turns CSV rows into GoodRow values and stores them only after the last row is checked.
// The mask tables in base are shared state: column names, row layout and padding depend on them,
// so a mask must be installed before an export, rebuild or import. This table sets the order of
// the market columns behind the mask fields, and column_names, listing_row and check_row must all
// keep to it.
const MARKET_COLUMN MARKET_COLUMNS[MARKET_COLUMN_COUNT] = {
    {"Sale status", &INPUT_REC::SALE_STATUS, TEXT_CAPACITY, MARKET_CHECK::NONE},
    {"Property Type", &INPUT_REC::PROPERTY_TYPE, TEXT_CAPACITY, MARKET_CHECK::NONE},
    {"Agent one", &INPUT_REC::AGENT_ONE, TEXT_CAPACITY, MARKET_CHECK::NONE},
    {"Agent one commission%", &INPUT_REC::AGENT_ONE_PCT, PCT_CAPACITY, MARKET_CHECK::AMOUNT},
    {"Agent two", &INPUT_REC::AGENT_TWO, TEXT_CAPACITY, MARKET_CHECK::NONE},
    {"Agent two commission%", &INPUT_REC::AGENT_TWO_PCT, PCT_CAPACITY, MARKET_CHECK::AMOUNT},
    {"Office", &INPUT_REC::OFFICE, TEXT_CAPACITY, MARKET_CHECK::NONE},
    {"Area", &INPUT_REC::AREA, TEXT_CAPACITY, MARKET_CHECK::NONE},
    {"Origin", &INPUT_REC::ORIGIN, TEXT_CAPACITY, MARKET_CHECK::NONE},
    {"Buyer", &INPUT_REC::BUYER, TEXT_CAPACITY, MARKET_CHECK::NONE},
    {"Total commission %", &INPUT_REC::TOTAL_COMM_PCT, PCT_CAPACITY, MARKET_CHECK::AMOUNT},
    {"Referral fee %", &INPUT_REC::REFERRAL_PCT, PCT_CAPACITY, MARKET_CHECK::AMOUNT},
    {"Listing date", &INPUT_REC::LISTING_DATE, DATE_CAPACITY, MARKET_CHECK::DATE},
    {"Expiration date", &INPUT_REC::EXPIRATION_DATE, DATE_CAPACITY, MARKET_CHECK::DATE},
    {"Closing date", &INPUT_REC::CLOSING_DATE, DATE_CAPACITY, MARKET_CHECK::DATE},
    {"Selling price", &INPUT_REC::SELLING_PRICE, AMOUNT_CAPACITY, MARKET_CHECK::AMOUNT},
    {"Franchise fee", &INPUT_REC::FRANCHISE_FEE, AMOUNT_CAPACITY, MARKET_CHECK::AMOUNT},
    {"Residuals", &INPUT_REC::RESIDUALS, AMOUNT_CAPACITY, MARKET_CHECK::AMOUNT},
};

namespace {

const char* const DATA_NAME = "REAL.DAT";
const char* const CODE_NAME = "REAL.IN1";
const char* const SECOND_NAME = "REAL.IN2";

std::string num(int n) { return std::to_string(n); }
std::string quoted(const std::string& s) { return "\"" + cp437::to_utf8(s) + "\""; }

// Box-drawing and shade characters of code page 437 frame the form's text.
bool frame_char(unsigned char c) { return c >= 176 && c <= 223; }

// Gives names one case before they are compared or used as map keys, so that "AREA" in a header
// finds the column "Area".
std::string fold(std::string_view s) { return base::UPPER_CASE(s); }

// REAL.DAT read record by record without ever writing it.
struct ReadOnlyData {
  files::File file;
  bool open(const std::string& name) { return files::open_read(file, name) == 0; }
  // Closes on every way out of the scope, but only when a file was opened. A copy would close the
  // same descriptor again, so keep one object per file.
  ~ReadOnlyData() {
    if (file.fd >= 0) files::close(file);
  }
  bool read(int R, RecordBytes& bytes) {
    std::size_t got = 0;
    // R is widened before the multiplication, so the byte offset is worked out in 64 bits.
    return files::read_at(file, static_cast<std::int64_t>(R) * DATA_REC_LEN, bytes.data(),
                          bytes.size(), got) == 0;
  }
};

// One record of REAL.DAT as the tools see it.
struct Listing {
  std::int16_t R = 0;
  // While this is false, key1 and key2 stay empty and values must not be relied on; rec is decoded
  // either way.
  bool readable = false;  // the packed values unpack
  INPUT_REC rec;
  FIELD_VALUES values;
  std::string key1, key2;
};

// Reads every record of REAL.DAT in use (not on the free list, first word 0),
// in record order. data: the checker's findings on REAL.DAT (its free list).
void read_listings(const std::string& name, const CHECK_RESULT& data, bool keys_from_mask,
                   std::vector<Listing>& out) {
  out.clear();
  ReadOnlyData file;
  if (!file.open(name)) return;
  // Flags indexed by record number, so the test in the loop needs no search of the list. The size
  // is at least 1 even for an empty file.
  std::vector<char> free_rec(static_cast<std::size_t>(std::max(data.RECORD_COUNT, 1)), 0);
  for (std::int16_t r : data.FREE_LIST) free_rec[static_cast<std::size_t>(r)] = 1;
  for (int R = 1; R < data.RECORD_COUNT; ++R) {
    if (free_rec[static_cast<std::size_t>(R)]) continue;
    RecordBytes bytes;
    // The free list alone does not decide: a record whose first word is not 0 is passed over even
    // when the list does not name it.
    if (!file.read(R, bytes) || base::coding::get_int16(bytes.data()) != 0) continue;
    Listing l;
    l.R = static_cast<std::int16_t>(R);
    decode_input_rec(bytes, l.rec);
    std::int16_t status = 0;
    l.readable = INPUNPACK(l.rec, l.values, status);
    if (l.readable) {
      // Padding is done on a copy, so values keeps what the record holds and only the keys follow
      // the installed mask.
      FIELD_VALUES keyed = l.values;
      if (keys_from_mask) PAD_FIELDS(keyed);
      LISTING_KEYS(keyed, l.key1, l.key2);
    }
    // An unreadable record is kept in the list too, so that each tool can report it or refuse to
    // go on.
    out.push_back(std::move(l));
  }
}

std::string unpack_sentence(const Listing& l) {
  return std::string(DATA_NAME) + ": record " + num(l.R) +
         " is in use but its packed values cannot be read; the program stops with \"" +
         UNPACK_ERROR + "\" when it reaches it.";
}

std::string code_of(const Listing& l) {
  // Value 1 may carry padding blanks up to its mask length; they are cut from a copy for the
  // message. Callers must pass a readable listing.
  std::string code = l.values[1];
  base::TRIM_TRAILING(code);
  return quoted(code);
}

// Rules 1 and 3 for one index: its entries against the listings in use.
void compare_index(const std::string& file, const CHECK_RESULT& index, bool first_key,
                   int record_count, const std::vector<Listing>& listings_in_use,
                   std::vector<std::string>& problems) {
  // The pointers lead into listings_in_use, which must stay unchanged while this map is in use.
  std::map<int, const Listing*> by_record;
  for (const Listing& l : listings_in_use) by_record[l.R] = &l;
  std::map<int, int> entries;
  for (const INDEX_ENTRY& e : index.ENTRY_LIST) {
    std::string where = file + ": the entry " + quoted(e.KEY) + " on page " + num(e.PAGE) +
                        " names record " + num(e.DATA_REF);
    // Record 0 is never a listing, and record_count is one past the last record: with 50 records,
    // references 1 to 49 pass.
    if (e.DATA_REF < 1 || e.DATA_REF >= record_count) {
      problems.push_back(where + ", outside " + DATA_NAME + " (" + num(record_count) +
                         " records).");
      continue;
    }
    auto it = by_record.find(e.DATA_REF);
    if (it == by_record.end()) {
      problems.push_back(where + ", which is not a listing in use.");
      continue;
    }
    // Counted before the key is compared, so an entry under a wrong key is reported once as
    // misfiled and not a second time as missing. Entries of unreadable listings count as well,
    // though there is no key to compare them with.
    ++entries[e.DATA_REF];
    const Listing& l = *it->second;
    if (!l.readable) continue;
    const std::string& want = first_key ? l.key1 : l.key2;
    if (e.KEY != want)
      problems.push_back(file + ": record " + num(l.R) + " is filed under " + quoted(e.KEY) +
                         " on page " + num(e.PAGE) + ", but its key is " + quoted(want) + ".");
  }
  for (const Listing& l : listings_in_use) {
    // The second pass finds what the entries cannot show. A record named by no entry gives 0 and
    // one named twice gives 2; both are reported, and 1 is the only good count.
    int n = entries.count(l.R) ? entries[l.R] : 0;
    if (n == 1) continue;
    std::string who =
        "record " + num(l.R) + (l.readable ? " (listing code " + code_of(l) + ")" : "");
    if (n == 0)
      problems.push_back(file + ": " + who + " has no entry; every listing has exactly one.");
    else
      problems.push_back(file + ": " + who + " has " + num(n) +
                         " entries; every listing has exactly one.");
  }
}

std::string cell_name(int k) { return "Field " + num(k); }

// A listing as a row of the exchange format: the mask values without their
// padding blanks, then the market data, as UTF-8.
std::vector<std::string> listing_row(const Listing& l) {
  // The count comes from the mask, so it is held to 0 through MAX_FIELDS before it indexes values.
  // The mask fields start at element 1.
  const int count = std::clamp(base::MASK_FIELD_COUNT, 0, MAX_FIELDS);
  std::vector<std::string> row;
  for (int k = 1; k <= count; ++k) {
    std::string v = l.values[static_cast<std::size_t>(k)];
    base::TRIM_TRAILING(v);
    row.push_back(cp437::to_utf8(v));
  }
  // The market cells follow in table order through the member pointers; column_names appends its
  // labels in the same order, which keeps cells and headings in step.
  for (const MARKET_COLUMN& m : MARKET_COLUMNS) row.push_back(cp437::to_utf8(l.rec.*m.FIELD));
  return row;
}

}  // namespace

// ------------------------------------------------------------------ the mask

bool install_mask(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size == 0) return false;
  // Parsed into tables of its own first; the shared tables are replaced only after the parse.
  base::MaskTables tables;
  base::parse_mask(data, size, tables);
  base::MASK_TEXT = tables.text;
  base::MASK_FIELDS = tables.fields;
  base::MASK_FIELD_COUNT = tables.count;
  return true;
}

bool install_set_mask(const std::string& prefix, std::string& used) {
  std::vector<std::string> names{prefix + "RCUSTOM.MSK", prefix + "REAL.MSK"};
  // With an empty prefix the first two names already mean the current folder, so they are not
  // tried twice.
  if (!prefix.empty()) names.insert(names.end(), {"RCUSTOM.MSK", "REAL.MSK"});
  names.push_back(INSTALLED_MASK);
  for (const std::string& name : names) {
    files::File f;
    // INSTALLED_MASK is a label for the user and not a path, so it is recognised here and REAL.MSK
    // is opened through open_installed instead.
    int st =
        name == INSTALLED_MASK ? files::open_installed(f, "REAL.MSK") : files::open_read(f, name);
    if (st != 0) continue;
    std::vector<std::uint8_t> bytes(base::MASK_REC_SIZE, 0);
    std::size_t got = 0;
    files::read_at(f, 0, bytes.data(), bytes.size(), got);
    files::close(f);
    // A file that opens but gives no bytes does not end the search; the next name is tried.
    if (got > 0 && install_mask(bytes.data(), got)) {
      used = name;
      return true;
    }
  }
  return false;
}

std::string mask_label(int k) {
  const base::MaskField& f = base::MASK_FIELDS[static_cast<std::size_t>(k)];
  const std::string& line = base::MASK_TEXT[static_cast<std::size_t>(f.Y)];
  int start = 1;  // column where the label may begin
  for (int j = 1; j < k; ++j) {
    const base::MaskField& g = base::MASK_FIELDS[static_cast<std::size_t>(j)];
    // The last earlier field on the same line decides. One with X 20 and LEN 8 moves start to 29;
    // a negative LEN counts as 0.
    if (g.Y == f.Y) start = g.X + std::max(g.LEN, 0) + 1;
  }
  // With f.X at 40, colon is 39 and the loop takes columns 29 to 38 for a start of 29. Columns
  // count from 1 and string positions from 0, hence the c - 1; a line that ends early just gives a
  // shorter label.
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
  const int count = std::clamp(base::MASK_FIELD_COUNT, 0, MAX_FIELDS);
  for (int k = 1; k <= count; ++k) {
    std::string label = mask_label(k);
    names.push_back(label.empty() ? cell_name(k) : label);
  }
  std::map<std::string, int> uses;
  // All names are counted before any is changed, so each bearer of a shared label is marked and
  // not only the later ones. If fields 4 and 7 are both "Rooms", they become "Rooms (field 4)" and
  // "Rooms (field 7)".
  for (const std::string& n : names) ++uses[fold(n)];
  // Market labels count too but are never altered: a mask field labelled "Area" gets the suffix,
  // and the market column stays "Area".
  for (const MARKET_COLUMN& m : MARKET_COLUMNS) ++uses[fold(m.LABEL)];
  for (int k = 1; k <= count; ++k) {
    std::string& n = names[static_cast<std::size_t>(k - 1)];
    if (uses[fold(n)] > 1) n += " (field " + num(k) + ")";
  }
  for (const MARKET_COLUMN& m : MARKET_COLUMNS) names.emplace_back(m.LABEL);
  return names;
}

// ------------------------------------------------------------------ check

void check_listing_set(const std::string& prefix, bool keys_from_mask, SET_CHECK& out) {
  out = SET_CHECK{};
  const std::string dat = prefix + DATA_NAME, in1 = prefix + CODE_NAME, in2 = prefix + SECOND_NAME;
  CHECK_RESULT data = CHECK_DATA_FILE(dat, DATA_REC_LEN);
  CHECK_RESULT code = CHECK_INDEX_FILE(in1, CODE_KEY_LENGTH, false);
  CHECK_RESULT second = CHECK_INDEX_FILE(in2, SECOND_KEY_LENGTH, true);
  for (const CHECK_RESULT* r : {&data, &code, &second}) {
    // One file that did not open is enough to stop before the comparisons, yet the problems of all
    // three are gathered first.
    if (!r->OPENED) out.READABLE = false;
    out.PROBLEMS.insert(out.PROBLEMS.end(), r->PROBLEMS.begin(), r->PROBLEMS.end());
  }
  if (!out.READABLE || data.RECORD_COUNT == 0) return;

  std::vector<Listing> in_use;
  read_listings(dat, data, keys_from_mask, in_use);
  out.LISTINGS = static_cast<int>(in_use.size());
  // Holds pointers into in_use, so that vector must not grow or be reordered from here on.
  std::map<std::string, const Listing*> first_with_code;
  for (const Listing& l : in_use) {
    if (!l.readable) {
      out.PROBLEMS.push_back(unpack_sentence(l));
      continue;
    }
    // emplace keeps the first record under a key. If records 3, 7 and 8 share one, the reports
    // name 3 and 7, then 3 and 8.
    auto [it, fresh] = first_with_code.emplace(l.key1, &l);
    if (!fresh)
      out.PROBLEMS.push_back(std::string(DATA_NAME) + ": records " + num(it->second->R) + " and " +
                             num(l.R) + " have the same listing code key " + quoted(l.key1) +
                             "; no two listings may share one.");
  }
  struct Index {
    const std::string& name;
    const CHECK_RESULT& result;
    bool first;
  };
  for (const Index& x : {Index{in1, code, true}, Index{in2, second, false}}) {
    // Entries read from a damaged tree could be incomplete, and comparing them would bury the real
    // damage under messages about missing entries.
    if (!x.result.PROBLEMS.empty()) {
      out.PROBLEMS.push_back(x.name + ": its entries are not compared with " + DATA_NAME +
                             " while the index itself is damaged; a rebuild makes it anew.");
      continue;
    }
    compare_index(x.name, x.result, x.first, data.RECORD_COUNT, in_use, out.PROBLEMS);
  }
}

// ------------------------------------------------------------------ rebuild

void rebuild_listing_indexes(const std::string& prefix, REBUILD_RESULT& out) {
  out = REBUILD_RESULT{};
  const std::string dat = prefix + DATA_NAME, in1 = prefix + CODE_NAME, in2 = prefix + SECOND_NAME;
  CHECK_RESULT data = CHECK_DATA_FILE(dat, DATA_REC_LEN);
  if (!data.OPENED) {
    out.REFUSALS.push_back(dat + " cannot be opened; nothing was rebuilt.");
    return;
  }
  // Stricter than the export, since new indexes would carry damage in REAL.DAT further. This
  // refusal and the one for unreadable records come before any file is renamed.
  if (!data.PROBLEMS.empty()) {
    out.REFUSALS = data.PROBLEMS;
    out.REFUSALS.push_back(dat + " itself is damaged; the indexes are rebuilt only from a sound " +
                           DATA_NAME + ". Nothing was changed.");
    return;
  }
  std::vector<Listing> in_use;
  // Padded with the mask, so that the keys looked up after the rebuild are formed as the listing
  // screens form them.
  read_listings(dat, data, true, in_use);
  for (const Listing& l : in_use)
    if (!l.readable) out.REFUSALS.push_back(unpack_sentence(l));
  if (!out.REFUSALS.empty()) {
    out.REFUSALS.push_back(
        std::string("The indexes cannot hold a listing whose values cannot be read. ") +
        "Nothing was changed.");
    return;
  }

  // Keep the old indexes beside the new ones.
  for (const std::string& name : {in1, in2}) {
    if (!files::exists(name)) continue;
    // An older copy is removed first to free the name for the rename.
    files::remove(name + ".old");
    if (files::rename(name, name + ".old") != 0) {
      out.REFUSALS.push_back(name + " cannot be renamed to " + name + ".old; nothing was rebuilt.");
      return;
    }
    out.KEPT.push_back(name + ".old");
  }

  base::DATA_DRIVE = prefix;
  INIT_INDEX();
  OPEN_FILE(LISTING_FILE, dat, DATA_REC_LEN);
  // Each step runs only while OK still holds from the one before, so the single test below covers
  // all three calls.
  if (OK) MAKE_INDEX(CODE_INDEX, in1, CODE_KEY_LENGTH, 0);
  if (OK) MAKE_INDEX(SECOND_INDEX, in2, SECOND_KEY_LENGTH, 1);
  if (!OK) {
    CLOSE_DATA_FILES();
    out.REFUSALS.push_back("The new index files cannot be created beside " + dat + ".");
    return;
  }
  int left_out = 0;
  out.INDEXED = REBUILD_INDEXES(left_out);
  // The listings the rebuild left out are those whose code key leads to
  // another record. They move to a file of their own in the exchange format,
  // so that the set keeps its rules and nothing is lost.
  std::vector<const Listing*> moved;
  for (const Listing& l : in_use) {
    std::string key = l.key1;
    std::int16_t R = 0;
    FIND_KEY(CODE_INDEX, R, key);
    // A listing is properly indexed only when its code key leads back to its own record. If
    // records 4 and 9 share a key, the lookup gives 4 for both, so 4 stays and 9 is moved.
    if (OK && R == l.R) continue;
    moved.push_back(&l);
    out.LEFT_OUT.push_back("Record " + num(l.R) + " (listing code " + code_of(l) +
                           ") has the same listing code key as record " + num(R) + ".");
  }
  if (!moved.empty()) {
    std::string text = csv::format_row(column_names());
    for (const Listing* l : moved) text += csv::format_row(listing_row(*l));
    std::string name;
    // The empty name forces the first pass, which gives LEFTOUT.CSV. If that exists, n becomes 2
    // and the next try is LEFTOUT-2.CSV, so an earlier file is not overwritten.
    for (int n = 1; name.empty() || files::exists(name); ++n)
      name = prefix + "LEFTOUT" + (n == 1 ? std::string() : "-" + num(n)) + ".CSV";
    // The order matters: records are deleted only once their rows are written out. When the write
    // fails they stay in REAL.DAT and LEFT_OUT_FILE stays empty, which tells the caller so.
    if (files::write_whole(name, text.data(), text.size()) == 0) {
      for (const Listing* l : moved) DELETE_REC(LISTING_FILE, l->R);
      COMMIT_DATA_FILES();
      out.LEFT_OUT_FILE = name;
    }
  }
  CLOSE_DATA_FILES();
  out.DONE = true;
}

// ------------------------------------------------------------------ export

int export_listings(const std::string& prefix, std::ostream& out,
                    std::vector<std::string>& problems) {
  const std::string dat = prefix + DATA_NAME;
  CHECK_RESULT data = CHECK_DATA_FILE(dat, DATA_REC_LEN);
  // Only a file that did not open or has no records ends the export here; layout problems in a
  // file with records do not.
  if (!data.OPENED || data.RECORD_COUNT == 0) {
    problems.insert(problems.end(), data.PROBLEMS.begin(), data.PROBLEMS.end());
    return -1;
  }
  std::vector<Listing> in_use;
  // No padding is asked for, as the rows use the stored values and not the keys.
  read_listings(dat, data, false, in_use);
  out << csv::format_row(column_names());
  int rows = 0;
  for (const Listing& l : in_use) {
    if (!l.readable) {
      // The row is dropped but the export goes on, and the returned count leaves it out.
      problems.push_back(unpack_sentence(l) + " It is left out.");
      continue;
    }
    out << csv::format_row(listing_row(l));
    ++rows;
  }
  return rows;
}

// ------------------------------------------------------------------ import

namespace {

struct GoodRow {
  int line = 0;
  FIELD_VALUES values;
  INPUT_REC rec;
};

// Why a value holds a character the listing form cannot take (it accepts the
// printable ASCII characters only), or "" when it holds none.
std::string untypeable(const std::string& s) {
  for (char ch : s) {
    // Where char is signed, a byte such as 130 (é in code page 437) would be negative and pass for
    // a control character; as unsigned it reaches the right test.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) return "a control character";
    if (c > 127) return "a character outside plain ASCII";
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
  // A refused code leaves values[1] empty. Without this flag the row would also be told that its
  // code is empty.
  bool code_refused = false;  // the listing code already has its reason
  for (std::size_t c = 0; c < column_of.size(); ++c) {
    const int col = column_of[c];  // 1..count mask fields, count+1.. market
    const std::string& label = names[static_cast<std::size_t>(col - 1)];
    std::string v;
    // Callers must have made sure that the row has as many fields as column_of, since c indexes
    // both.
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
        // The cleaned amount replaces the typed one before the length test, so the length that
        // counts is that of the text to be stored.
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
      // Market columns are numbered on from the mask fields: with 20 mask fields, column 21 is
      // element 0, the sale status, and column 38 is element 17.
      const MARKET_COLUMN& m = MARKET_COLUMNS[col - count - 1];
      if (m.CHECK == MARKET_CHECK::AMOUNT) {
        bool ok = false;
        std::string clean;
        VALID_AMOUNT(v, ok, clean, true);
        if (!ok) {
          why.push_back(label + " " + quoted(v) + " is not a number");
          continue;
        }
        v = clean;
      } else if (m.CHECK == MARKET_CHECK::DATE) {
        bool ok = false;
        VALID_DATE(v, ok);
        if (!ok) {
          why.push_back(label + " " + quoted(v) + " is not a date (mm/dd/yy)");
          continue;
        }
      }
      if (static_cast<int>(v.size()) > m.CAPACITY) {
        why.push_back(label + " is " + num(static_cast<int>(v.size())) +
                      " characters long; it holds " + num(m.CAPACITY));
        continue;
      }
      good.rec.*m.FIELD = v;
    }
  }
  // Tested before PAD_FIELDS, which would fill an empty code with blanks and hide that it is
  // empty. Columns the header does not name stay empty in the same way.
  if (good.values[1].empty() && !code_refused) why.push_back("the listing code is empty");
  NORMALISE_MARKET(good.rec);
  PAD_FIELDS(good.values);
}

}  // namespace

void import_listings(const std::string& prefix, std::string_view csv_text,
                     const IMPORT_OPTIONS& options, IMPORT_RESULT& out) {
  out = IMPORT_RESULT{};
  // Returns nothing, so that "return refuse(...)" records the reason and leaves the import in one
  // statement.
  auto refuse = [&out](const std::string& why) {
    out.REFUSED = true;
    out.MESSAGES.push_back(why);
  };
  const int count = std::clamp(base::MASK_FIELD_COUNT, 0, MAX_FIELDS);
  if (count < 1) return refuse("The mask has no fields; listings cannot be added with it.");
  if (mask_packed_length() > PACKED_SIZE)
    return refuse(
        "The mask's fields do not fit the listing record; listings cannot be added with it.");

  std::vector<csv::Row> rows;
  std::string error;
  if (!csv::parse(csv_text, rows, error)) return refuse(error);
  if (rows.empty()) return refuse("The file holds no header row.");

  // The header names the columns.
  const std::vector<std::string> names = column_names();
  std::map<std::string, int> by_name;
  // Column numbers start at 1 to match the mask field numbers; check_row takes the 1 off again
  // when it looks up a label.
  for (std::size_t i = 0; i < names.size(); ++i) by_name[fold(names[i])] = static_cast<int>(i) + 1;
  std::vector<int> column_of;
  std::set<int> seen;
  const csv::Row& header = rows.front();
  for (const std::string& cell : header.fields) {
    std::string name = cell;
    base::TRIM_TRAILING(name);
    name.erase(0, std::min(name.find_first_not_of(' '), name.size()));
    auto it = by_name.find(fold(name));
    if (it == by_name.end())
      return refuse("line " + num(header.line) + ": the column \"" + name +
                    "\" is neither a field of the mask nor a market data field.");
    if (!seen.insert(it->second).second)
      return refuse("line " + num(header.line) + ": the column \"" + name + "\" appears twice.");
    column_of.push_back(it->second);
  }
  // Column 1 is the listing code; other mask and market columns may be absent.
  if (!seen.count(1))
    return refuse("line " + num(header.line) + ": there is no column \"" + names[0] +
                  "\"; every listing needs its code.");

  // The set: all three files, or none (then it is made when a listing is stored).
  const std::string dat = prefix + DATA_NAME, in1 = prefix + CODE_NAME, in2 = prefix + SECOND_NAME;
  // Counts the files found: 0 means a new set, 3 a complete one, and 1 or 2 a set that must be
  // mended first.
  const int present = files::exists(dat) + files::exists(in1) + files::exists(in2);
  if (present != 0 && present != 3)
    return refuse(
        "Only some of REAL.DAT, REAL.IN1 and REAL.IN2 exist; run \"keystead-files rebuild\" "
        "first.");
  if (present == 3) {
    SET_CHECK sound;
    check_listing_set(prefix, true, sound);
    if (!sound.READABLE || !sound.PROBLEMS.empty()) {
      for (const std::string& p : sound.PROBLEMS) out.MESSAGES.push_back(p);
      return refuse(
          "The listing files are not sound; nothing was imported. \"keystead-files check\" "
          "lists the damage and \"keystead-files rebuild\" mends the indexes.");
    }
  }

  // Set before any file is opened or created, because the storage layer forms the set's file names
  // from it.
  base::DATA_DRIVE = prefix;
  INIT_INDEX();
  // Record 0 holds no listing, so a new set has room for one fewer than MAX_RECORDS.
  int room = MAX_RECORDS - 1;
  if (present == 3) {
    OPEN_FILE(LISTING_FILE, dat, DATA_REC_LEN);
    if (OK) OPEN_INDEX(CODE_INDEX, in1, CODE_KEY_LENGTH, 0);
    if (OK) OPEN_INDEX(SECOND_INDEX, in2, SECOND_KEY_LENGTH, 1);
    if (!OK) {
      CLOSE_DATA_FILES();
      return refuse("The listing files cannot be opened for writing.");
    }
    // The length includes record 0 and freed records can be used again. With a length of 101 and 4
    // records free, 96 are taken and room is MAX_RECORDS - 97.
    room = MAX_RECORDS - FILE_LEN(LISTING_FILE) + LISTING_FILE.FREE_COUNT;
  }

  // Every row is checked before any is stored.
  std::vector<GoodRow> good;
  std::map<std::string, int> code_line;  // code keys of the good rows so far
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const csv::Row& row = rows[i];
    ++out.ROWS;
    std::vector<std::string> why;
    GoodRow g;
    // Checked first, because check_row reads one field for each header column and a shorter row
    // would be read past its end.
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
        // The index is asked only when a set is open. Keys are compared and not whole codes:
        // ABCDEFGHIJ1 and ABCDEFGHIJ2 share the 10-character key ABCDEFGHIJ, so the second is
        // refused.
        if (present == 3 && CODE_ON_FILE(key1))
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

  if (options.ALL_OR_NOTHING && static_cast<int>(good.size()) > room) {
    // No single row is at fault here; the added count makes the test below stop the import.
    // Without ALL_OR_NOTHING, rows are stored until the file is full.
    ++out.BAD;
    out.MESSAGES.push_back("REAL.DAT has room for " + num(room) + " more listings, not " +
                           num(static_cast<int>(good.size())) + ".");
  }
  if ((options.ALL_OR_NOTHING && out.BAD > 0) || good.empty()) {
    CLOSE_DATA_FILES();
    return;
  }
  // The files are made only now, so an import without one good row leaves an empty folder empty.
  if (present == 0) {
    CREATE_DATA_FILES();
    if (!DATA_FILES_OPEN()) {
      CLOSE_DATA_FILES();
      return refuse("The listing files cannot be created.");
    }
    out.CREATED_SET = true;
  }

  const int total = static_cast<int>(good.size());
  const bool show =
      options.PROGRESS != nullptr && options.PROGRESS_EVERY > 0 && total >= options.PROGRESS_EVERY;
  for (int i = 0; i < total; ++i) {
    GoodRow& g = good[static_cast<std::size_t>(i)];
    std::int16_t R = 0;
    LISTING_OUTCOME done = STORE_NEW_LISTING(g.values, g.rec, R);
    if (done == LISTING_OUTCOME::FILE_FULL) {
      // No later row can fit either, so each gets its own message. With 10 good rows and the file
      // full at i = 7, rows 7 to 9 are reported and BAD grows by 3.
      for (int j = i; j < total; ++j)
        out.MESSAGES.push_back("line " + num(good[static_cast<std::size_t>(j)].line) +
                               ": REAL.DAT is full; the listing was not stored.");
      out.BAD += total - i;
      break;
    }
    // Any other failure costs this row alone, and the rows stored before it remain.
    if (done != LISTING_OUTCOME::DONE) {
      out.MESSAGES.push_back("line " + num(g.line) + ": the listing could not be stored.");
      ++out.BAD;
      continue;
    }
    ++out.STORED;
    // With 2500 rows, all stored, and a step of 1000, lines appear at 1000, 2000 and 2500.
    if (show && (out.STORED % options.PROGRESS_EVERY == 0 || i + 1 == total))
      *options.PROGRESS << "Stored " << out.STORED << " of " << total << " listings" << std::endl;
  }
  CLOSE_DATA_FILES();
}

}  // namespace storage
