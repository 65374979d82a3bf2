// Search criteria matching (see search_match.h).
#include "storage/search_match.h"

#include <algorithm>
#include <cstdint>

#include "listings/windows.h"
#include "shell/console.h"
#include "shell/numbers.h"
#include "storage/value_parsing.h"

namespace storage {
namespace {

std::string without_blanks(std::string s) {
  shell::REMOVE_BLANKS(s);
  return s;
}

std::uint8_t upper(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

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

void price_message() { listings::MESSAGE_BOX(PRICE_RANGE_MESSAGE); }

}  // namespace

const char* COMPARE_RECORD(const INPUT_REC& criteria, const INPUT_REC& candidate, bool& match) {
  match = false;
  const auto& crit = criteria.PACKED_ARRAY;
  auto cand = candidate.PACKED_ARRAY;

  std::size_t i = 0;
  int separators = 0;
  for (; i < crit.size(); ++i)
    if (crit[i] == FIELD_SEP && ++separators == 4) break;
  if (i == crit.size()) return COMPARE_ERROR;
  std::size_t end =
      std::find(crit.begin() + static_cast<std::ptrdiff_t>(i), crit.end(), END_MARK) - crit.begin();
  if (end == crit.size()) return COMPARE_END_ERROR;

  auto up = crit;
  for (std::size_t j = i; j < end; ++j) {
    up[j] = upper(up[j]);
    cand[j] = upper(cand[j]);
  }
  for (std::size_t j = i; j < up.size(); ++j)
    if (up[j] != ' ' && up[j] != cand[j]) return nullptr;

  // Market data: texts and percentages, then dates, then amounts.
  using Field = std::string INPUT_REC::*;
  static const Field TEXTS[] = {&INPUT_REC::PROPERTY_TYPE, &INPUT_REC::SALE_STATUS,
                                &INPUT_REC::AGENT_ONE,     &INPUT_REC::AGENT_TWO,
                                &INPUT_REC::OFFICE,        &INPUT_REC::AREA,
                                &INPUT_REC::ORIGIN,        &INPUT_REC::BUYER};
  static const Field PERCENTS[] = {&INPUT_REC::TOTAL_COMM_PCT, &INPUT_REC::AGENT_ONE_PCT,
                                   &INPUT_REC::AGENT_TWO_PCT, &INPUT_REC::REFERRAL_PCT};
  static const Field DATES[] = {&INPUT_REC::LISTING_DATE, &INPUT_REC::EXPIRATION_DATE,
                                &INPUT_REC::CLOSING_DATE};
  static const Field AMOUNTS[] = {&INPUT_REC::SELLING_PRICE, &INPUT_REC::FRANCHISE_FEE,
                                  &INPUT_REC::RESIDUALS};
  bool ok = true;
  for (Field f : TEXTS) {
    std::string c = without_blanks(criteria.*f);
    if (!c.empty()) SAME_TEXT(c, candidate.*f, ok);
    if (!ok) return nullptr;
  }
  auto numbers = [&](const auto& fields) {
    for (Field f : fields) {
      std::string c = without_blanks(criteria.*f);
      if (!c.empty() && c != "0") SAME_TEXT(c, candidate.*f, ok);
      if (!ok) return false;
    }
    return true;
  };
  if (!numbers(PERCENTS)) return nullptr;
  for (Field f : DATES) {
    std::string c = without_blanks(criteria.*f);
    if (!c.empty()) DATE_IN_RANGE(c, candidate.*f, ok);
    if (!ok) return nullptr;
  }
  if (!numbers(AMOUNTS)) return nullptr;
  match = true;
  return nullptr;
}

void SAME_TEXT(const std::string& criteria, const std::string& value, bool& equal) {
  equal = listings::UPPER_CASE(criteria) == listings::UPPER_CASE(without_blanks(value));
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

bool PRICE_RANGE(const std::string& text, double& low, double& high) {
  std::string t = without_blanks(text);
  low = 0;
  high = NO_PRICE_LIMIT;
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
      price_message();
    valid = price_part(t.substr(p + 1), false, v);
    if (valid) high = v;
    if (!valid) price_message();
    return lower_valid && valid;
  }
  if (!valid) price_message();
  return valid;
}

void PRICE_IN_RANGE(const std::string& price_text, double low, double high, bool& match,
                    bool& corrupt) {
  double price = 0;
  corrupt = !num::read_real(without_blanks(price_text), price);
  match = corrupt || (low <= price && price <= high);
}

}  // namespace storage
