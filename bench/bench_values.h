// What the benchmarks make their listings from: counts taken from the
// environment, and a small deterministic hash, so that every listing's
// values follow from its number.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace bench {

// The count an environment variable names, or fallback when it is unset or
// not between 1 and most.
inline int env_count(const char* name, int fallback, int most) {
  const char* env = std::getenv(name);
  const int n = env ? std::atoi(env) : fallback;
  return n > 0 && n <= most ? n : fallback;
}

inline unsigned mix(int i, unsigned salt) {
  unsigned h = static_cast<unsigned>(i) * 2654435761u ^ (salt * 40503u);
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return h;
}

// One entry of a list, picked by the hash of i under salt.
template <std::size_t N>
const char* pick(const char* const (&list)[N], int i, unsigned salt) {
  return list[mix(i, salt) % N];
}

}  // namespace bench
