// Time through the backend.
#include "platform/timing.h"

#include "platform/backend.h"

namespace timing {

void delay(int ms) {
  auto& b = platform::backend();
  b.present();
  if (ms > 0) b.delay(ms);
}

std::int64_t now_ms() { return platform::backend().now_ms(); }

}  // namespace timing
