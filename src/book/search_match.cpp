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
  static const std::array<bool, 256> kFolds = [] {
    std::array<bool, 256> f{};
    for (int b = 0; b < 256; ++b) {
      const std::uint8_t up = upper(static_cast<std::uint8_t>(b));
      if (up != b) f[up] = true;
    }
    return f;
  }();
  return kFolds[c];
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
  for (from = 0; from < kPackedSize; ++from)
    if (crit[from] == FIELD_SEP && ++separators == 4) break;
  if (from == kPackedSize) return kCompareError;
  const void* mark = std::memchr(crit + from, END_MARK, kPackedSize - from);
  if (mark == nullptr) return kCompareEndError;
  end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - crit);
  return nullptr;
}

// Where the values of a criteria area lie: in_value[i] is true for the
// characters of every value (not its length text or separator). All false
// when the area does not hold what CHPACK writes, which only costs the
// order of the tests below.
void mark_values(const std::uint8_t* crit, std::array<bool, kPackedSize>& in_value) {
  in_value.fill(false);
  std::array<bool, kPackedSize> marks{};
  std::size_t p = 0;
  for (int k = 1; k <= kMaxFields; ++k) {
    std::size_t len = 0, digits = 0;
    while (p < kPackedSize && crit[p] >= '0' && crit[p] <= '9' && digits < 4) {
      len = len * 10 + (crit[p] - '0');
      ++p;
      ++digits;
    }
    if (digits == 0 || p >= kPackedSize || crit[p] != FIELD_SEP || len > kPackedSize - p - 1)
      return;
    ++p;
    std::fill_n(marks.begin() + static_cast<std::ptrdiff_t>(p), len, true);
    p += len;
    if (p >= kPackedSize) return;
    if (crit[p] == END_MARK) {
      in_value = marks;
      return;
    }
  }
}

}  // namespace

void prepare_packed_test(const INPUT_REC& criteria, PackedTest& test) {
  test = PackedTest{};
  const std::uint8_t* crit = criteria.PACKED_ARRAY.data();
  std::size_t from = 0, end = 0;
  test.refused = compared_part(crit, from, end);
  if (test.refused != nullptr) return;
  // Up to the end mark both sides compare in capitals, behind it as they
  // stand; a blank criteria byte matches anything, so only the runs of
  // other bytes are tested.
  for (std::size_t i = 0; i < kPackedSize; ++i) test.want[i] = i < end ? upper(crit[i]) : crit[i];
  std::array<bool, kPackedSize> in_value;
  mark_values(crit, in_value);
  std::vector<PackedTest::RUN> values, others;
  for (std::size_t i = from; i < kPackedSize;) {
    if (crit[i] == ' ') {
      ++i;
      continue;
    }
    const bool fold = i < end, value = in_value[i];
    std::size_t j = i + 1;
    while (j < kPackedSize && crit[j] != ' ' && (j < end) == fold && in_value[j] == value) ++j;
    (value ? values : others)
        .push_back(
            PackedTest::RUN{static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j), fold});
    i = j;
  }
  // The values typed rule out most candidates, so they are tested first.
  test.runs = std::move(values);
  std::size_t lowest = kPackedSize, highest = 0;
  for (const PackedTest::RUN& r : others) {
    bool exact = true;
    if (r.fold)
      for (std::size_t i = r.from; i < r.to; ++i) exact &= !other_folds_to(test.want[i]);
    if (!exact) {
      test.folded.push_back(r);
      continue;
    }
    std::fill(test.mask.begin() + r.from, test.mask.begin() + r.to, std::uint8_t{0xFF});
    lowest = std::min<std::size_t>(lowest, r.from);
    highest = std::max<std::size_t>(highest, r.to);
  }
  if (lowest < highest) {
    test.word_from = static_cast<std::uint16_t>(lowest / 8);
    test.word_to = static_cast<std::uint16_t>((highest + 7) / 8);
  }
}

namespace {

bool runs_match(const std::vector<PackedTest::RUN>& runs, const std::uint8_t* want,
                const std::uint8_t* cand) {
  for (const PackedTest::RUN& r : runs) {
    if (!r.fold) {
      if (std::memcmp(want + r.from, cand + r.from, r.to - r.from) != 0) return false;
      continue;
    }
    for (std::size_t i = r.from; i < r.to; ++i)
      if (want[i] != upper(cand[i])) return false;
  }
  return true;
}

static_assert(kPackedSize % 8 == 0, "the area is compared in whole words");
std::uint64_t word_at(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

bool packed_may_match(const PackedTest& test, std::span<const std::uint8_t, kPackedSize> packed) {
  const std::uint8_t* want = test.want.data();
  const std::uint8_t* cand = packed.data();
  if (!runs_match(test.runs, want, cand)) return false;
  // Eight words at a time without a branch inside, which the compiler can
  // turn into vector instructions.
  const std::uint8_t* mask = test.mask.data();
  const std::size_t from = test.word_from * 8u, to = test.word_to * 8u;
  std::size_t at = from;
  for (; at + 64 <= to; at += 64) {
    std::uint64_t differ = 0;
    for (std::size_t w = at; w < at + 64; w += 8)
      differ |= (word_at(cand + w) ^ word_at(want + w)) & word_at(mask + w);
    if (differ != 0) return false;
  }
  for (; at < to; at += 8)
    if (((word_at(cand + at) ^ word_at(want + at)) & word_at(mask + at)) != 0) return false;
  return runs_match(test.folded, want, cand);
}

bool packed_may_match(const INPUT_REC& criteria,
                      std::span<const std::uint8_t, kPackedSize> packed) {
  PackedTest test;
  prepare_packed_test(criteria, test);
  return packed_may_match(test, packed);
}

const char* COMPARE_RECORD(const INPUT_REC& criteria, const INPUT_REC& candidate, bool& match) {
  PackedTest test;
  prepare_packed_test(criteria, test);
  match = test.refused == nullptr && packed_may_match(test, candidate.PACKED_ARRAY) &&
          market_matches(criteria, candidate);
  return test.refused;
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

bool market_matches(const INPUT_REC& criteria, const INPUT_REC& candidate) {
  // Each field compared by its kind. Fields without a condition are passed
  // over without copying anything.
  for (const MarketField& f : kMarketFields) {
    const std::string& c = criteria.*f.member;
    const std::string& v = candidate.*f.member;
    switch (f.kind) {
      case MarketKind::kText:
        if (!all_blank(c) && !same_text(without_blanks(c), v)) return false;
        break;
      case MarketKind::kPercent:
      case MarketKind::kAmount:
        if (!zero_or_blank(c) && !same_text(without_blanks(c), v)) return false;
        break;
      case MarketKind::kDate:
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

bool places_condition(const MarketField& f, const std::string& criterion) {
  return f.kind == MarketKind::kPercent || f.kind == MarketKind::kAmount ? !zero_or_blank(criterion)
                                                                         : !all_blank(criterion);
}

bool market_conditions(const INPUT_REC& criteria) {
  for (const MarketField& f : kMarketFields)
    if (places_condition(f, criteria.*f.member)) return true;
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

void prepare_search_test(const INPUT_REC& criteria, double low, double high, SearchTest& test) {
  test.criteria = criteria;
  prepare_packed_test(criteria, test.packed);
  test.market = market_conditions(criteria);
  test.low = low;
  test.high = high;
}

bool search_may_match(const SearchTest& test, std::span<const std::uint8_t, kInputRecSize> stored) {
  const auto packed = stored.subspan<kOffsetPacked, kPackedSize>();
  if (!packed_may_match(test.packed, packed)) return false;
  if (test.packed.refused != nullptr) return true;
  // The price before the market data, where it stands: it needs no decoding.
  // An area broken before the price is left to the caller's unpacking; one
  // broken only behind it is skipped when the price rules it out.
  std::string_view price;
  if (!packed_value_in_place(packed, kPriceValue, price)) return true;
  bool match = false, corrupt = false;
  price_in_place(price, test.low, test.high, match, corrupt);
  if (!match) return false;
  if (!test.market) return true;
  // A corrupt price is shown only when the rest matches, so the market data
  // decide in either case.
  INPUT_REC candidate;
  decode_input_rec(stored, candidate);
  return market_matches(test.criteria, candidate);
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
  return n != kInvalidDay;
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
  high = kNoPriceLimit;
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
      high = kFromPriceLimit;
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
