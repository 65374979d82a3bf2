// The worksheet tests' fixture: opens the sheet as the main menu's F choice
// does, types figures line by line, and keeps a log of the row-24 messages
// (their text and display time), which vanish again before the next key.
#pragma once

#include <string>
#include <vector>

#include "base/configuration.h"
#include "platform/backend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "qualification/qualification.h"
#include "support/harness.h"

namespace qualtest {

struct Message {
  std::string text;  // row 24 while the message shows, trailing blanks removed
  int ms;            // its display time
};

// Notes what row 24 holds whenever the program pauses.
class MessageWatch final {
 public:
  MessageWatch(harness::HeadlessBackend& kb, std::vector<Message>& log) : kb_(kb) {
    kb_.on_delay = [&log](int ms) {
      std::string r = screen::row_text(24);
      while (!r.empty() && r.back() == ' ') r.pop_back();
      if (!r.empty()) log.push_back({r, ms});
    };
  }
  ~MessageWatch() { kb_.on_delay = nullptr; }
  MessageWatch(const MessageWatch&) = delete;
  MessageWatch& operator=(const MessageWatch&) = delete;

 private:
  harness::HeadlessBackend& kb_;
};

// The seven typed figures, in worksheet order (lines 1, 2, 4, 5, 8, 9, 11).
struct Figures {
  const char* income;
  const char* debts;
  const char* price;
  const char* down;
  const char* term;
  const char* rate;
  const char* taxes;
};

constexpr Figures kExample = {"5000", "500", "100000", "20000", "30", "10", "150"};

constexpr const char* kRefused = "You must enter proper numbers here, try again";
constexpr int kRefusedMs = 46 * 60;  // 46 characters with the trailing blank
constexpr const char* kHelp = "Push the `End` key when your done, use arrow keys to move around";

class Sheet : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    base::COLOR_SCREEN = true;
  }
  void TearDown() override {
    base::COLOR_SCREEN = false;
    harness::Test::TearDown();
  }

 public:
  // As the main menu's F choice: labels, an empty sheet, then the edit loop.
  int open_sheet() {
    return run([] {
      qual::QUAL_LABELS();
      for (auto& e : qual::QUAL_REC) e.clear();
      qual::QUAL_EDIT(qual::QUAL_REC, qual::QUAL_QUIT);
    });
  }

  // Types the seven figures, each ended with Enter; the cursor passes every
  // computed line and wraps to line 1.
  Sheet& fill(const Figures& f) {
    for (const char* t : {f.income, f.debts, f.price, f.down, f.term, f.rate, f.taxes}) line(t);
    return *this;
  }
  Sheet& up() { return static_cast<Sheet&>(ext(keyboard::kUp)); }
  Sheet& down() { return static_cast<Sheet&>(ext(keyboard::kDown)); }
  Sheet& end() { return static_cast<Sheet&>(ext(keyboard::kEnd)); }

  // Back to the state of a fresh test, between the cases of one test.
  void fresh() {
    while (!kb.script_done()) kb.read_code();
    platform::reset_all_state();
    base::COLOR_SCREEN = true;
    messages.clear();
    kb.bells.clear();
    kb.tones.clear();
  }

  static std::string& entry(int i) { return qual::QUAL_REC[static_cast<std::size_t>(i)]; }

  // The labels of an empty sheet, the form every whole-screen test starts from.
  static harness::Expected labels() {
    harness::Expected e;
    e.put(2, 2, "Monthly gross income-------")
        .put(2, 3, "Monthly installment debts--")
        .put(2, 4, "Total available income-----")
        .put(2, 6, "Purchase price of home-----")
        .put(2, 7, "Down payment---------------")
        .put(2, 8, "Total amount financed------")
        .put(2, 9, "Down payment percentage----")
        .put(2, 11, "Term of loan (years)-------")
        .put(2, 12, "Interest rate--------------")
        .put(2, 13, "Monthly payments (P&I)-----")
        .put(2, 15, "Monthly Taxes & Insurance--")
        .put(2, 17, "Calculated PITI------------")
        .put(2, 19, "Ratio of PITI divided by income------------------------ %")
        .put(2, 20, "Ratio of (PITI + Installment Debts) divided by income-- %")
        .put(1, 23, kHelp);
    return e;
  }

 protected:
  std::vector<Message> messages;
  MessageWatch watch{kb, messages};
};

}  // namespace qualtest
