// Random numbers from the machine (see randomness.h).
#include "platform/randomness.h"

#include <sys/random.h>

#include <chrono>
#include <random>

#include "platform/backend.h"

namespace randomness {
namespace {

std::function<std::uint32_t()> source;

platform::StateReset reset_randomness("platform.randomness", [] { source = nullptr; });

// The kernel's generator; should it fail (a very old kernel), a generator
// seeded from the clock and the address space, still different per run.
std::uint32_t machine_word() {
  std::uint32_t w = 0;
  if (::getrandom(&w, sizeof w, 0) == static_cast<ssize_t>(sizeof w)) return w;
  static std::mt19937 fallback(
      static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                 reinterpret_cast<std::uintptr_t>(&w)));
  return static_cast<std::uint32_t>(fallback());
}

}  // namespace

std::uint32_t word() { return source ? source() : machine_word(); }

void set_source(std::function<std::uint32_t()> s) { source = std::move(s); }

}  // namespace randomness
