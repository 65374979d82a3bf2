// Search criteria matching (see search_match.h).
#include "book/search_match.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/letter_case.h"
#include "base/numbers.h"
#include "base/strings.h"
#include "book/field_checks.h"
#include "book/market_fields.h"

namespace storage {
namespace {

std::string without_blanks(std::string s) {
  base::REMOVE_BLANKS(s);
  return s;
}

// Letters upper-cased as UPPER_CASE does (base/letter_case.h).
std::uint8_t upper(std::uint8_t c) { return base::capital_of(c); }

// Whether some byte other than c is c in capitals: then a candidate byte
// must be folded before it is compared with c.
bool other_folds_to(std::uint8_t c) {
  static const std::array<bool, 256> folds = [] {
    std::array<bool, 256> f{};
    for (int b = 0; b < 256; ++b) {
      const std::uint8_t up = upper(static_cast<std::uint8_t>(b));
      if (up != b) f[up] = true;
    }
    return f;
  }();
  return folds[c];
}

// A date text as a day number; false when a part is missing.
bool day_of(const std::string& text, std::int16_t& n, std::int16_t& full_year) {
  std::int16_t month = 0, day = 0, year = 0;
  if (!SPLIT_DATE(text, month, day, year)) return false;
  full_year = static_cast<std::int16_t>(listing_full_year(year));
  DAY_NUMBER(day, month, full_year, n);
  return true;
}

// One price bound: checked and cleaned by VALID_AMOUNT, then read as a real
// (an empty cleaned text reads as 0). False when either step fails.
bool price_part(const std::string& text, bool first, double& value) {
  bool ok = false;
  std::string clean;
  VALID_AMOUNT(text, ok, clean, first);
  double v = 0;
  if (!ok || !num::read_real(clean, v)) return false;
  value = v;
  return true;
}

}  // namespace

namespace {

// The compared part of a criteria area: from the separator after the length
// of value 4 (from) to the end of the area, upper-cased up to the end mark
// (end). nullptr, or the message for an area CHPACK cannot have written.
const char* compared_part(const std::uint8_t* crit, std::size_t& from, std::size_t& end) {
  int separators = 0;
  for (from = 0; from < PACKED_SIZE; ++from)
    if (crit[from] == FIELD_SEP && ++separators == 4) break;
  if (from == PACKED_SIZE) return COMPARE_ERROR;
  const void* mark = std::memchr(crit + from, END_MARK, PACKED_SIZE - from);
  if (mark == nullptr) return COMPARE_END_ERROR;
  end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - crit);
  return nullptr;
}

// Where the values of a criteria area lie: in_value[i] is true for the
// characters of every value (not its length text or separator). All false
// when the area does not hold what CHPACK writes, which only costs the
// order of the tests below.
void mark_values(const std::uint8_t* crit, std::array<bool, PACKED_SIZE>& in_value) {
  in_value.fill(false);
  std::array<bool, PACKED_SIZE> marks{};
  std::size_t p = 0;
  for (int k = 1; k <= MAX_FIELDS; ++k) {
    std::size_t len = 0, digits = 0;
    while (p < PACKED_SIZE && crit[p] >= '0' && crit[p] <= '9' && digits < 4) {
      len = len * 10 + (crit[p] - '0');
      ++p;
      ++digits;
    }
    if (digits == 0 || p >= PACKED_SIZE || crit[p] != FIELD_SEP || len > PACKED_SIZE - p - 1)
      return;
    ++p;
    std::fill_n(marks.begin() + static_cast<std::ptrdiff_t>(p), len, true);
    p += len;
    if (p >= PACKED_SIZE) return;
    if (crit[p] == END_MARK) {
      in_value = marks;
      return;
    }
  }
}

}  // namespace

void PREPARE_PACKED_TEST(const INPUT_REC& criteria, PACKED_TEST& test) {
  test = PACKED_TEST{};
  const std::uint8_t* crit = criteria.PACKED_ARRAY.data();
  std::size_t from = 0, end = 0;
  test.REFUSED = compared_part(crit, from, end);
  if (test.REFUSED != nullptr) return;
  // Up to the end mark both sides compare in capitals, behind it as they
  // stand; a blank criteria byte matches anything, so only the runs of
  // other bytes are tested.
  for (std::size_t i = 0; i < PACKED_SIZE; ++i) test.WANT[i] = i < end ? upper(crit[i]) : crit[i];
  std::array<bool, PACKED_SIZE> in_value;
  mark_values(crit, in_value);
  std::vector<PACKED_TEST::RUN> values, others;
  for (std::size_t i = from; i < PACKED_SIZE;) {
    if (crit[i] == ' ') {
      ++i;
      continue;
    }
    const bool fold = i < end, value = in_value[i];
    std::size_t j = i + 1;
    while (j < PACKED_SIZE && crit[j] != ' ' && (j < end) == fold && in_value[j] == value) ++j;
    (value ? values : others)
        .push_back(
            PACKED_TEST::RUN{static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j), fold});
    i = j;
  }
  // The values typed rule out most candidates, so they are tested first.
  test.RUNS = std::move(values);
  std::size_t lowest = PACKED_SIZE, highest = 0;
  for (const PACKED_TEST::RUN& r : others) {
    bool exact = true;
    if (r.FOLD)
      for (std::size_t i = r.FROM; i < r.TO; ++i) exact &= !other_folds_to(test.WANT[i]);
    if (!exact) {
      test.FOLDED.push_back(r);
      continue;
    }
    std::fill(test.MASK.begin() + r.FROM, test.MASK.begin() + r.TO, std::uint8_t{0xFF});
    lowest = std::min<std::size_t>(lowest, r.FROM);
    highest = std::max<std::size_t>(highest, r.TO);
  }
  if (lowest < highest) {
    test.WORD_FROM = static_cast<std::uint16_t>(lowest / 8);
    test.WORD_TO = static_cast<std::uint16_t>((highest + 7) / 8);
  }
}

namespace {

bool runs_match(const std::vector<PACKED_TEST::RUN>& runs, const std::uint8_t* want,
                const std::uint8_t* cand) {
  for (const PACKED_TEST::RUN& r : runs) {
    if (!r.FOLD) {
      if (std::memcmp(want + r.FROM, cand + r.FROM, r.TO - r.FROM) != 0) return false;
      continue;
    }
    for (std::size_t i = r.FROM; i < r.TO; ++i)
      if (want[i] != upper(cand[i])) return false;
  }
  return true;
}

static_assert(PACKED_SIZE % 8 == 0, "the area is compared in whole words");
std::uint64_t word_at(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

bool PACKED_MAY_MATCH(const PACKED_TEST& test, std::span<const std::uint8_t, PACKED_SIZE> packed) {
  const std::uint8_t* want = test.WANT.data();
  const std::uint8_t* cand = packed.data();
  if (!runs_match(test.RUNS, want, cand)) return false;
  // Eight words at a time without a branch inside, which the compiler can
  // turn into vector instructions.
  const std::uint8_t* mask = test.MASK.data();
  const std::size_t from = test.WORD_FROM * 8u, to = test.WORD_TO * 8u;
  std::size_t at = from;
  for (; at + 64 <= to; at += 64) {
    std::uint64_t differ = 0;
    for (std::size_t w = at; w < at + 64; w += 8)
      differ |= (word_at(cand + w) ^ word_at(want + w)) & word_at(mask + w);
    if (differ != 0) return false;
  }
  for (; at < to; at += 8)
    if (((word_at(cand + at) ^ word_at(want + at)) & word_at(mask + at)) != 0) return false;
  return runs_match(test.FOLDED, want, cand);
}

bool PACKED_MAY_MATCH(const INPUT_REC& criteria,
                      std::span<const std::uint8_t, PACKED_SIZE> packed) {
  PACKED_TEST test;
  PREPARE_PACKED_TEST(criteria, test);
  return PACKED_MAY_MATCH(test, packed);
}

const char* COMPARE_RECORD(const INPUT_REC& criteria, const INPUT_REC& candidate, bool& match) {
  PACKED_TEST test;
  PREPARE_PACKED_TEST(criteria, test);
  match = test.REFUSED == nullptr && PACKED_MAY_MATCH(test, candidate.PACKED_ARRAY) &&
          MARKET_MATCHES(criteria, candidate);
  return test.REFUSED;
}

namespace {

bool all_blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// A number criterion places no condition when it reads "0" or nothing once
// its blanks are gone.
bool zero_or_blank(const std::string& s) {
  int digits = 0;
  for (char c : s) {
    if (c == ' ') continue;
    if (c != '0' || ++digits > 1) return false;
  }
  return true;
}

// SAME_TEXT without building strings: value without its blanks equals
// criteria (blanks already removed), both upper-cased.
bool same_text(const std::string& criteria, const std::string& value) {
  std::size_t i = 0;
  for (char v : value) {
    if (v == ' ') continue;
    if (i == criteria.size() ||
        upper(static_cast<std::uint8_t>(criteria[i])) != upper(static_cast<std::uint8_t>(v)))
      return false;
    ++i;
  }
  return i == criteria.size();
}

}  // namespace

bool MARKET_MATCHES(const INPUT_REC& criteria, const INPUT_REC& candidate) {
  // Each field compared by its kind. Fields without a condition are passed
  // over without copying anything.
  for (const MARKET_FIELD& f : MARKET_FIELDS) {
    const std::string& c = criteria.*f.MEMBER;
    const std::string& v = candidate.*f.MEMBER;
    switch (f.KIND) {
      case MARKET_KIND::TEXT:
        if (!all_blank(c) && !same_text(without_blanks(c), v)) return false;
        break;
      case MARKET_KIND::PERCENT:
      case MARKET_KIND::AMOUNT:
        if (!zero_or_blank(c) && !same_text(without_blanks(c), v)) return false;
        break;
      case MARKET_KIND::DATE:
        if (!all_blank(c)) {
          bool ok = false;
          DATE_IN_RANGE(without_blanks(c), v, ok);
          if (!ok) return false;
        }
        break;
    }
  }
  return true;
}

bool MARKET_CONDITIONS(const INPUT_REC& criteria) {
  for (const MARKET_FIELD& f : MARKET_FIELDS) {
    const std::string& c = criteria.*f.MEMBER;
    const bool none = f.KIND == MARKET_KIND::PERCENT || f.KIND == MARKET_KIND::AMOUNT
                          ? zero_or_blank(c)
                          : all_blank(c);
    if (!none) return true;
  }
  return false;
}

namespace {

// PRICE_IN_RANGE on a stored price where it stands. A price of blanks and at
// most fifteen digits, as the forms store most of them, is read here: its
// value is a whole number that a double holds exactly, as the number rules
// read it too. Anything else goes to PRICE_IN_RANGE.
void price_in_place(std::string_view text, double low, double high, bool& match, bool& corrupt) {
  double value = 0;
  int digits = 0;
  for (char c : text) {
    if (c == ' ') continue;
    if (c < '0' || c > '9' || ++digits > 15) {
      PRICE_IN_RANGE(std::string(text), low, high, match, corrupt);
      return;
    }
    value = value * 10 + (c - '0');
  }
  corrupt = false;
  match = low <= value && value <= high;
}

}  // namespace

void PREPARE_SEARCH_TEST(const INPUT_REC& criteria, double low, double high, SEARCH_TEST& test) {
  test.CRITERIA = criteria;
  PREPARE_PACKED_TEST(criteria, test.PACKED);
  test.MARKET = MARKET_CONDITIONS(criteria);
  test.LOW = low;
  test.HIGH = high;
}

bool SEARCH_MAY_MATCH(const SEARCH_TEST& test,
                      std::span<const std::uint8_t, INPUT_REC_SIZE> stored) {
  const auto packed = stored.subspan<OFFSET_PACKED, PACKED_SIZE>();
  if (!PACKED_MAY_MATCH(test.PACKED, packed)) return false;
  if (test.PACKED.REFUSED != nullptr) return true;
  // The price before the market data, where it stands: it needs no decoding.
  // An area broken before the price is left to the caller's unpacking; one
  // broken only behind it is skipped when the price rules it out.
  std::string_view price;
  if (!PACKED_VALUE_IN_PLACE(packed, PRICE_VALUE, price)) return true;
  bool match = false, corrupt = false;
  price_in_place(price, test.LOW, test.HIGH, match, corrupt);
  if (!match) return false;
  if (!test.MARKET) return true;
  // A corrupt price is shown only when the rest matches, so the market data
  // decide in either case.
  INPUT_REC candidate;
  decode_input_rec(stored, candidate);
  return MARKET_MATCHES(test.CRITERIA, candidate);
}

void SAME_TEXT(const std::string& criteria, const std::string& value, bool& equal) {
  equal = same_text(criteria, value);
}

void date_bounds(const std::string& criteria, std::string& low, std::string& high) {
  std::string c = without_blanks(criteria);
  std::size_t p = c.find('-');
  if (p == std::string::npos) {
    low = high = c;
  } else if (p == 0) {
    low = "1/1/80";
    high = c.substr(1);
  } else if (p == c.size() - 1) {
    low = c.substr(0, p);
    high = "1/1/79";
  } else {
    low = c.substr(0, p);
    high = c.substr(p + 1);
  }
  low = low.substr(0, 8);
  high = high.substr(0, 8);
  std::int16_t n = 0, year = 0;
  if (!day_of(low, n, year)) low = "1/1/80";
  if (!day_of(high, n, year)) high = "1/1/79";
}

bool listing_date_parts(const std::string& text, int& month, int& day, int& year) {
  std::int16_t m = 0, d = 0, y = 0, n = 0;
  if (!SPLIT_DATE(without_blanks(text), m, d, y)) return false;
  year = listing_full_year(y);
  DAY_NUMBER(d, m, static_cast<std::int16_t>(year), n);
  month = m;
  day = d;
  return n != INVALID_DAY;
}

void DATE_IN_RANGE(const std::string& criteria, const std::string& value, bool& match) {
  match = false;
  std::string v = without_blanks(value);
  if (v.empty()) return;
  std::string low, high;
  date_bounds(criteria, low, high);

  std::int16_t value_day = 0, value_year = 0;
  if (!day_of(v, value_day, value_year)) return;  // an incomplete date is no date
  std::int16_t low_day = 0, low_year = 0, high_day = 0, high_year = 0;
  day_of(low, low_day, low_year);
  day_of(high, high_day, high_year);

  if (low_year < value_year && value_year < high_year)
    match = true;
  else
    match = low_day <= value_day && value_day <= high_day;
}

bool PRICE_RANGE(const std::string& text, double& low, double& high, int& invalid_parts) {
  std::string t = without_blanks(text);
  low = 0;
  high = NO_PRICE_LIMIT;
  invalid_parts = 0;
  if (t.empty() || t == "-") return true;

  std::size_t p = t.find('-');
  bool valid = true;
  double v = 0;
  if (p == std::string::npos) {
    valid = price_part(t, true, v);
    if (valid) low = high = v;
  } else if (p == 0) {
    valid = price_part(t.substr(1), true, v);
    if (valid) high = v;
  } else if (p == t.size() - 1) {
    valid = price_part(t.substr(0, p), true, v);
    if (valid) {
      low = v;
      high = FROM_PRICE_LIMIT;
    }
  } else {
    bool lower_valid = price_part(t.substr(0, p), true, v);
    if (lower_valid)
      low = v;
    else
      ++invalid_parts;
    valid = price_part(t.substr(p + 1), false, v);
    if (valid) high = v;
    if (!valid) ++invalid_parts;
    return lower_valid && valid;
  }
  if (!valid) ++invalid_parts;
  return valid;
}

void PRICE_IN_RANGE(const std::string& price_text, double low, double high, bool& match,
                    bool& corrupt) {
  double price = 0;
  corrupt = !num::read_real(without_blanks(price_text), price);
  match = corrupt || (low <= price && price <= high);
}

}  // namespace storage
