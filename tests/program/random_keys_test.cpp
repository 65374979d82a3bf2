// Random keystrokes through the whole program: from start-up, with the standard
// mask and a configuration file, long random key sequences reach into every
// screen. Whatever is typed, the program must end with status 0 (Q at the main
// menu, or declining to create the listing files, which ends it on purpose) or
// wait for more keys; it must never show "inf", "nan" or the stars of a value
// that is not finite, never put the cursor or the window off the screen, never
// spin without reading keys, and it must leave the listing files sound.
//
// The sequences come from fixed seeds, so every run is reproducible. Knobs for
// longer local runs (environment variables):
//   KEYSTEAD_RANDOM_RUNS   number of seeds (default a few, for every build)
//   KEYSTEAD_RANDOM_FIRST  first seed (default 1)
//   KEYSTEAD_RANDOM_KEYS   strokes per run (default 1500)
// A failure names its seed and lists the strokes the program read; the seed
// alone reproduces it: KEYSTEAD_RANDOM_FIRST=<seed> KEYSTEAD_RANDOM_RUNS=1.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "book/data_file_set.h"
#include "book/folder_check.h"
#include "book/listing_record.h"
#include "engine/file_check.h"
#include "engine/keyed_files.h"
#include "platform/backend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "services/set_check.h"
#include "support/harness.h"
#include "support/stored_listing.h"
#include "ui/mask_loading.h"

namespace {

using harness::HeadlessBackend;
using Stroke = HeadlessBackend::Stroke;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  return std::atoi(v);
}

const int kRuns = env_int("KEYSTEAD_RANDOM_RUNS", 16);
const int kFirstSeed = env_int("KEYSTEAD_RANDOM_FIRST", 1);
const int kKeysPerRun = env_int("KEYSTEAD_RANDOM_KEYS", 1500);

// Limits that tell a hang from work: "is a key waiting?" questions and timed
// pauses in a row without a key read. The longest legitimate computation (the
// rate search, a long schedule) polls a few thousand times.
constexpr long kMaxPollsWithoutRead = 2'000'000;
constexpr long kMaxDelaysWithoutRead = 200'000;

// ---------------------------------------------------------------- strokes

constexpr int kExtended[] = {
    keyboard::kF1,   keyboard::kF2,    keyboard::kF3,       keyboard::kF4,   keyboard::kF5,
    keyboard::kF6,   keyboard::kF7,    keyboard::kF8,       keyboard::kF9,   keyboard::kF10,
    keyboard::kF11,  keyboard::kF12,   keyboard::kHome,     keyboard::kUp,   keyboard::kPgup,
    keyboard::kLeft, keyboard::kRight, keyboard::kEnd,      keyboard::kDown, keyboard::kPgdn,
    keyboard::kIns,  keyboard::kDel,   keyboard::kCtrlHome,
};

// The generator: weighted toward what reaches deep into the screens (menu
// letters, numbers and the keys that move through forms), Q kept rare so that
// a run is not over at its first visit to the main menu. It never types '*',
// nor n, a, i or f in lower case, so no field it fills can show stars or the
// words "nan" and "inf" that the screen scan looks for.
class Keys {
 public:
  explicit Keys(std::uint32_t seed) : rng_(seed) {}

  std::vector<Stroke> make(int count) {
    std::vector<Stroke> out;
    while (static_cast<int>(out.size()) < count) add_next(out);
    return out;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  void plain(std::vector<Stroke>& out, int code) {
    Stroke s{{code}};
    int r = pick(100);
    if (r < 3) {
      s.mode = HeadlessBackend::Mode::kAhead;
    } else if (r < 4) {
      s.mode = HeadlessBackend::Mode::kDuring;
      s.polls = pick(200);
    }
    out.push_back(s);
  }

  void text(std::vector<Stroke>& out, const std::string& t) {
    for (char c : t) plain(out, static_cast<unsigned char>(c));
  }

  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + pick(10));
    return s;
  }

  // A figure at or past the edge of what the arithmetic holds.
  std::string extreme() {
    switch (pick(8)) {
      case 0:
        return "1" + digits(20 + pick(30));
      case 1:
        return "1e" + std::to_string(30 + pick(300));
      case 2:
        return "9.9E307";
      case 3:
        return "0";
      case 4:
        return ".";
      case 5:
        return "-" + digits(1 + pick(6));
      case 6:
        return "0." + std::string(static_cast<std::size_t>(10 + pick(40)), '0') + "1";
      default:
        return "99999999.99";
    }
  }

  // A figure, a date or a range as a user would type them, then Enter or Tab.
  void phrase(std::vector<Stroke>& out) {
    std::string t;
    switch (pick(8)) {
      case 0:
        t = digits(1 + pick(7));
        break;
      case 1:
        t = digits(1 + pick(6)) + "." + digits(1 + pick(2));
        break;
      case 2:
        t = "$" + digits(1 + pick(3)) + "," + digits(3);
        break;
      case 3:
        t = digits(1 + pick(2));
        break;  // a term or a rate
      case 4:
        t = std::to_string(1 + pick(12)) + "/" + std::to_string(1 + pick(31)) + "/" + digits(2);
        break;
      case 5:
        t = std::to_string(1 + pick(12)) + "/" + digits(2);
        break;
      case 6:
        t = digits(5 + pick(2)) + "-" + digits(5 + pick(2));
        break;
      default:
        t = extreme();
        break;
    }
    text(out, t);
    plain(out, pick(3) == 0 ? '\t' : '\r');
  }

  void ext(std::vector<Stroke>& out, int scan) { out.push_back(Stroke{{27, scan}}); }

  std::string figure() {
    switch (pick(5)) {
      case 0:
        return std::to_string(1 + pick(45));  // a term
      case 1:
        return std::to_string(1 + pick(20)) + "." + digits(pick(3));  // a rate
      case 2:
        return "$" + std::to_string(10 + pick(990)) + "," + digits(3);
      case 3:
        return std::to_string(1000 + pick(900000));
      default:
        return extreme();
    }
  }

  std::string short_date() { return std::to_string(1 + pick(12)) + "/" + digits(2); }

  // A stretch of keys that a user who knows the screens would type: a loan
  // worked out and its tables asked for, a worksheet filled in, a listing
  // added with its market data, a search and its browsing, the configuration
  // answered again. Noise between and inside them sends them astray in ever
  // new ways.
  void burst(std::vector<Stroke>& out) {
    switch (pick(8)) {
      case 0:
      case 1: {  // a loan: three figures of four, then a table
        plain(out, 'A');
        int blank = pick(5);  // 4: the payment is the one left out
        for (int k = 0; k < 4; ++k) {
          if (k == 3 && blank == 4) break;
          if (k == blank) {
            plain(out, '\r');
            continue;
          }
          static const char* const kFigures[][2] = {
              {"100000", "250000"}, {"30", "15"}, {"10", "7.5"}, {"877.58", "1500"}};
          text(out, pick(3) == 0 ? figure() : kFigures[k][pick(2)]);
          plain(out, '\r');
        }
        if (blank == 2 && pick(3) == 0) {  // Esc while the rate is searched for
          out.push_back(Stroke{{27}, HeadlessBackend::Mode::kDuring, pick(3000)});
          break;
        }
        if (pick(2)) {
          plain(out, 'M');
          for (int k = pick(4); k > 0; --k) plain(out, '\r');
          break;
        }
        plain(out, 'A');
        bool print = pick(3) == 0;
        plain(out, print ? 'Y' : 'N');
        if (print) {
          text(out, "SMYTH\rJONES\r");
          plain(out, '\r');
        }
        bool balloon = pick(3) == 0;
        plain(out, balloon ? 'Y' : 'N');
        if (balloon) text(out, short_date() + "\r");
        text(out, (pick(3) ? short_date() : std::string()) + "\r");
        text(out, (pick(2) ? std::to_string(1 + pick(12)) : std::string()) + "\r");
        for (int k = pick(20); k > 0; --k) {
          if (pick(4) == 0)
            ext(out, keyboard::kPgdn);
          else
            plain(out, pick(3) ? '\r' : 'Y');
        }
        break;
      }
      case 2:  // the worksheet
        plain(out, 'F');
        for (int k = 1 + pick(16); k > 0; --k) {
          text(out, pick(4) ? figure() : std::string());
          plain(out, '\r');
        }
        break;
      case 3: {  // a listing added, with market data now and then
        plain(out, 'L');
        plain(out, 'Y');
        plain(out, 'A');
        text(out, "K" + digits(1 + pick(4)));
        plain(out, '\t');
        text(out, pick(2) ? "SMYTH" : "BROWN");
        plain(out, '\t');
        text(out, pick(4) ? std::to_string(50000 + pick(400000)) : figure());
        for (int k = pick(6); k > 0; --k) {
          plain(out, '\t');
          text(out, pick(2) ? digits(1 + pick(4)) : "ELM");
        }
        if (pick(2)) {
          ext(out, keyboard::kF1);
          for (int k = pick(10); k > 0; --k) {
            text(out, pick(2) ? figure() : "AGENT");
            plain(out, '\r');
          }
          ext(out, keyboard::kEnd);
        }
        ext(out, keyboard::kEnd);
        plain(out, pick(3) ? 'N' : 'Y');
        break;
      }
      case 4: {  // a search, then browsing
        plain(out, 'L');
        plain(out, 'Y');
        static const char kModes[] = "SSED";
        plain(out, kModes[pick(4)]);
        if (pick(2)) text(out, "L10" + digits(1));
        if (pick(2)) {
          plain(out, '\t');
          text(out, pick(2) ? "SMYTH" : "JONES");
        }
        if (pick(2)) {
          plain(out, '\t');
          text(out,
               std::to_string(50000 + pick(100000)) + "-" + std::to_string(150000 + pick(200000)));
        }
        ext(out, keyboard::kEnd);
        for (int k = pick(8); k > 0; --k) {
          switch (pick(5)) {
            case 0:
              ext(out, keyboard::kF1 + pick(10));
              break;
            case 1:
              plain(out, 'F');
              break;
            case 2:
              plain(out, 'Y');
              break;
            case 3:
              plain(out, 'D');
              break;
            default:
              plain(out, 'N');
              break;
          }
        }
        break;
      }
      case 5:
      case 6: {  // listings deleted or edited, their codes changed
        plain(out, 'L');
        bool edit = pick(2);
        plain(out, edit ? 'E' : 'D');
        text(out, "L" + std::to_string(100 + pick(pick(3) ? 60 : 300)));
        ext(out, keyboard::kEnd);
        if (edit) {
          for (int k = pick(3); k > 0; --k) plain(out, '\t');
          plain(out, 25);  // Ctrl-Y: the field's rest goes
          text(out, pick(2) ? "L" + std::to_string(100 + pick(60)) : "K" + digits(2));
          ext(out, keyboard::kEnd);
          plain(out, pick(2) ? 'T' : 'Q');
        } else {
          plain(out, 'Y');
          plain(out, 'D');
        }
        plain(out, pick(2) ? 'N' : 'F');
        if (pick(2)) ext(out, keyboard::kF1 + pick(10));
        break;
      }
      default:  // the configuration again
        plain(out, 'R');
        plain(out, pick(2) ? 'P' : 'L');
        text(out, "ACME HOMES\r");
        plain(out, pick(2) ? 'P' : 'C');
        plain(out, pick(2) ? 'Y' : 'N');
        plain(out, pick(2) ? 'B' : 'C');
        break;
    }
  }

  void add_next(std::vector<Stroke>& out) {
    if (pick(100) < 4) return burst(out);
    int r = pick(1000);
    if (r < 60) {  // main menu and listing menu letters
      static const char kMenu[] = "AFLRSEDYNMPCBT";
      plain(out, kMenu[pick(static_cast<int>(sizeof kMenu) - 1)]);
    } else if (r < 61) {
      if (pick(3) == 0) plain(out, pick(2) ? 'Q' : 'q');
    } else if (r < 260) {
      plain(out, '0' + pick(10));
    } else if (r < 320) {
      static const char kPunct[] = ".$,/- ";
      plain(out, kPunct[pick(static_cast<int>(sizeof kPunct) - 1)]);
    } else if (r < 430) {
      char c = static_cast<char>('a' + pick(26));
      if (c == 'q') c = 'p';
      // Lower case only where the letter cannot help spell "nan" or "inf".
      bool lower = pick(2) && std::string_view("nafi").find(c) == std::string_view::npos;
      plain(out, lower ? c : std::toupper(c));
    } else if (r < 490) {
      phrase(out);
    } else if (r < 610) {
      plain(out, '\r');
    } else if (r < 650) {
      plain(out, '\t');
    } else if (r < 690) {
      plain(out, 8);
    } else if (r < 730) {
      plain(out, 27);
    } else if (r < 960) {
      Stroke s{{27, kExtended[pick(static_cast<int>(std::size(kExtended)))]}};
      if (pick(100) < 3) s.mode = HeadlessBackend::Mode::kAhead;
      out.push_back(s);
    } else {
      plain(out, 1 + pick(26));  // Ctrl-letters, Ctrl-C (the break key) among them
    }
  }

  std::mt19937 rng_;
};

std::string stroke_name(const Stroke& s) {
  std::string prefix = s.mode == HeadlessBackend::Mode::kAhead    ? "~"
                       : s.mode == HeadlessBackend::Mode::kDuring ? "@"
                                                                  : "";
  if (s.codes.size() == 2) {
    int scan = s.codes[1];
    if (scan >= keyboard::kF1 && scan <= keyboard::kF10)
      return prefix + "<F" + std::to_string(scan - 58) + ">";
    switch (scan) {
      case keyboard::kF11:
        return prefix + "<F11>";
      case keyboard::kF12:
        return prefix + "<F12>";
      case keyboard::kHome:
        return prefix + "<Home>";
      case keyboard::kUp:
        return prefix + "<Up>";
      case keyboard::kPgup:
        return prefix + "<PgUp>";
      case keyboard::kLeft:
        return prefix + "<Left>";
      case keyboard::kRight:
        return prefix + "<Right>";
      case keyboard::kEnd:
        return prefix + "<End>";
      case keyboard::kDown:
        return prefix + "<Down>";
      case keyboard::kPgdn:
        return prefix + "<PgDn>";
      case keyboard::kIns:
        return prefix + "<Ins>";
      case keyboard::kDel:
        return prefix + "<Del>";
      case keyboard::kCtrlHome:
        return prefix + "<^Home>";
      default:
        return prefix + "<ext " + std::to_string(scan) + ">";
    }
  }
  int c = s.codes[0];
  switch (c) {
    case 13:
      return prefix + "<Enter>";
    case 9:
      return prefix + "<Tab>";
    case 8:
      return prefix + "<BS>";
    case 27:
      return prefix + "<Esc>";
    case ' ':
      return prefix + "<Sp>";
    default:
      break;
  }
  if (c < 32) return prefix + "<^" + static_cast<char>('A' + c - 1) + ">";
  return prefix + static_cast<char>(c);
}

// ---------------------------------------------------------------- checks

// Something the program must never do; thrown from the watching backend so
// the run stops where it happened.
struct Finding {
  std::string what;
};

// What a number shows when its arithmetic has gone wrong: the stars the
// formatting routine writes for a value that is not finite (any '*' but those
// of the amortization table's "*** Calculating ***" notice, since the keys
// typed never hold one), and the words "nan", "inf" and "infinity" that a
// value formatted by any other means would show (in lower case, which the
// keys typed never spell).
bool is_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// True when the n letters at p are `word`.
bool spells(const char* p, std::size_t n, const char* word) {
  return std::strlen(word) == n && std::memcmp(p, word, n) == 0;
}

// Checked at every key read, so written as plain pointer loops that stay
// cheap in the unoptimised sanitizer build.
std::string text_garbage(const char* row, std::size_t n) {
  static constexpr char kNotice[] = "*** Calculating ***";
  constexpr std::size_t kNoticeLen = sizeof kNotice - 1;
  std::size_t i = 0;
  while (i < n) {
    if (row[i] == '*') {
      if (n - i >= kNoticeLen && std::memcmp(row + i, kNotice, kNoticeLen) == 0) {
        i += kNoticeLen;
        continue;
      }
      std::size_t end = i;
      while (end < n && row[end] == '*') ++end;
      return "\"" + std::string(row + i, end - i) + "\"";
    }
    if (!is_letter(row[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < n && is_letter(row[i])) ++i;
    const char* w = row + start;
    std::size_t len = i - start;
    if (spells(w, len, "inf") || spells(w, len, "nan") || spells(w, len, "infinity"))
      return "\"" + std::string(w, len) + "\"";
  }
  return "";
}

std::string screen_garbage() {
  static screen::Snapshot cells;
  screen::save(cells);
  const screen::Cell* cell = cells.data();
  char row[screen::kCols];
  for (int y = 1; y <= screen::kRows; ++y) {
    for (int x = 0; x < screen::kCols; ++x) row[x] = static_cast<char>((cell++)->ch);
    if (std::string bad = text_garbage(row, screen::kCols); !bad.empty())
      return bad + " on row " + std::to_string(y);
  }
  return "";
}

std::string printed_garbage(const std::string& printed) {
  std::istringstream in(printed);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (std::string bad = text_garbage(line.data(), line.size()); !bad.empty())
      return bad + " on printed line " + std::to_string(n);
  }
  return "";
}

std::string off_screen() {
  int x1, y1, x2, y2;
  screen::window_bounds(x1, y1, x2, y2);
  const int cx = screen::abs_x(), cy = screen::abs_y();
  const bool window_on =
      x1 >= 1 && y1 >= 1 && x2 <= screen::kCols && y2 <= screen::kRows && x1 <= x2 && y1 <= y2;
  const bool cursor_in = cx >= x1 && cx <= x2 && cy >= y1 && cy <= y2;
  if (window_on && cursor_in) return "";
  auto at = [](int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; };
  return "window " + at(x1, y1) + "-" + at(x2, y2) + ", cursor " + at(cx, cy);
}

std::string problems(const std::vector<std::string>& found) {
  std::string s;
  for (const std::string& p : found) s += "  " + p + "\n";
  return s;
}

// Stands between the program and the scripted keyboard: checks the screen the
// user sees at every key read and every timed message, and tells a hang from
// work by the polls and pauses between two key reads.
class Watch final : public platform::Backend {
 public:
  explicit Watch(HeadlessBackend& kb) : kb_(kb) {}

  int read_code() override {
    check();
    polls_ = delays_ = 0;
    return kb_.read_code();
  }
  bool code_waiting() override {
    if (++polls_ > kMaxPollsWithoutRead)
      throw Finding{"asks for keys endlessly without reading one"};
    return kb_.code_waiting();
  }
  void delay(int ms) override {
    if (ms >= kShownMs) check();
    if (++delays_ > kMaxDelaysWithoutRead) throw Finding{"pauses endlessly without reading a key"};
    kb_.delay(ms);
  }
  std::int64_t now_ms() override { return kb_.now_ms(); }
  void sound(int hz) override { kb_.sound(hz); }
  void no_sound() override { kb_.no_sound(); }
  void bell() override { kb_.bell(); }

 private:
  // Pauses at least this long show a message; shorter ones are animation.
  static constexpr int kShownMs = 50;

  void check() {
    if (screen::generation() == checked_) return;
    checked_ = screen::generation();
    if (std::string bad = screen_garbage(); !bad.empty()) throw Finding{"the screen shows " + bad};
    if (std::string off = off_screen(); !off.empty()) throw Finding{"off the screen: " + off};
  }

  HeadlessBackend& kb_;
  long polls_ = 0, delays_ = 0;
  std::uint64_t checked_ = ~std::uint64_t{0};
};

// ---------------------------------------------------------------- the runs

struct Setting {
  bool color;       // COLOR_SCREEN in CONFIG.DTA
  bool monochrome;  // the display mode
  int listings;     // listings stored before the run; -1: no data files
};

Setting setting_for(int seed) {
  // Sixty listings fill index pages past their split; three hundred give the
  // trees a third level.
  static const int kStored[] = {-1, 0, 6, 60, 300};
  return Setting{seed % 2 == 0, (seed / 2) % 2 == 1, kStored[(seed / 4) % 5]};
}

class RandomKeys : public harness::Test, public ::testing::WithParamInterface<int> {
 protected:
  // A data file set holding `count` listings, made through the storage layer
  // with the standard mask, then closed; the program state is put back.
  void prepare_files(int count) {
    base::LOAD_MASK();
    base::DATA_DRIVE = "B:";
    storage::CREATE_DATA_FILES(base::DATA_DRIVE);
    for (int k = 0; k < count; ++k) {
      storage::FIELD_VALUES v{};
      v[1] = "L" + std::to_string(100 + k);
      static const char* const kOwners[] = {"SMITH", "JONES", "BROWN"};
      v[2] = kOwners[k % 3];
      v[3] = std::to_string(90000 + 15000 * k);
      v[4] = std::to_string(10 + k) + " ELM STREET";
      storage::PAD_FIELDS(v);
      storage::INPUT_REC rec{};
      storage::NORMALISE_MARKET(rec);
      std::int16_t R = 0;
      ASSERT_EQ(storage::store_new_listing(v, rec, R), storage::ListingOutcome::kDone);
    }
    storage::CLOSE_DATA_FILES();
    platform::reset_all_state();
    platform::set_backend(&kb);
  }

  // The strokes the program read, in order (every code it read, flushed ones
  // included, went through the keyboard in script order).
  std::string read_strokes(const std::vector<Stroke>& script) const {
    std::ostringstream out;
    std::int64_t codes = 0;
    std::size_t n = 0;
    for (const Stroke& s : script) {
      if (codes >= kb.reads) break;
      codes += static_cast<std::int64_t>(s.codes.size());
      out << stroke_name(s) << ' ';
      ++n;
    }
    return std::to_string(n) + " strokes: " + out.str();
  }

  // The listing files, when any exist: all three there, the checker content
  // with each on disk, and the consistency rules over the set reopened.
  std::string file_problems() {
    const bool dat = file_exists("REAL.DAT"), in1 = file_exists("REAL.IN1"),
               in2 = file_exists("REAL.IN2");
    if (!dat && !in1 && !in2) return "";
    if (!dat || !in1 || !in2) return "only part of the data file set exists\n";
    std::string found;
    if (storage::data_files_open()) {
      // Stopped during a visit: what is open must hold, and so must what a
      // program killed here would leave on disk.
      std::vector<std::string> open = storage::check_data_files();
      if (!open.empty()) found += "open set:\n" + problems(open);
    }
    auto disk = [&](const char* name, const storage::CheckResult& r) {
      if (!r.opened || !r.problems.empty())
        found += std::string(name) + " on disk:\n" + problems(r.problems);
    };
    disk("REAL.DAT", storage::check_data_file("B:REAL.DAT", storage::kDataRecLen));
    disk("REAL.IN1", storage::check_index_file("B:REAL.IN1", storage::kCodeKeyLength, false));
    disk("REAL.IN2", storage::check_index_file("B:REAL.IN2", storage::kSecondKeyLength, true));
    storage::CLOSE_DATA_FILES();

    storage::INIT_INDEX();
    storage::OPEN_FILE(storage::LISTING_FILE, "B:REAL.DAT", storage::kDataRecLen);
    storage::OPEN_INDEX(storage::CODE_INDEX, "B:REAL.IN1", storage::kCodeKeyLength, 0);
    storage::OPEN_INDEX(storage::SECOND_INDEX, "B:REAL.IN2", storage::kSecondKeyLength, 1);
    if (!storage::data_files_open()) return found + "the data file set does not open again\n";
    std::vector<std::string> reopened = storage::check_data_files();
    if (!reopened.empty()) found += "reopened set:\n" + problems(reopened);
    storage::CLOSE_DATA_FILES();
    return found;
  }
};

TEST_P(RandomKeys, ProgramSurvivesRandomKeys) {
  const int seed = GetParam();
  const Setting set = setting_for(seed);
  install_standard_mask();
  write_config(seed % 3 == 0, seed % 5 != 0, "RANDOM REALTY", set.color);
  if (set.listings >= 0) prepare_files(set.listings);
  if (HasFatalFailure()) return;
  screen::set_monochrome(set.monochrome);

  // Start-up's notice takes the first key.
  std::vector<Stroke> script{{{13}}};
  for (Stroke& s : Keys(static_cast<std::uint32_t>(seed)).make(kKeysPerRun)) script.push_back(s);
  for (const Stroke& s : script) kb.add(s);

  Watch watch(kb);
  platform::set_backend(&watch);

  std::string finding;
  int status = 0;
  try {
    status = run_program();
    if (status != 0 && status != harness::kScriptEnded)
      finding = "the program ended with status " + std::to_string(status);
    else if (std::string bad = screen_garbage(); !bad.empty())
      finding = "the last screen shows " + bad;
    else if (std::string bad = printed_garbage(printed); !bad.empty())
      finding = "the printed report shows " + bad;
  } catch (const Finding& f) {
    finding = f.what;
    platform::run_shutdown_hooks();
  }
  platform::set_backend(&kb);
  const std::string screen_text = dump();
  const std::string keys_read = read_strokes(script);
  if (finding.empty()) finding = file_problems();

  EXPECT_TRUE(finding.empty()) << "seed " << seed << (set.color ? ", colour" : ", black-and-white")
                               << (set.monochrome ? ", monochrome display" : "")
                               << ", listings stored before: " << set.listings << "\n"
                               << finding << "\nrerun: KEYSTEAD_RANDOM_FIRST=" << seed
                               << " KEYSTEAD_RANDOM_RUNS=1 KEYSTEAD_RANDOM_KEYS=" << kKeysPerRun
                               << "\n"
                               << keys_read << "\nscreen:\n"
                               << screen_text;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomKeys, ::testing::Range(kFirstSeed, kFirstSeed + kRuns));

}  // namespace
