// The full scan's criteria as SQL (see postgres_criteria.h).
#include "book/postgres_criteria.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/letter_case.h"
#include "book/market_fields.h"
#include "book/postgres_rows.h"

namespace storage::book_rows {
namespace {

// The PC set's small letters and their capitals, as UTF-8 texts of one
// character per letter in the same order: translate() with them folds a
// text as base::capital_of folds its PC bytes, whatever the server's locale.
struct Folding {
  std::string small, capital;
};
const Folding& folding() {
  static const Folding kFolding = [] {
    Folding f;
    for (int b = 1; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      if (base::capital_of(byte) == byte) continue;
      f.small += utf8_of(std::string(1, static_cast<char>(byte)));
      f.capital += utf8_of(std::string(1, static_cast<char>(base::capital_of(byte))));
    }
    return f;
  }();
  return kFolding;
}

// An SQL expression: the text expression folded into the PC set's capitals.
std::string folded_sql(const std::string& expr) {
  return "translate(" + expr + ", " + sql_literal(folding().small) + ", " +
         sql_literal(folding().capital) + ")";
}

std::string folded_pc(std::string_view pc) {
  std::string out(pc);
  for (char& c : out) c = static_cast<char>(base::capital_of(static_cast<std::uint8_t>(c)));
  return out;
}

// The market fields compared as texts (texts, percentages and amounts), in
// the table's order: their place in this list (from 1) names them in the
// search keys.
std::vector<const MarketField*> text_compared() {
  std::vector<const MarketField*> out;
  for (const MarketField& f : kMarketFields)
    if (f.kind != MarketKind::kDate) out.push_back(&f);
  return out;
}

// The capacities of those fields, as an SQL integer array.
std::string capacities_literal() {
  std::string out = "ARRAY[";
  const auto fields = text_compared();
  for (std::size_t j = 0; j < fields.size(); ++j)
    out += (j ? ", " : "") + std::to_string(fields[j]->capacity());
  return out + "]";
}

std::string number_literal(double v) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The criteria values' lengths in characters, joined by commas, as the
// form_shape column joins a row's.
std::string lengths_text(const FIELD_VALUES& values) {
  std::string out;
  for (int k = 1; k <= kMaxFields; ++k)
    out += (k > 1 ? "," : "") + std::to_string(values[k].size());
  return out;
}

// A criteria character that tests nothing on the server: a blank (any
// character), a "?" (a character the PC set lacks reads as one), a NUL (no
// SQL text holds one).
bool tests_nothing(char c) { return c == ' ' || c == '?' || c == '\0'; }

// The form values the packed test compares (4 on): a key for the first
// characters up to the first that tests nothing (three at most), and a LIKE
// pattern on the folded value. They hold only for rows whose values have
// the criteria's lengths; any other row is left to the matching code.
std::string value_conditions(const INPUT_REC& criteria) {
  FIELD_VALUES values{};
  std::int16_t status = 0;
  if (!INPUNPACK(criteria, values, status)) return "";
  std::vector<std::string> keys, likes;
  for (int k = 4; k <= kMaxFields; ++k) {
    const std::string v = folded_pc(values[k]);
    // The keys hold a value's first character and its first three; a run
    // of two uses the first.
    std::size_t run = 0;
    while (run < v.size() && run < 3 && !tests_nothing(v[run])) ++run;
    if (run == 2) run = 1;
    if (run > 0) keys.push_back(std::to_string(k) + ":" + utf8_of(v.substr(0, run)));
    std::string pattern;
    std::size_t wanted = 0;
    for (char c : v) {
      if (tests_nothing(c)) {
        pattern += '_';
        continue;
      }
      if (c == '%' || c == '_' || c == '\\') pattern += '\\';
      pattern += utf8_of(std::string(1, c));
      wanted = pattern.size();
    }
    if (wanted == 0) continue;
    likes.push_back(folded_sql("field_values[" + std::to_string(k) + "]") + " LIKE " +
                    sql_literal(pattern.substr(0, wanted) + "%"));
  }
  if (likes.empty()) return "";
  std::string tests;
  if (!keys.empty()) {
    tests = "search_keys @> ARRAY[";
    for (std::size_t i = 0; i < keys.size(); ++i) tests += (i ? ", " : "") + sql_literal(keys[i]);
    tests += "]::text[]";
  }
  for (const std::string& like : likes) tests += (tests.empty() ? "" : " AND ") + like;
  // Written as two ranges so that the shape's index serves them, beside the
  // search keys' index.
  const std::string shape = sql_literal(lengths_text(values));
  return " AND (form_shape < " + shape + " OR form_shape > " + shape + " OR (" + tests + "))";
}

// The market texts, percentages and amounts with a condition: the key of
// the text they ask for.
std::string market_keys(const INPUT_REC& criteria) {
  std::vector<std::string> keys;
  const auto fields = text_compared();
  for (std::size_t j = 0; j < fields.size(); ++j) {
    const MarketField& f = *fields[j];
    const std::string& c = criteria.*f.member;
    if (!places_condition(f, c)) continue;
    const std::string wanted = without_blanks(c);
    if (std::any_of(wanted.begin(), wanted.end(), tests_nothing)) continue;
    keys.push_back("m" + std::to_string(j + 1) + ":" + utf8_of(folded_pc(wanted)));
  }
  if (keys.empty()) return "";
  std::string sql = " AND search_keys @> ARRAY[";
  for (std::size_t i = 0; i < keys.size(); ++i) sql += (i ? ", " : "") + sql_literal(keys[i]);
  return sql + "]::text[]";
}

// The date ranges of the criteria, as DATE_IN_RANGE reads them: a stored
// date matches when its year lies strictly between the bounds' years or the
// date itself between the bounds. Only where both bounds are dates that
// exist; a stored text the ranges read as no date or an odd one (NULL in
// its column) is left to the matching code.
std::string date_conditions(const INPUT_REC& criteria) {
  std::string sql;
  for (const MarketField& f : kMarketFields) {
    if (f.kind != MarketKind::kDate) continue;
    const std::string& c = criteria.*f.member;
    if (without_blanks(c).empty()) continue;
    std::string low, high;
    date_bounds(without_blanks(c), low, high);
    int lm = 0, ld = 0, ly = 0, hm = 0, hd = 0, hy = 0;
    if (!listing_date_parts(low, lm, ld, ly) || !listing_date_parts(high, hm, hd, hy)) continue;
    const std::string col = column_of(f);
    sql += " AND (" + col + " IS NULL OR (extract(year FROM " + col + ") > " + std::to_string(ly) +
           " AND extract(year FROM " + col + ") < " + std::to_string(hy) + ") OR " + col +
           " BETWEEN '" + iso_date(lm, ld, ly) + "'::date AND '" + iso_date(hm, hd, hy) +
           "'::date)";
  }
  return sql;
}

}  // namespace

std::string sql_literal(std::string_view text) {
  std::string out = "E'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += c;
    out += c;
  }
  return out + "'";
}

std::string search_migration() {
  const std::string small = sql_literal(folding().small), capital = sql_literal(folding().capital);
  std::string market = "ARRAY[", changed;
  const auto fields = text_compared();
  for (std::size_t j = 0; j < fields.size(); ++j)
    market += (j ? ", " : "") + std::string("NEW.") + text_column_of(*fields[j]);
  market += "]";
  // The functions make the columns as search_keys_of and form_shape_of do;
  // the desks write the columns themselves, and the triggers make them for
  // a row another writer adds without them or changes.
  return "CREATE FUNCTION keystead_search_keys(v text[], market text[], capacities int[])\n"
         "RETURNS text[] LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $keys$\n"
         "DECLARE\n"
         "  keys text[] := '{}';\n"
         "  f text;\n"
         "  k int := 0;\n"
         "  val text;\n"
         "BEGIN\n"
         "  FOREACH val IN ARRAY coalesce(v, '{}') LOOP\n"
         "    k := k + 1;\n"
         "    CONTINUE WHEN k < 4 OR val IS NULL;\n"
         "    f := translate(left(val, 3), " +
         small + ", " + capital +
         ");\n"
         "    CONTINUE WHEN f = '' OR left(f, 1) = ' ';\n"
         "    keys := keys || (k || ':' || left(f, 1));\n"
         "    IF char_length(f) = 3 AND strpos(f, ' ') = 0 THEN\n"
         "      keys := keys || (k || ':' || f);\n"
         "    END IF;\n"
         "  END LOOP;\n"
         "  FOR j IN 1 .. coalesce(array_length(market, 1), 0) LOOP\n"
         "    keys := keys || ('m' || j || ':' || translate(replace(left(coalesce(market[j], ''), "
         "capacities[j]), ' ', ''), " +
         small + ", " + capital +
         "));\n"
         "  END LOOP;\n"
         "  RETURN keys;\n"
         "END\n"
         "$keys$;\n"
         "CREATE FUNCTION keystead_form_shape(v text[]) RETURNS text\n"
         "LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $shape$\n"
         "DECLARE\n"
         "  shape text := '';\n"
         "  val text;\n"
         "BEGIN\n"
         "  FOREACH val IN ARRAY coalesce(v, '{}') LOOP\n"
         "    shape := shape || CASE WHEN shape = '' THEN '' ELSE ',' END ||\n"
         "             coalesce(char_length(val), -1);\n"
         "  END LOOP;\n"
         "  RETURN shape;\n"
         "END\n"
         "$shape$;\n"
         "CREATE FUNCTION keystead_search_columns() RETURNS trigger\n"
         "LANGUAGE plpgsql SET search_path FROM CURRENT AS $columns$\n"
         "BEGIN\n"
         "  NEW.search_keys := keystead_search_keys(NEW.field_values, " +
         market + ", " + capacities_literal() +
         ");\n"
         "  NEW.form_shape := keystead_form_shape(NEW.field_values);\n"
         "  RETURN NEW;\n"
         "END\n"
         "$columns$;\n"
         "ALTER TABLE listings ADD COLUMN search_keys text[], ADD COLUMN form_shape text;\n"
         "CREATE TRIGGER listings_search_columns_update BEFORE UPDATE ON listings\n"
         "  FOR EACH ROW EXECUTE FUNCTION keystead_search_columns();\n"
         "UPDATE listings SET search_keys = NULL;\n"
         "CREATE TRIGGER listings_search_columns_insert BEFORE INSERT ON listings\n"
         "  FOR EACH ROW WHEN (NEW.search_keys IS NULL OR NEW.form_shape IS NULL)\n"
         "  EXECUTE FUNCTION keystead_search_columns();\n"
         "CREATE INDEX listings_search_keys ON listings USING gin (search_keys);\n"
         "CREATE INDEX listings_form_shape ON listings (form_shape);\n"
         "CREATE INDEX listings_price ON listings ((price::float8));\n";
}

std::vector<std::string> search_keys_of(const FIELD_VALUES& values, const INPUT_REC& rec) {
  std::vector<std::string> keys;
  for (int k = 4; k <= kMaxFields; ++k) {
    const std::string f = folded_pc(values[k].substr(0, 3));
    if (f.empty() || f[0] == ' ') continue;
    keys.push_back(std::to_string(k) + ":" + utf8_of(f.substr(0, 1)));
    if (f.size() == 3 && f.find(' ') == std::string::npos)
      keys.push_back(std::to_string(k) + ":" + utf8_of(f));
  }
  const auto fields = text_compared();
  for (std::size_t j = 0; j < fields.size(); ++j) {
    const MarketField& f = *fields[j];
    keys.push_back("m" + std::to_string(j + 1) + ":" +
                   utf8_of(folded_pc(without_blanks((rec.*f.member).substr(0, f.capacity())))));
  }
  return keys;
}

std::string form_shape_of(const FIELD_VALUES& values) { return lengths_text(values); }

const std::vector<BookIndex>& book_indexes() {
  static const std::vector<BookIndex> kAll = {
      {"listings_code_key", "the listing codes' keys", true},
      {"listings_second_key", "the second field's keys", false},
      {"listings_search_keys", "the search's keys", false},
      {"listings_form_shape", "the values' lengths", false},
      {"listings_price", "the prices", false},
  };
  return kAll;
}

const std::vector<BookColumn>& search_triggers() {
  static const std::vector<BookColumn> kAll = {
      {"listings_search_columns_insert", "the search columns of the rows added"},
      {"listings_search_columns_update", "the search columns of the rows changed"},
  };
  return kAll;
}

std::string pushed_conditions(const SearchTest& test) {
  if (test.packed.refused != nullptr) return "";
  std::string sql;
  // The price range, where the test reads one; a price the number rules do
  // not read (NULL) is left to the matching code.
  if (test.low > 0 || test.high < kNoPriceLimit)
    sql += " AND (price::float8 IS NULL OR price::float8 BETWEEN " + number_literal(test.low) +
           "::float8 AND " + number_literal(test.high) + "::float8)";
  sql += market_keys(test.criteria);
  sql += value_conditions(test.criteria);
  sql += date_conditions(test.criteria);
  return sql;
}

}  // namespace storage::book_rows
