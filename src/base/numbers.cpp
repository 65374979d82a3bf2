// Number formatting and reading (see numbers.h).
#include "base/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace num {
namespace {

std::string pad_left(std::string s, int width) {
  if (width > 0 && static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), ' ');
  return s;
}

}  // namespace

std::string format_real(double v, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(v)) return pad_left(std::string(width > 0 ? width : 1, '*'), width);

  // 12 significant digits: d.ddddddddddde+XX
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.11e", std::fabs(v));
  std::string digits;
  digits.push_back(buf[0]);
  digits.append(buf + 2, 11);
  int exp10 = std::atoi(buf + 14);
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
  std::string text(s);
  errno = 0;
  double r = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(r)) return false;
  if (!std::isfinite(r)) return false;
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
