// A decimal-comma locale for the tests that prove figures never depend on
// the locale: the machine's de_DE.UTF-8, or one made with localedef in a
// folder of the test's own (LOCPATH then points there, for this process and
// the commands it starts).
#pragma once

#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace harness {

inline constexpr char kDecimalCommaLocale[] = "de_DE.UTF-8";

// Makes the decimal-comma locale loadable by this process and the commands
// it starts. False, with why, when there is none and none can be made.
inline bool make_decimal_comma_locale(const std::string& folder, std::string& why) {
  locale_t there = ::newlocale(LC_ALL_MASK, kDecimalCommaLocale, nullptr);
  if (there != nullptr) {
    ::freelocale(there);
    return true;
  }
  std::string cmd =
      "localedef -i de_DE -f UTF-8 '" + folder + "/" + kDecimalCommaLocale + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    why = "localedef could not make " + std::string(kDecimalCommaLocale) +
          " (the package 'locales' holds its sources)";
    return false;
  }
  ::setenv("LOCPATH", folder.c_str(), 1);
  return true;
}

// Switches the whole process to the decimal-comma locale.
inline bool enter_decimal_comma_locale(const std::string& folder, std::string& why) {
  if (!make_decimal_comma_locale(folder, why)) return false;
  if (std::setlocale(LC_ALL, kDecimalCommaLocale) == nullptr) {
    why = "the locale " + std::string(kDecimalCommaLocale) + " does not load";
    return false;
  }
  if (std::string(std::localeconv()->decimal_point) != ",") {
    why = std::string(kDecimalCommaLocale) + " has no decimal comma";
    return false;
  }
  return true;
}

// Back to the C locale the tests otherwise run in.
inline void leave_decimal_comma_locale() {
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
}

}  // namespace harness
