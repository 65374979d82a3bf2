// Shared libraries loaded at run time: a library the system has is loaded and
// its functions found and called; a name it lacks, or a function a library
// lacks, is told; and a redirection, which the tests use to take a library
// away, loads the other name until the state reset ends it.
#include "platform/shared_library.h"

#include <gmock/gmock.h>

#include <cstring>

#include "platform/backend.h"

namespace {

using ::testing::HasSubstr;

constexpr const char* kAbsent = "libkeystead-absent.so.0";

TEST(SharedLibrary, LoadsALibraryAndFindsItsFunctions) {
  platform::SharedLibrary libc;
  std::string why;
  ASSERT_TRUE(platform::load_library("libc.so.6", libc, why)) << why;
  auto* length =
      reinterpret_cast<decltype(&std::strlen)>(platform::library_function(libc, "strlen"));
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
  EXPECT_EQ(platform::library_function(libc, "PQconnectdbParams"), nullptr);
  EXPECT_EQ(platform::library_function(platform::SharedLibrary{}, "strlen"), nullptr);
}

TEST(SharedLibrary, ALibraryTheSystemLacksIsToldByName) {
  platform::SharedLibrary library;
  std::string why;
  EXPECT_FALSE(platform::load_library(kAbsent, library, why));
  EXPECT_EQ(library.handle, nullptr);
  EXPECT_THAT(why, HasSubstr(kAbsent));
}

TEST(SharedLibrary, ARedirectionLoadsTheOtherNameUntilTheReset) {
  platform::SharedLibrary library;
  std::string why;
  platform::redirect_library("libc.so.6", kAbsent);
  EXPECT_FALSE(platform::load_library("libc.so.6", library, why));
  EXPECT_THAT(why, HasSubstr(kAbsent));
  platform::redirect_library("libc.so.6", "");
  EXPECT_TRUE(platform::load_library("libc.so.6", library, why)) << why;

  platform::redirect_library(kAbsent, "libc.so.6");
  EXPECT_TRUE(platform::load_library(kAbsent, library, why)) << why;
  platform::reset_all_state();
  EXPECT_FALSE(platform::load_library(kAbsent, library, why));
}

}  // namespace
