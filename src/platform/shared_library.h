// Shared libraries loaded while the program runs rather than by the dynamic
// loader at its start. It exists so that a library only some uses of the
// program need (PostgreSQL's client library, for a brokerage's book on a
// server) costs the programs nothing until such a use comes: no mapping, no
// relocation, no start-up time or memory of its own and of the libraries it
// pulls in, and no need for it to be installed at all where it never comes.
#pragma once

#include <string>

namespace platform {

// An opened library: its handle (nullptr: not loaded). A library once loaded
// stays loaded until the program ends, so that what was found in it stays
// valid.
struct SharedLibrary {
  void* handle = nullptr;
};

// Loads the library by its file name (the system's search path applies), with
// every symbol it needs bound at once and none of its own made visible to the
// libraries loaded after it. False, with why set to the system's reason, when
// it cannot be loaded. A name given to redirect_library() is loaded in its
// place.
bool load_library(const std::string& name, SharedLibrary& library, std::string& why);

// The address of the function of that name in the library, or nullptr when
// it holds none.
void* library_function(const SharedLibrary& library, const char* name);

// For the tests: load_library(from) loads `to` instead (an empty `to` ends
// the redirection). The state reset ends every redirection.
void redirect_library(const std::string& from, const std::string& to);

}  // namespace platform
