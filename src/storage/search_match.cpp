// Search criteria matching (see search_match.h).
#include "storage/search_match.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/console.h"
#include "base/letter_case.h"
#include "base/numbers.h"
#include "storage/field_checks.h"
#include "storage/market_fields.h"

namespace storage {
namespace {

std::string without_blanks(std::string s) {
  base::REMOVE_BLANKS(s);
  return s;
}

// Letters upper-cased as UPPER_CASE does (base/letter_case.h).
std::uint8_t upper(std::uint8_t c) { return base::capital_of(c); }

// A date text as a day number; false when a part is missing.
bool day_of(const std::string& text, std::int16_t& n, std::int16_t& full_year) {
  std::int16_t month = 0, day = 0, year = 0;
  if (!SPLIT_DATE(text, month, day, year)) return false;
  full_year = static_cast<std::int16_t>(year < 80 ? 2000 + year : 1900 + year);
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

// Whether a criteria byte c rules out the candidate byte d: c is not blank
// and differs from d, compared as capitals (the whole PC set's letter pairs)
// when Fold. 1 or 0.
template <bool Fold>
std::uint8_t rules_out(std::uint8_t c, std::uint8_t d) {
  if (Fold) {
    c = upper(c);
    d = upper(d);
  }
  return static_cast<std::uint8_t>((c != ' ') & (c != d));
}

// The same with a to z alone folded, by arithmetic rather than the table,
// so that a block of bytes is tested at once. It differs from the whole fold
// only where a byte lies above 127, and it never finds a match there that
// the whole fold would not.
std::uint8_t rules_out_ascii(std::uint8_t c, std::uint8_t d) {
  c = static_cast<std::uint8_t>(c - ((c >= 'a') & (c <= 'z')) * 32);
  d = static_cast<std::uint8_t>(d - ((d >= 'a') & (d <= 'z')) * 32);
  return static_cast<std::uint8_t>((c != ' ') & (c != d));
}

// Bytes a to b - 1 in blocks of CHUNK, each block tested without a branch per
// byte so that the compiler can test it at once; the first block with a
// difference ends the test. Folded, a block that differs in a to z terms is
// looked at again with the whole fold only when it holds a byte above 127.
template <bool Fold>
bool span_matches(const std::uint8_t* crit, const std::uint8_t* cand, std::size_t a,
                  std::size_t b) {
  constexpr std::size_t CHUNK = 32;
  std::size_t j = a;
  for (; j + CHUNK <= b; j += CHUNK) {
    std::uint8_t bad = 0;
    for (std::size_t k = 0; k < CHUNK; ++k)
      bad |= Fold ? rules_out_ascii(crit[j + k], cand[j + k])
                  : rules_out<false>(crit[j + k], cand[j + k]);
    if (bad == 0) continue;
    if (!Fold) return false;
    std::uint8_t high = 0;
    for (std::size_t k = 0; k < CHUNK; ++k) high |= (crit[j + k] | cand[j + k]) & 0x80;
    if (high == 0) return false;
    for (std::size_t k = 0; k < CHUNK; ++k)
      if (rules_out<true>(crit[j + k], cand[j + k]) != 0) return false;
  }
  for (; j < b; ++j)
    if (rules_out<Fold>(crit[j], cand[j]) != 0) return false;
  return true;
}

// Position by position from `from`: a blank criteria byte matches anything;
// before `end` both bytes compare upper-cased.
bool packed_part_matches(const std::uint8_t* crit, const std::uint8_t* cand, std::size_t from,
                         std::size_t end) {
  return span_matches<true>(crit, cand, from, end) &&
         span_matches<false>(crit, cand, end, PACKED_SIZE);
}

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

bool PACKED_MAY_MATCH(const INPUT_REC& criteria,
                      std::span<const std::uint8_t, PACKED_SIZE> packed) {
  std::size_t from = 0, end = 0;
  if (compared_part(criteria.PACKED_ARRAY.data(), from, end) != nullptr) return true;
  return packed_part_matches(criteria.PACKED_ARRAY.data(), packed.data(), from, end);
}

const char* COMPARE_RECORD(const INPUT_REC& criteria, const INPUT_REC& candidate, bool& match) {
  match = false;
  std::size_t from = 0, end = 0;
  if (const char* error = compared_part(criteria.PACKED_ARRAY.data(), from, end)) return error;
  if (!packed_part_matches(criteria.PACKED_ARRAY.data(), candidate.PACKED_ARRAY.data(), from, end))
    return nullptr;

  // Market data, each field compared by its kind. Fields without a condition
  // are passed over without copying anything.
  for (const MARKET_FIELD& f : MARKET_FIELDS) {
    const std::string& c = criteria.*f.MEMBER;
    const std::string& v = candidate.*f.MEMBER;
    switch (f.KIND) {
      case MARKET_KIND::TEXT:
        if (!all_blank(c) && !same_text(without_blanks(c), v)) return nullptr;
        break;
      case MARKET_KIND::PERCENT:
      case MARKET_KIND::AMOUNT:
        if (!zero_or_blank(c) && !same_text(without_blanks(c), v)) return nullptr;
        break;
      case MARKET_KIND::DATE:
        if (!all_blank(c)) {
          bool ok = false;
          DATE_IN_RANGE(without_blanks(c), v, ok);
          if (!ok) return nullptr;
        }
        break;
    }
  }
  match = true;
  return nullptr;
}

void SAME_TEXT(const std::string& criteria, const std::string& value, bool& equal) {
  equal = same_text(criteria, value);
}

void DATE_IN_RANGE(const std::string& criteria, const std::string& value, bool& match) {
  match = false;
  std::string v = without_blanks(value);
  if (v.empty()) return;
  std::string c = without_blanks(criteria);
  std::string low, high;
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

  std::int16_t value_day = 0, value_year = 0;
  if (!day_of(v, value_day, value_year)) return;  // an incomplete date is no date
  std::int16_t low_day = 0, low_year = 0, high_day = 0, high_year = 0;
  if (!day_of(low, low_day, low_year)) day_of("1/1/80", low_day, low_year);
  if (!day_of(high, high_day, high_year)) day_of("1/1/79", high_day, high_year);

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
