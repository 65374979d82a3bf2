// Time: waits and the millisecond clock, virtual in headless runs.
#pragma once

#include <cstdint>

namespace timing {

// Waits ms milliseconds (the screen is presented first).
void delay(int ms);
// Milliseconds since an arbitrary start.
std::int64_t now_ms();

}  // namespace timing
