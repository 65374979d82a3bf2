// keystead-files beside other desks and at the limits of the machine: two
// imports into one folder at once (also into a folder without listing files,
// where both would make them), a rebuild beside a desk that has the files
// open, a tool waiting for a desk that holds the files (--wait), and an
// import stopped by the file-size limit, which says how many rows were
// stored before it and leaves a sound set; and a change interrupted after its
// commit, which a tool completes, or, without write access, reports as
// needing recovery, also when the power cut left the lock file's counter
// behind; a change log left over under files restored from a backup; and
// check and export while a heavy import runs.
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "book/folder_check.h"
#include "engine/change_log.h"
#include "engine/set_lock.h"
#include "platform/backend.h"
#include "platform/files.h"
#include "support/file_twin.h"
#include "support/permissions.h"
#include "tools/tools_support.h"

namespace {

using namespace tools_test;

int shell(const std::string& script) {
  std::string cmd = "cd '" + std::filesystem::current_path().string() + "' && " + script;
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The script run by a user who may only read what the files' modes let
// them: the child gives up, before the shell starts, the capabilities with
// which root passes over modes (for an ordinary user nothing changes).
int shell_as_reader(const std::string& script) {
  const std::string cmd = "cd '" + std::filesystem::current_path().string() + "' && " + script;
  pid_t pid = fork();
  if (pid == 0) {
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

const char* const kSideAndSet[] = {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.LOG", "REAL.LCK"};

std::string files_command() { return std::string(KEYSTEAD_BINARY_DIR) + "/keystead-files"; }

std::string rows(const std::string& prefix, int n) {
  std::string text = "Listing code,Price\n";
  for (int i = 0; i < n; ++i)
    text += prefix + std::to_string(i) + "," + std::to_string(1000 + i) + "\n";
  return text;
}

TEST_F(ToolsTest, TwoImportsAtOnceStoreEveryRowOnce) {
  make_set({}, {});
  write_file("a.csv", rows("A", 400));
  write_file("b.csv", rows("B", 400));
  const std::string f = files_command();
  EXPECT_EQ(shell("(" + f + " import a.csv >a.out 2>&1; echo $? >a.st) & (" + f +
                  " import b.csv >b.out 2>&1; echo $? >b.st) & wait"),
            0);
  EXPECT_EQ(read_file("a.st"), "0\n") << read_file("a.out");
  EXPECT_EQ(read_file("b.st"), "0\n") << read_file("b.out");
  EXPECT_EQ(shell(f + " check >check.out 2>&1"), 0);
  EXPECT_NE(read_file("check.out").find("are sound: 800 listings."), std::string::npos)
      << read_file("check.out");
}

TEST_F(ToolsTest, TwoImportsIntoAFolderWithoutListingFilesStoreEveryRowOnce) {
  // The folder holds only the form: both imports would make the files. One
  // makes them; the other waits for it and adds to them.
  write_file("a.csv", rows("A", 300));
  write_file("b.csv", rows("B", 300));
  const std::string f = files_command();
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    for (const char* name : {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.LOG", "REAL.LCK"})
      std::remove(name);
    EXPECT_EQ(shell("(" + f + " import a.csv --batch 50 >a.out 2>&1; echo $? >a.st) & (" + f +
                    " import b.csv --batch 50 >b.out 2>&1; echo $? >b.st) & wait"),
              0);
    EXPECT_EQ(read_file("a.st"), "0\n") << read_file("a.out");
    EXPECT_EQ(read_file("b.st"), "0\n") << read_file("b.out");
    EXPECT_NE(read_file("a.out").find("300 of 300 listings were stored."), std::string::npos);
    EXPECT_NE(read_file("b.out").find("300 of 300 listings were stored."), std::string::npos);
    const bool a_made = read_file("a.out").find("New listing files") != std::string::npos;
    const bool b_made = read_file("b.out").find("New listing files") != std::string::npos;
    EXPECT_NE(a_made, b_made) << "one import made the files";
    ASSERT_EQ(shell(f + " check >check.out 2>&1"), 0) << read_file("check.out");
    ASSERT_NE(read_file("check.out").find("are sound: 600 listings."), std::string::npos)
        << read_file("check.out");
  }
}

TEST_F(ToolsTest, ARebuildRunsBesideADeskThatHasTheFilesOpen) {
  make_numbered_set(40, {7});
  // This process is a desk with the files open while the tool rebuilds.
  storage::OpenReport opened;
  storage::OPEN_DATA_FILES("", opened);
  ASSERT_EQ(opened.outcome, storage::OpenOutcome::kOpened);
  const std::string f = files_command();
  EXPECT_EQ(shell(f + " rebuild --wait 5 >out.txt 2>&1"), 0) << read_file("out.txt");
  EXPECT_NE(read_file("out.txt").find("39 listings indexed."), std::string::npos)
      << read_file("out.txt");
  // The desk goes on: it finds its listings through the new indexes and
  // adds one more.
  EXPECT_EQ(storage::stored_listing_count(), 39);
  storage::FIELD_VALUES v = values_of(numbered(41));
  storage::INPUT_REC rec = market_of(numbered(41));
  std::int16_t R = 0;
  EXPECT_EQ(storage::store_new_listing(v, rec, R), storage::ListingOutcome::kDone);
  EXPECT_TRUE(storage::check_data_files().empty());
  storage::CLOSE_DATA_FILES();
  EXPECT_EQ(shell(f + " check >out.txt 2>&1"), 0) << read_file("out.txt");
  EXPECT_NE(read_file("out.txt").find("are sound: 40 listings."), std::string::npos)
      << read_file("out.txt");
}

TEST_F(ToolsTest, AToolWaitsForAnotherDeskThenGivesUp) {
  make_set({numbered(1)}, {});
  // This process holds the files for a change, as a desk inside one does.
  files::File lock;
  ASSERT_EQ(files::open_or_create(lock, "REAL.LCK"), 0);
  ASSERT_EQ(
      files::try_lock(lock, storage::set_lock::kOperationByte, 1, files::LockKind::kExclusive), 0);
  const std::string f = files_command();
  for (const char* command : {"check", "export", "import a.csv", "rebuild"}) {
    SCOPED_TRACE(command);
    write_file("a.csv", rows("A", 2));
    EXPECT_EQ(shell(f + " " + command + " --wait 0 >out.txt 2>&1"), 2);
    EXPECT_NE(read_file("out.txt").find("in use at another desk"), std::string::npos)
        << read_file("out.txt");
  }
  files::close(lock);
  EXPECT_EQ(shell(f + " check --wait 5 >out.txt 2>&1"), 0) << read_file("out.txt");
  EXPECT_EQ(shell(f + " check --wait nine >out.txt 2>&1"), 2);
}

TEST_F(ToolsTest, AnImportStoppedByTheFileSizeLimitSaysWhatItStored) {
  // 1200 KiB: some batches of 100 listings fit, not all of them; as one
  // change (--all-or-nothing) the whole file is undone.
  for (const char* options : {"--batch 100", "--all-or-nothing"}) {
    SCOPED_TRACE(options);
    const bool whole = std::string(options) == "--all-or-nothing";
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) std::remove(f);
    make_set({}, {});
    write_file("big.csv", rows("Z", 1500));
    EXPECT_EQ(shell("bash -c 'ulimit -f 1200; " + files_command() + " import big.csv " + options +
                    "' >out.txt 2>&1"),
              2);
    const std::string said = read_file("out.txt");
    const std::string head = "The import stopped: a file reached the size limit. ";
    const std::size_t at = said.find(head);
    ASSERT_NE(at, std::string::npos) << said;
    const int stored = std::atoi(said.c_str() + at + head.size());
    EXPECT_NE(said.find(std::to_string(stored) + " listings were stored before it ("),
              std::string::npos)
        << said;
    if (whole) {
      EXPECT_EQ(stored, 0);
    } else {
      EXPECT_GT(stored, 0);
      EXPECT_LT(stored, 1500);
      EXPECT_EQ(stored % 100, 0) << "whole batches or nothing";
    }
    EXPECT_EQ(shell(files_command() + " check >out.txt 2>&1"), 0);
    EXPECT_NE(read_file("out.txt").find("are sound: " + std::to_string(stored) + " listings."),
              std::string::npos)
        << read_file("out.txt");
  }
}

TEST_F(ToolsTest, AnInterruptedChangeIsCompletedOrReportedAsNeedingRecovery) {
  // A set whose last add was committed to the log but not written in place:
  // made in the file twin, cut at the first write after the commit, and
  // copied to the folder as the disk would hold it.
  files::FileTwin twin;
  files::set_system(&twin);
  make_set({numbered(1)}, {});
  const auto before = twin.image();
  std::map<std::string, std::string> cut_image;
  for (int cut = 1; cut < 60 && cut_image.empty(); ++cut) {
    twin.restore(before);
    storage::OpenReport opened;
    storage::OPEN_DATA_FILES("", opened);
    ASSERT_EQ(opened.outcome, storage::OpenOutcome::kOpened);
    twin.cut_at = twin.events() + cut;
    try {
      storage::FIELD_VALUES v = values_of(numbered(2));
      storage::INPUT_REC rec = market_of(numbered(2));
      std::int16_t R = 0;
      storage::store_new_listing(v, rec, R);
    } catch (const files::PowerCut&) {
    }
    twin.crash(files::FileTwin::Loss::kSyncedOnly, 1);
    const auto image = twin.image();
    const std::string& log = image.count("REAL.LOG") ? image.at("REAL.LOG") : "";
    const int rec_len[3] = {1770, 363, 483};
    storage::change_log::LogContent content;
    storage::change_log::read_log(reinterpret_cast<const std::uint8_t*>(log.data()), log.size(),
                                  rec_len, content);
    if (!content.frames.empty() && image.at("REAL.DAT") == before.at("REAL.DAT")) cut_image = image;
    platform::reset_all_state();
    std::string used;
    files::set_system(nullptr);
    ASSERT_TRUE(storage::install_set_mask("", used));
    files::set_system(&twin);
  }
  files::set_system(nullptr);
  ASSERT_FALSE(cut_image.empty());
  for (const auto& [name, bytes] : cut_image) write_file(name, bytes);

  const std::string f = files_command();
  for (const char* name : {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.LOG", "REAL.LCK"})
    chmod(name, 0444);
  {
    // The modes hold for this thread only (not for a command it starts), so
    // the reader is this process.
    harness::PermissionsApply apply;
    storage::OpenReport opened;
    storage::OPEN_DATA_FILES("", opened);
    EXPECT_EQ(opened.outcome, storage::OpenOutcome::kNeedsRecovery);
    EXPECT_FALSE(storage::data_files_open());
  }
  EXPECT_EQ(read_file("REAL.DAT"), cut_image.at("REAL.DAT")) << "a reader changes nothing";
  EXPECT_EQ(read_file("REAL.LOG"), cut_image.at("REAL.LOG"));
  for (const char* name : {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.LOG", "REAL.LCK"})
    chmod(name, 0644);
  EXPECT_EQ(shell(f + " check >out.txt 2>&1"), 0) << read_file("out.txt");
  EXPECT_NE(read_file("out.txt").find("were recovered after an interruption (1 change completed)"),
            std::string::npos)
      << read_file("out.txt");
  EXPECT_NE(read_file("out.txt").find("are sound: 2 listings."), std::string::npos)
      << read_file("out.txt");
  EXPECT_FALSE(file_exists("REAL.LOG"));
}

// A desk that adds `more` listings and stops without closing (its commits
// in the log, its counter in the lock file): listings numbered from first.
void stop_after_adds(int first, int more) {
  storage::OpenReport opened;
  storage::OPEN_DATA_FILES("", opened);
  ASSERT_EQ(opened.outcome, storage::OpenOutcome::kOpened);
  for (int i = first; i < first + more; ++i) {
    storage::FIELD_VALUES v = ToolsTest::values_of(ToolsTest::numbered(i));
    storage::INPUT_REC rec = ToolsTest::market_of(ToolsTest::numbered(i));
    std::int16_t R = 0;
    ASSERT_EQ(storage::store_new_listing(v, rec, R), storage::ListingOutcome::kDone);
  }
  platform::reset_all_state();  // gone, without closing
}

TEST_F(ToolsTest, AReaderAfterAPowerCutIsToldTheFilesNeedRecovery) {
  make_numbered_set(50);
  std::map<std::string, std::string> synced;
  for (const char* name : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) synced[name] = read_file(name);
  stop_after_adds(51, 30);
  // The power went before the pages written in place reached the disk; the
  // log and the lock file's counter are there.
  for (const auto& [name, bytes] : synced) write_file(name, bytes);
  ASSERT_FALSE(read_file("REAL.LCK").empty());

  const std::string f = files_command();
  for (const char* name : kSideAndSet) chmod(name, 0444);
  for (const char* command : {"check", "export"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(shell_as_reader(f + " " + command + " >out.txt 2>&1"), 1) << read_file("out.txt");
    EXPECT_NE(read_file("out.txt").find("need recovery"), std::string::npos)
        << read_file("out.txt");
  }
  for (const char* name : kSideAndSet) chmod(name, 0644);
  for (const auto& [name, bytes] : synced) EXPECT_TRUE(read_file(name) == bytes) << name;
  EXPECT_EQ(shell(f + " check >out.txt 2>&1"), 0) << read_file("out.txt");
  EXPECT_NE(read_file("out.txt").find("(30 changes completed)"), std::string::npos)
      << read_file("out.txt");
  EXPECT_NE(read_file("out.txt").find("are sound: 80 listings."), std::string::npos)
      << read_file("out.txt");
}

TEST_F(ToolsTest, ABackupRestoredOverALeftoverLogIsReadAsRestored) {
  make_numbered_set(200);
  std::map<std::string, std::string> backup;
  for (const char* name : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) {
    backup[name] = read_file(name);
    std::remove(name);
  }
  make_numbered_set(50);
  stop_after_adds(51, 3);
  const std::string log = read_file("REAL.LOG");
  // tar x of last week's backup.
  for (const auto& [name, bytes] : backup) write_file(name, bytes);

  const std::string f = files_command();
  // Without write access the log stays where it is and is not applied.
  for (const char* name : kSideAndSet) chmod(name, 0444);
  EXPECT_EQ(shell_as_reader(f + " check >out.txt 2>err.txt"), 0) << read_file("err.txt");
  EXPECT_NE(read_file("out.txt").find("are sound: 200 listings."), std::string::npos)
      << read_file("out.txt");
  EXPECT_NE(
      read_file("err.txt").find("was left by other listing files (a restore from a backup?) "
                                "and was not applied; the listing files are read as they are."),
      std::string::npos)
      << read_file("err.txt");
  for (const char* name : kSideAndSet) chmod(name, 0644);

  EXPECT_EQ(shell(f + " check >out.txt 2>err.txt"), 0) << read_file("err.txt");
  EXPECT_NE(read_file("out.txt").find("are sound: 200 listings."), std::string::npos)
      << read_file("out.txt");
  EXPECT_NE(read_file("err.txt").find("was not applied; it is kept as REAL.LOG.stale."),
            std::string::npos)
      << read_file("err.txt");
  EXPECT_EQ(read_file("err.txt").find("recovered"), std::string::npos) << read_file("err.txt");
  EXPECT_TRUE(read_file("REAL.LOG.stale") == log);
  for (const auto& [name, bytes] : backup) EXPECT_TRUE(read_file(name) == bytes) << name;
  EXPECT_EQ(shell(f + " export >out.csv 2>err.txt"), 0) << read_file("err.txt");
  EXPECT_EQ(read_file("err.txt"), "");
  const std::string rows_out = read_file("out.csv");
  EXPECT_EQ(std::count(rows_out.begin(), rows_out.end(), '\n'), 201) << "a header and 200 rows";
}

TEST_F(ToolsTest, CheckAndExportDuringAHeavyImportSeeWholeBatches) {
  constexpr int kRows = 20000, kBatch = 100, kChunk = 1000;
  make_set({}, {});
  // The import is a desk of its own (a forked process) whose rows come in
  // chunks of whole batches, with a pause before each: other desks get the
  // files between its batches (rows that come at once are stored without a
  // pause, and the lock is taken again at once).
  const std::string all = rows("Z", kRows);
  std::vector<std::string> chunks;
  std::size_t at = all.find('\n') + 1;
  chunks.push_back(all.substr(0, at));
  for (int c = 0; c < kRows / kChunk; ++c) {
    std::size_t end = at;
    for (int r = 0; r < kChunk; ++r) end = all.find('\n', end) + 1;
    chunks.push_back(all.substr(at, end - at));
    at = end;
  }
  pid_t importer = fork();
  if (importer == 0) {
    platform::reset_all_state();
    install_standard_mask();
    std::string used;
    if (!storage::install_set_mask("", used)) _exit(90);
    std::size_t next = 0;
    auto source = [&](char* buf, std::size_t n) -> std::size_t {
      if (next == chunks.size()) return 0;
      if (next > 1) usleep(20000);
      const std::string& c = chunks[next++];
      if (c.size() > n) _exit(91);
      std::memcpy(buf, c.data(), c.size());
      return c.size();
    };
    storage::ImportOptions options;
    options.batch_rows = kBatch;
    storage::ImportResult result;
    storage::import_listings(*storage_test::folder_book(""), source, options, result);
    write_file("imp.done", std::to_string(result.stored));
    _exit(result.stored == kRows ? 0 : 1);
  }
  // Meanwhile check and export, one after the other, each run's output kept.
  const std::string f = files_command();
  ASSERT_EQ(
      shell("i=0; while [ ! -e imp.done ]; do " + f + " check >c$i.out 2>&1; echo $? >c$i.st; " +
            f + " export >e$i.csv 2>e$i.err; echo $? >e$i.st; i=$((i+1)); done; echo $i >runs"),
      0);
  int status = 0;
  waitpid(importer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file("imp.done");
  const int runs = std::atoi(read_file("runs").c_str());
  int midway = 0;
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const std::string n = std::to_string(i);
    EXPECT_EQ(read_file("c" + n + ".st"), "0\n") << read_file("c" + n + ".out");
    const std::string said = read_file("c" + n + ".out");
    const std::string head = "are sound: ";
    const std::size_t where = said.find(head);
    ASSERT_NE(where, std::string::npos) << said;
    const int checked = std::atoi(said.c_str() + where + head.size());
    EXPECT_EQ(checked % kBatch, 0) << said;

    // The export: a header, then the listings of the first rows, whole
    // batches of them.
    EXPECT_EQ(read_file("e" + n + ".st"), "0\n") << read_file("e" + n + ".err");
    std::istringstream csv(read_file("e" + n + ".csv"));
    std::string line;
    std::getline(csv, line);
    std::set<std::string> codes;
    while (std::getline(csv, line)) codes.insert(line.substr(0, line.find(',')));
    const int exported = static_cast<int>(codes.size());
    EXPECT_EQ(exported % kBatch, 0);
    std::set<std::string> first;
    for (int k = 0; k < exported; ++k) first.insert("Z" + std::to_string(k));
    EXPECT_TRUE(codes == first) << "the listings of the first " << exported << " rows";
    if (checked > 0 && checked < kRows) ++midway;
  }
  EXPECT_GT(midway, 0) << "no check ran while the import was under way";
  EXPECT_EQ(shell(f + " check >out.txt 2>&1"), 0) << read_file("out.txt");
  EXPECT_NE(read_file("out.txt").find("are sound: 20000 listings."), std::string::npos)
      << read_file("out.txt");
}

}  // namespace
