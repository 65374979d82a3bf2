// The KEYSTEAD_BOOK setting and the desk's name (see book_setting.h).
#include "platform/book_setting.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"

namespace platform {
namespace {

// Answers from the environment afresh at each call, except that a book setting held here outranks
// KEYSTEAD_BOOK until it is cleared or the state is reset. The row count has no such override.
std::optional<std::string> forced;

StateReset reset_book_setting("platform.book_setting", [] { forced.reset(); });

}  // namespace

std::string book_setting() {
  // A forced empty string counts as set, so it selects the office folder even when KEYSTEAD_BOOK
  // names a book.
  if (forced) return *forced;
  const char* env = std::getenv("KEYSTEAD_BOOK");
  return env != nullptr ? env : "";
}

void set_book_setting(std::optional<std::string> conninfo) { forced = std::move(conninfo); }

std::optional<long long> book_rows_setting() {
  const char* env = std::getenv("KEYSTEAD_BOOK_ROWS");
  if (env == nullptr || *env == '\0') return std::nullopt;
  long long rows = 0;
  const char* end = env + std::strlen(env);
  const auto done = std::from_chars(env, end, rows);
  // The parse must reach the end of the text: "500x" stops at the x and gives nullopt, as does a
  // number too large for long long.
  if (done.ec != std::errc{} || done.ptr != end || rows < 0) return std::nullopt;
  return rows;
}

std::string desk_name() {
  std::string user;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr)
    user = pw->pw_name;
  else
    user = std::to_string(getuid());
  char host[256] = {};
  // The byte held back stays zero, so a host name that fills the buffer is still terminated.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return user + "@" + host;
}

}  // namespace platform
