// Number formatting and reading (see numbers.h).
#include "base/numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace num {
namespace {

std::string pad_left(std::string s, int width) {
  if (width > 0 && static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), ' ');
  return s;
}

// The power of ten of the first significant digit of a number already
// checked by read_real ("0.05" is -2, "120e3" is 5).
long decimal_exponent(std::string_view s) {
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  long whole = 0, zeros = 0;  // significant digits before the point; zeros after it
  bool point = false, seen = false;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      point = true;
    } else if (s[i] != '0' || seen) {
      seen = true;
      if (!point) ++whole;
    } else if (point) {
      ++zeros;
    }
  }
  long exp10 = 0;
  if (i < s.size()) {
    std::string_view e = s.substr(i + 1);
    if (e[0] == '+') e.remove_prefix(1);
    if (std::from_chars(e.data(), e.data() + e.size(), exp10).ec != std::errc())
      exp10 = e[0] == '-' ? -100000 : 100000;
  }
  return (whole > 0 ? whole - 1 : -zeros - 1) + exp10;
}

}  // namespace

std::string format_real(double v, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(v)) return pad_left(std::string(width > 0 ? width : 1, '*'), width);

  // 12 significant digits: d.ddddddddddde+XX, written and read without the
  // locale (a decimal comma there would cost every figure its cents).
  char buf[40];
  char* end =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 11).ptr;
  std::string digits;
  digits.push_back(buf[0]);
  digits.append(buf + 2, 11);
  int exp10 = 0;
  const char* e = buf + 14;
  if (*e == '+') ++e;
  std::from_chars(e, end, exp10);
  int point = exp10 + 1;  // digits before the decimal point
  if (digits == "000000000000") point = 1;

  // Keep `point + decimals` digits, rounding half away from zero on the next.
  int keep = point + decimals;
  std::string kept;
  if (keep < 0) {
    kept = "";
  } else if (keep >= static_cast<int>(digits.size())) {
    kept = digits + std::string(keep - digits.size(), '0');
  } else {
    kept = digits.substr(0, keep);
    if (digits[keep] >= '5') {
      int i = keep - 1;
      while (i >= 0 && kept[i] == '9') kept[i--] = '0';
      if (i >= 0)
        ++kept[i];
      else {
        kept.insert(kept.begin(), '1');
        ++point;
      }
    }
  }
  // kept holds the digits of value * 10^decimals; split at the point.
  int total = point + decimals;
  if (static_cast<int>(kept.size()) < total) kept.insert(0, total - kept.size(), '0');
  if (static_cast<int>(kept.size()) < decimals + 1) kept.insert(0, decimals + 1 - kept.size(), '0');
  std::string ip = kept.substr(0, kept.size() - decimals);
  std::string fp = kept.substr(kept.size() - decimals);
  std::size_t nz = ip.find_first_not_of('0');
  ip = (nz == std::string::npos) ? "0" : ip.substr(nz);

  bool zero = ip == "0" && fp.find_first_not_of('0') == std::string::npos;
  std::string out = (v < 0 && !zero) ? "-" : "";
  out += ip;
  if (decimals > 0) out += "." + fp;
  return pad_left(out, width);
}

std::string format_int(long long v, int width) { return pad_left(std::to_string(v), width); }

bool read_real(std::string_view s, double& v) {
  if (s.empty()) return true;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  std::size_t digits = 0, points = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c == '.' && points == 0)
      ++points;
    else
      break;
  }
  if (digits == 0 && !(points == 1 && s.size() == 1)) return false;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t ed = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++ed;
    if (ed == 0 || i != s.size()) return false;
  }
  if (digits == 0) {  // the lone "."
    v = 0;
    return true;
  }
  // The point is always a point, whatever the locale says.
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  double r = 0;
  auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), r);
  if (ec == std::errc::result_out_of_range) {
    // Too small for a double is 0, as the reals give it; too large is no number.
    if (decimal_exponent(s) >= 0) return false;
    r = 0;
  } else if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(r)) {
    return false;
  }
  v = r;
  return true;
}

bool read_int(std::string_view s, int& v) {
  if (s.empty()) return true;
  std::size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    ++i;
  }
  if (i == s.size()) return false;
  long value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
    if (value > 32768) return false;
  }
  if (neg) value = -value;
  if (value > 32767 || value < -32768) return false;
  v = static_cast<int>(value);
  return true;
}

double round_to(double v, int decimals) {
  double r = v;
  read_real(format_real(v, 0, decimals), r);
  return r;
}

}  // namespace num
