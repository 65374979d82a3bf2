// A fixture for the loan screens: the settings they read, a record of every
// timed pause (so a message that is gone again can still be checked), and the
// loan screen opened the way the main menu opens it.
#pragma once

#include <string>
#include <vector>

#include "base/configuration.h"
#include "loans/loan_entry.h"
#include "support/harness.h"
#include "ui/console.h"

namespace loantest {

// What the screen showed while the program paused.
struct Pause {
  int ms;
  std::string row22, row24;
  std::uint8_t attr24;  // colour of (1, 24)
};

class LoanTest : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    base::COLOR_SCREEN = true;
    base::PLAIN_PAPER = true;
    base::PAUSE_PAGES = false;
    base::COMPANY_NAME.clear();
    kb.on_delay = [this](int ms) {
      if (ms > 2) pauses.push_back({ms, row(22), row(24), attr(1, 24)});
    };
  }
  void TearDown() override {
    kb.on_delay = nullptr;
    kb.on_poll = nullptr;
    harness::Test::TearDown();
  }

  // The message-line texts shown so far, in order: a text on row 24 that stays
  // for 60 ms per character.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& p : pauses)
      if (!p.row24.empty() && p.ms == 60 * static_cast<int>(p.row24.size())) out.push_back(p.row24);
    return out;
  }

  // The loan screen as main-menu choice A opens it: cleared, bars drawn.
  int open_loan_screen() {
    return run([] {
      screen::clr_scr();
      base::WIPE_BARS();
      loans::LOAN_ENTRY();
    });
  }

  // The two bars of rows 1 and 8 (column 80 stays empty).
  static harness::Expected with_bars() {
    harness::Expected e;
    std::string bar(79, '\xb1');
    e.put(1, 1, bar).put(1, 8, bar);
    return e;
  }

  std::vector<Pause> pauses;
};

}  // namespace loantest
