// The KEYSTEAD_BOOK setting and the desk's name (see book_setting.h).
#include "platform/book_setting.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/backend.h"

namespace platform {
namespace {

std::optional<std::string> forced;

StateReset reset_book_setting("platform.book_setting", [] { forced.reset(); });

}  // namespace

std::string book_setting() {
  if (forced) return *forced;
  const char* env = std::getenv("KEYSTEAD_BOOK");
  return env != nullptr ? env : "";
}

void set_book_setting(std::optional<std::string> conninfo) { forced = std::move(conninfo); }

std::string desk_name() {
  std::string user;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr)
    user = pw->pw_name;
  else
    user = std::to_string(getuid());
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return user + "@" + host;
}

}  // namespace platform
