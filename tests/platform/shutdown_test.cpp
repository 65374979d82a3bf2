// Shutdown hooks: what runs on every clean way out of the program.
#include <gtest/gtest.h>

#include <string>

#include "platform/backend.h"

namespace {

std::string trail;

TEST(Shutdown, HooksRunNewestFirstAndSurviveFailures) {
  trail.clear();
  platform::on_shutdown("test-a", [] { trail += "a"; });
  platform::on_shutdown("test-b", [] {
    trail += "b";
    platform::end_program(1);  // a hook that ends the program again
  });
  platform::on_shutdown("test-c", [] {
    trail += "c";
    platform::run_shutdown_hooks();  // nested: returns at once
  });
  platform::run_shutdown_hooks();
  EXPECT_EQ(trail.substr(trail.size() - 3), "cba");

  platform::on_shutdown("test-b", [] { trail += "B"; });  // same name replaces
  trail.clear();
  platform::run_shutdown_hooks();
  EXPECT_NE(trail.find("cBa"), std::string::npos) << trail;
  EXPECT_EQ(trail.find('b'), std::string::npos) << trail;

  for (const char* n : {"test-a", "test-b", "test-c"}) platform::on_shutdown(n, nullptr);
  trail.clear();
  platform::run_shutdown_hooks();
  EXPECT_EQ(trail, "");
}

}  // namespace
