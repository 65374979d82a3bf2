// Notes the screen at every timed pause of the harness's scripted backend: what row 24 holds (so a
// test can list the messages MESSAGE_LINE showed), its colour, and where the cursor stood.
#pragma once

#include <string>
#include <vector>

#include "support/harness.h"

namespace base_test {

class PauseSpy final {
 public:
  struct Pause {
    int ms;
    int x, y;  // absolute cursor
    std::string row24;
    std::uint8_t attr24;  // attribute of (1, 24)
  };

  explicit PauseSpy(harness::HeadlessBackend& kb) : kb_(kb) {
    kb_.on_delay = [this](int ms) {
      std::string r = screen::row_text(24);
      while (!r.empty() && r.back() == ' ') r.pop_back();
      pauses.push_back({ms, screen::abs_x(), screen::abs_y(), r, screen::cell_abs(1, 24).attr});
    };
  }
  ~PauseSpy() { kb_.on_delay = nullptr; }
  PauseSpy(const PauseSpy&) = delete;
  PauseSpy& operator=(const PauseSpy&) = delete;

  // The texts shown on row 24 during a pause, one per message.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& p : pauses)
      if (!p.row24.empty()) out.push_back(p.row24);
    return out;
  }

  std::vector<Pause> pauses;

 private:
  harness::HeadlessBackend& kb_;
};

}  // namespace base_test
