// Random numbers from the machine: identities that must differ between runs
// and between machines (a round of the change log, for one). Tests may put a
// source of their own in place; the state reset restores the machine's.
#pragma once

#include <cstdint>
#include <functional>

namespace randomness {

// 32 random bits.
std::uint32_t word();

// Installs a source (an empty function: the machine's again).
void set_source(std::function<std::uint32_t()> source);

}  // namespace randomness
