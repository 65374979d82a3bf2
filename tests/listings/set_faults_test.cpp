// The listing screens when the data file set cannot do what is asked: a write
// that fails (a full disk, the file-size limit, an I/O error), a read-only
// set, a data drive that maps to no folder, a lock file that is no file,
// another desk holding the files, and a listing changed or deleted at another desk while it was on
// the form. Each time the user is told in a message box, nothing of the change reaches the files,
// and the set stays sound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/change_log.h"
#include "engine/transaction.h"
#include "listings/listing_fixture.h"
#include "listings/listing_menu.h"
#include "listings/set_messages.h"
#include "platform/drives.h"
#include "platform/keyboard.h"
#include "support/file_twin.h"
#include "support/permissions.h"

namespace {

using namespace listtest;

// Runs `act` each time the program asks for a key code (with the number of
// the read, from 1), then hands the code over as usual: another desk doing
// something while this one waits.
class Meddler final : public platform::Backend {
 public:
  explicit Meddler(platform::Backend& inner) : inner_(inner) {}
  int read_code() override {
    if (act) act(++reads_);
    return inner_.read_code();
  }
  bool code_waiting() override { return inner_.code_waiting(); }
  void delay(int ms) override { inner_.delay(ms); }
  std::int64_t now_ms() override { return inner_.now_ms(); }
  void sound(int hz) override { inner_.sound(hz); }
  void no_sound() override { inner_.no_sound(); }
  void bell() override { inner_.bell(); }
  std::function<void(int read)> act;

 private:
  platform::Backend& inner_;
  int reads_ = 0;
};

class SetFaults : public ListingTest {
 protected:
  void TearDown() override {
    storage::CLOSE_DATA_FILES();
    files::set_system(nullptr);
    ListingTest::TearDown();
  }
  // The set made again inside the file twin.
  void use_twin() {
    storage::CLOSE_DATA_FILES();
    files::set_system(&twin);
    storage::CREATE_DATA_FILES("B:");
    ASSERT_TRUE(storage::data_files_open());
  }
  int run_add() {
    return run([] {
      listings::DRAW_MASK();
      listings::ADD_LISTINGS();
    });
  }
  int run_menu() {
    return run([] {
      int answer = 0;
      listings::LISTING_MENU(answer);
    });
  }
  // Another desk: a child process with a state of its own opens the set,
  // does `work` and closes it again.
  static void at_another_desk(const std::function<void()>& work) {
    pid_t pid = fork();
    if (pid == 0) {
      platform::reset_all_state();
      set_mask(kListingMask, kListingFields);
      storage::OpenReport opened;
      storage::OPEN_DATA_FILES("B:", opened);
      if (opened.outcome != storage::OpenOutcome::kOpened) _exit(3);
      work();
      storage::CLOSE_DATA_FILES();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  files::FileTwin twin;
};

TEST_F(SetFaults, AWriteThatFailsStoresNothingAndSaysWhy) {
  const struct {
    int err;
    std::string message;
  } cases[] = {
      {ENOSPC, "The disk is full; the listing was not stored"},
      {EFBIG, "The listing file has reached the size limit; the listing was not stored"},
      {EIO, "The listing files could not be written; the listing was not stored"},
  };
  use_twin();
  store({.code = "K1"});
  const auto before = twin.image();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    messages.clear();
    twin.fail_write = twin.writes + 1;
    twin.fail_errno = c.err;
    twin.fail_sticky = true;
    keys("N1").ext(keyboard::kEnd);
    EXPECT_EQ(run_add(), 0);
    EXPECT_EQ(message_texts(), std::vector<std::string>{c.message});
    twin.fail_write = 0;
    EXPECT_EQ(twin.image().at("REAL.DAT"), before.at("REAL.DAT"));
    EXPECT_EQ(stored(), (std::vector<std::pair<int, std::string>>{{1, "K1"}}));
    // The desk goes on working: the same listing is stored once the disk has room.
    keys("N1").ext(keyboard::kEnd).keys("N");
    EXPECT_EQ(run_add(), 0);
    EXPECT_EQ(stored(), (std::vector<std::pair<int, std::string>>{{1, "K1"}, {2, "N1"}}));
    expect_sound_files();
    fresh_case();
    use_twin();
    store({.code = "K1"});
  }
}

// A checkpoint whose syncs fail, and fail again when its images are written
// once more: the listing is stored (the log keeps it), the user is told that
// nothing more is changed, and the listing menu is not entered again until
// the program starts afresh, whose opening recovers the listing.
TEST_F(SetFaults, FilesThatCannotBeWrittenToTheDiskStopTheChanges) {
  use_twin();
  storage::change_log::checkpoint_bytes = 1;  // every commit checkpoints
  store({.code = "K1"});
  // The next add: its round's header and its frame are synced; every sync
  // from its checkpoint on fails.
  twin.fail_sync = twin.syncs + 3;
  twin.fail_sync_sticky = true;
  keys("N1").ext(keyboard::kEnd);
  // The message fills both rows of the box, broken after its first clause.
  std::vector<std::string> boxes;
  kb.on_delay = [&](int) {
    std::string first = screen::row_text(23).substr(1, 78);
    std::string second = screen::row_text(24).substr(1, 78);
    while (!first.empty() && first.back() == ' ') first.pop_back();
    while (!second.empty() && second.back() == ' ') second.pop_back();
    if (!second.empty()) boxes.push_back(first + " " + second);
  };
  EXPECT_EQ(run_add(), 0);
  EXPECT_EQ(boxes, std::vector<std::string>{listings::kStoppedMessage});
  EXPECT_TRUE(trace.prompts.empty()) << "no \"Any more entries\"";
  boxes.clear();
  int answer = 0;
  EXPECT_EQ(run([&] { listings::LISTING_MENU(answer); }), 0);
  EXPECT_EQ(answer, 'R');
  EXPECT_EQ(boxes, std::vector<std::string>{listings::kStoppedMessage});

  storage::CLOSE_DATA_FILES();
  std::string log;
  EXPECT_TRUE(twin.contents("REAL.LOG", log)) << "the log is kept for the next start";
  twin.crash(files::FileTwin::Loss::kSyncedOnly, 1);
  auto start_again = [&] {
    platform::reset_all_state();
    platform::set_backend(&trace);
    set_mask(kListingMask, kListingFields);
    base::DATA_DRIVE = "B:";
  };
  // A start whose recovery cannot sync the files either says so too.
  start_again();
  twin.fail_sync = twin.syncs + 1;
  twin.fail_sync_sticky = true;
  boxes.clear();
  EXPECT_EQ(run([&] { listings::LISTING_MENU(answer); }), 0);
  EXPECT_EQ(answer, 'R');
  EXPECT_EQ(boxes, std::vector<std::string>{listings::kStoppedMessage});
  storage::CLOSE_DATA_FILES();
  twin.fail_sync = 0;
  start_again();
  storage::OpenReport opened;
  storage::OPEN_DATA_FILES("B:", opened);
  ASSERT_EQ(opened.outcome, storage::OpenOutcome::kOpened);
  EXPECT_GE(opened.replayed, 1);
  EXPECT_EQ(stored(), (std::vector<std::pair<int, std::string>>{{1, "K1"}, {2, "N1"}}));
  expect_sound_files();
}

TEST_F(SetFaults, AReadOnlySetIsSearchedButNotChanged) {
  store({.code = "R1", .owner = "OWNER"});
  storage::CLOSE_DATA_FILES();
  for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.LCK"}) chmod(f, 0444);
  harness::PermissionsApply apply;
  // The menu's A, E and D are refused; S finds the listing.
  keys("AEDS").keys("R1").ext(keyboard::kEnd).keys("CR");
  EXPECT_EQ(run_menu(), 0);
  std::vector<std::string> texts = message_texts();
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], listings::kReadOnlyMessage);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(texts[static_cast<std::size_t>(i)], listings::kReadOnlyRefusal);
  EXPECT_EQ(trace.prompts, (std::vector<TraceWatch::Prompt>{{"end", "R1"}}));
}

TEST_F(SetFaults, AChangeLogOfOtherFilesIsKeptAsideAndSaidOnce) {
  // The files as a backup holds them (one listing), then a change log
  // written over a later state of them (two listings, then a third), left
  // over when that backup is restored.
  store({.code = "R1"});
  storage::CLOSE_DATA_FILES();
  std::map<std::string, std::string> backup;
  for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) backup[f] = read_file(f);
  storage::OpenReport opened;
  storage::OPEN_DATA_FILES("B:", opened);
  store({.code = "R2"});
  storage::CLOSE_DATA_FILES();
  storage::OPEN_DATA_FILES("B:", opened);
  store({.code = "R3"});
  const std::string log = read_file("REAL.LOG");
  storage::CLOSE_DATA_FILES();
  for (const auto& [name, bytes] : backup) write_file(name, bytes);
  write_file("REAL.LOG", log);

  keys("R");
  EXPECT_EQ(run_menu(), 0);
  EXPECT_EQ(message_texts(),
            std::vector<std::string>{std::string(listings::kStaleLogMessage) + "REAL.LOG.stale"});
  EXPECT_TRUE(read_file("REAL.LOG.stale") == log);
  for (const auto& [name, bytes] : backup) EXPECT_TRUE(read_file(name) == bytes) << name;
  EXPECT_EQ(stored(), (std::vector<std::pair<int, std::string>>{{1, "R1"}}));
}

TEST_F(SetFaults, ADataDriveWithoutAFolderIsSaidAtOnce) {
  storage::CLOSE_DATA_FILES();
  drives::map_drive('B', dir + "/no such folder");
  keys("Y");
  int answer = 0;
  EXPECT_EQ(run([&] { listings::LISTING_MENU(answer); }), 0);
  EXPECT_EQ(answer, 'R') << "back to the main menu, not into the form";
  EXPECT_EQ(message_texts(),
            (std::vector<std::string>{"Data files do not exist", listings::kCannotCreateMessage}));
}

TEST_F(SetFaults, ALockFileThatIsNoFileIsNamedAndTheMainMenuComesBack) {
  store({.code = "L1"});
  storage::CLOSE_DATA_FILES();
  const struct {
    const char* what;
    std::function<int()> plant;
    std::string message;
  } cases[] = {
      {"a folder", [] { return mkdir("REAL.LCK", 0777); },
       "B:REAL.LCK is a folder, not a regular file; remove it, then try again"},
      {"a FIFO", [] { return mkfifo("REAL.LCK", 0666); },
       "B:REAL.LCK is a FIFO, not a regular file; remove it, then try again"},
      {"a link", [] { return symlink("/tmp", "REAL.LCK"); },
       "B:REAL.LCK is a symbolic link, not a regular file; remove it, then try again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("REAL.LCK");
    ASSERT_EQ(c.plant(), 0);
    messages.clear();
    int answer = 0;
    EXPECT_EQ(run([&] { listings::LISTING_MENU(answer); }), 0);
    EXPECT_EQ(answer, 'R') << "back to the main menu";
    EXPECT_EQ(message_texts(), std::vector<std::string>{c.message});
    EXPECT_FALSE(storage::data_files_open());
  }
  std::filesystem::remove_all("REAL.LCK");
}

TEST_F(SetFaults, AnotherDeskHoldingTheFilesShowsANoticeAndEscGivesUp) {
  use_twin();
  store({.code = "W1"});
  Meddler meddler(trace);
  platform::set_backend(&meddler);
  // While the menu waits for A, another desk takes the files; it lets them
  // go before R.
  meddler.act = [&](int read) { twin.busy_tries = read == 1 ? 1000000 : 0; };
  bool noticed = false;
  kb.on_poll = [&] { noticed |= screen::row_text(24).find(listings::kInUseNotice) == 0; };
  keys("A").during(27, 3).keys("R");
  int answer = 0;
  EXPECT_EQ(run([&] { listings::LISTING_MENU(answer); }), 0);
  EXPECT_TRUE(noticed);
  EXPECT_GE(twin.clock, 1000) << "the notice comes after about a second";
  EXPECT_EQ(message_texts(), std::vector<std::string>{listings::kGaveUpMessage});
  EXPECT_EQ(answer, 'R');
  EXPECT_EQ(stored(), (std::vector<std::pair<int, std::string>>{{1, "W1"}}));
}

TEST_F(SetFaults, AnEditOrDeleteOfAListingChangedElsewhereIsRefused) {
  const struct {
    const char* label;
    char mode;
    std::function<void()> elsewhere;
    std::string script;  // after the listing is on the form
    std::string message;
    std::vector<std::pair<int, std::string>> after;
  } cases[] = {
      {"edit of a listing deleted elsewhere",
       listings::kEditMode,
       [] {
         storage::FIELD_VALUES v{};
         std::int16_t R = 1;
         storage::INPUT_REC rec = storage::stored_rec(R);
         std::int16_t status = 0;
         EXPECT_TRUE(storage::INPUNPACK(rec, v, status));
         EXPECT_EQ(storage::remove_listing(v, rec, R), storage::ListingOutcome::kDone);
       },
       "\tNEW OWNER\x1bOC",
       listings::kDeletedElsewhereMessage,
       {{2, "E2"}}},
      {"delete of a listing changed elsewhere",
       listings::kDeleteMode,
       [] {
         std::int16_t R = 1;
         storage::INPUT_REC rec = storage::stored_rec(R);
         storage::FIELD_VALUES v{};
         std::int16_t status = 0;
         EXPECT_TRUE(storage::INPUNPACK(rec, v, status));
         std::string k1, k2;
         storage::make_listing_keys(v, k1, k2);
         storage::FIELD_VALUES changed = v;
         changed[4] = "CHANGED   ";
         storage::INPUT_REC out = rec;
         EXPECT_EQ(storage::replace_listing(k1, k2, rec, changed, out, R),
                   storage::ListingOutcome::kDone);
       },
       "YDC",
       listings::kChangedElsewhereMessage,
       {{1, "E1"}, {2, "E2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_case();
    store({.code = "E1", .owner = "OWNER"});
    store({.code = "E2", .owner = "OTHER"});
    storage::CLOSE_DATA_FILES();
    Meddler meddler(trace);
    platform::set_backend(&meddler);
    // After "E1" and End the listing is on the form; the other desk acts
    // before the first key of the flow.
    meddler.act = [&](int read) {
      if (read == 5) at_another_desk(c.elsewhere);
    };
    keys("E1").ext(keyboard::kEnd);
    for (std::size_t i = 0; i < c.script.size(); ++i) {
      if (c.script[i] == '\x1b') {
        ext(keyboard::kEnd);
        ++i;
      } else {
        key(static_cast<unsigned char>(c.script[i]));
      }
    }
    storage::OpenReport opened;
    storage::OPEN_DATA_FILES("B:", opened);
    ASSERT_EQ(opened.outcome, storage::OpenOutcome::kOpened);
    EXPECT_EQ(run_search(c.mode), 0);
    platform::set_backend(&trace);
    std::vector<std::string> texts = message_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.message), texts.end());
    EXPECT_EQ(stored(), c.after);
    expect_sound_files();
  }
}

}  // namespace
