// A backend that passes everything to the harness's scripted one and notes the
// screen at every timed pause: what row 24 holds (so a test can list the
// messages MESSAGE_LINE showed), its colour, and where the cursor stood.
#pragma once

#include <string>
#include <vector>

#include "support/harness.h"

namespace shell_test {

class PauseSpy final : public platform::Backend {
 public:
  struct Pause {
    int ms;
    int x, y;  // absolute cursor
    std::string row24;
    std::uint8_t attr24;  // attribute of (1, 24)
  };

  explicit PauseSpy(harness::HeadlessBackend& kb) : kb_(kb) { platform::set_backend(this); }
  ~PauseSpy() override { platform::set_backend(&kb_); }
  PauseSpy(const PauseSpy&) = delete;
  PauseSpy& operator=(const PauseSpy&) = delete;

  int read_code() override { return kb_.read_code(); }
  bool code_waiting() override { return kb_.code_waiting(); }
  void delay(int ms) override {
    std::string r = screen::row_text(24);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    pauses.push_back({ms, screen::abs_x(), screen::abs_y(), r, screen::cell_abs(1, 24).attr});
    kb_.delay(ms);
  }
  std::int64_t now_ms() override { return kb_.now_ms(); }
  void sound(int hz) override { kb_.sound(hz); }
  void no_sound() override { kb_.no_sound(); }
  void bell() override { kb_.bell(); }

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

}  // namespace shell_test
