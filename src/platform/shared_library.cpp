// Shared libraries loaded at run time (see shared_library.h).
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <map>

#include "platform/backend.h"

namespace platform {
namespace {

// Replacement names that load_library consults before opening a file; the handle it stores is what
// library_function searches. The lookup is made once, so redirections do not chain, and one added
// later leaves an opened library as it is.
std::map<std::string, std::string> redirected;

StateReset reset_redirections("platform.shared_library", [] { redirected.clear(); });

}  // namespace

bool load_library(const std::string& name, SharedLibrary& library, std::string& why) {
  const auto it = redirected.find(name);
  const std::string& file = it != redirected.end() ? it->second : name;
  library.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library.handle != nullptr) return true;
  const char* error = dlerror();
  why = error != nullptr ? error : file + ": cannot be loaded";
  return false;
}

void* library_function(const SharedLibrary& library, const char* name) {
  // dlsym may take a null handle as a request to search the whole program, so it is stopped here.
  if (library.handle == nullptr) return nullptr;
  return dlsym(library.handle, name);
}

void redirect_library(const std::string& from, const std::string& to) {
  if (to.empty())
    redirected.erase(from);
  else
    redirected[from] = to;
}

}  // namespace platform
