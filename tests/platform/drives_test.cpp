// Drive letters and the file layer's status codes: a stored name never leaves
// its drive's directory, and each way a file can fail gives its status.
#include "platform/drives.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/files.h"
#include "support/harness.h"

namespace {

class Drives : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    ASSERT_EQ(mkdir("office", 0777), 0);
    ASSERT_EQ(mkdir("REAL.DAT", 0777), 0);  // a directory where a file is expected
    unsetenv("KEYSTEAD_DRIVE_B");
    unsetenv("KEYSTEAD_DRIVE_C");
  }
  void TearDown() override {
    unsetenv("KEYSTEAD_DRIVE_B");
    unsetenv("KEYSTEAD_DRIVE_C");
    harness::Test::TearDown();
  }
};

// Names as a configuration file or the program could form them from a drive
// setting of two bytes and a file name.
TEST_F(Drives, NamesStayInTheirDrivesDirectory) {
  setenv("KEYSTEAD_DRIVE_C", "office", 1);
  struct Case {
    const char* name;
    const char* path;  // null: refused
  };
  const Case cases[] = {
      {"CONFIG.DTA", "CONFIG.DTA"},
      {"B:REAL.DAT", "REAL.DAT"},
      {"b:REAL.DAT", "REAL.DAT"},
      {"C:REAL.IN1", "office/REAL.IN1"},
      {"..REAL.DAT", "..REAL.DAT"},  // a drive setting of ".." is part of a name
      {"  REAL.DAT", "  REAL.DAT"},
      {"B:../x", nullptr},
      {"B:/etc/passwd", nullptr},
      {"/etc/passwd", nullptr},
      {"./REAL.DAT", nullptr},
      {"../REAL.DAT", nullptr},
      {"C:..", nullptr},
      {"C:.", nullptr},
      {"C:", nullptr},
      {"", nullptr},
      {"B:C:REAL.DAT", nullptr},
      {"B:..\\REAL.DAT", nullptr},
      {"A:REAL.DAT", nullptr},  // no directory for A:
      {"1:REAL.DAT", nullptr},
      {":REAL.DAT", nullptr},
  };
  for (const auto& c : cases) {
    std::string path;
    bool ok = drives::resolve(c.name, path);
    if (c.path == nullptr) {
      EXPECT_FALSE(ok) << c.name << " gave " << path;
    } else {
      EXPECT_TRUE(ok) << c.name;
      EXPECT_EQ(path, c.path) << c.name;
    }
  }
  // A name with a NUL byte in it (a damaged setting) is refused as well.
  std::string path;
  EXPECT_FALSE(drives::resolve(std::string("B:\0/etc/passwd", 15), path));
}

TEST_F(Drives, FileStatuses) {
  setenv("KEYSTEAD_DRIVE_C", "no-such-folder", 1);
  struct Case {
    const char* name;
    int open, create;
    const char* what;
  };
  const Case cases[] = {
      {"MISSING.DAT", 1, 0, "a missing file"},
      {"REAL.DAT", 1, 241, "a directory of that name"},
      {"C:REAL.DAT", 1, 241, "a drive whose folder does not exist"},
      {"A:REAL.DAT", 1, 241, "a drive that maps nowhere"},
      {"B:../REAL.DAT", 1, 241, "a name that would leave its drive"},
  };
  for (const auto& c : cases) {
    files::File f;
    EXPECT_EQ(files::open_rw(f, c.name), c.open) << c.what;
    EXPECT_EQ(f.fd, -1) << c.what;
    EXPECT_EQ(files::create(f, c.name), c.create) << c.what;
    files::close(f);
  }
  EXPECT_FALSE(file_exists("../REAL.DAT"));

  files::File f;
  char buf[4];
  std::size_t got = 0;
  EXPECT_EQ(files::read_at(f, 0, buf, 4, got), 4) << "a closed file";
  EXPECT_EQ(files::write_at(f, 0, "x", 1), 4);
  EXPECT_EQ(files::close(f), 4);
  ASSERT_EQ(files::create(f, "B:SHORT.DAT"), 0);
  ASSERT_EQ(files::write_at(f, 0, "ab", 2), 0);
  EXPECT_EQ(files::read_at(f, 0, buf, 4, got), 0) << "partly present";
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(std::string(buf, 4), std::string("ab\0\0", 4));
  EXPECT_EQ(files::read_at(f, 2, buf, 4, got), 153) << "nothing there";
  EXPECT_EQ(files::read_at(f, -1, buf, 4, got), 145) << "a position before the start";
  EXPECT_EQ(files::close(f), 0);
}

// A read-only map of a file shares the system's cache: every later write,
// through this open or another, shows in it at once.
TEST_F(Drives, AReadOnlyMapShowsEveryLaterWrite) {
  files::File f, other;
  ASSERT_EQ(files::create(f, "B:MAP.DAT"), 0);
  const std::string page(8192, 'a');
  ASSERT_EQ(files::write_at(f, 0, page.data(), page.size()), 0);
  const std::uint8_t* view = nullptr;
  ASSERT_EQ(files::map_read(f, 8192, view), 0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view), 8192), page);
  ASSERT_EQ(files::write_at(f, 100, "xyz", 3), 0);
  ASSERT_EQ(files::open_rw(other, "B:MAP.DAT"), 0);
  ASSERT_EQ(files::write_at(other, 5000, "OTHER", 5), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view) + 100, 3), "xyz");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view) + 5000, 5), "OTHER");
  files::unmap(view, 8192);
  const std::uint8_t* none = view;
  EXPECT_NE(files::map_read(f, 0, none), 0) << "no bytes to map";
  EXPECT_EQ(none, nullptr);
  files::close(other);
  files::close(f);
  EXPECT_EQ(files::map_read(f, 8192, none), 4) << "a closed file";
}

TEST_F(Drives, FreeSpace) {
  setenv("KEYSTEAD_DRIVE_C", "no-such-folder", 1);
  std::int64_t bytes = -1;
  EXPECT_TRUE(drives::free_space("", bytes));
  EXPECT_GE(bytes, 0);
  EXPECT_TRUE(drives::free_space("B:", bytes));
  for (const char* invalid : {"C:", "A:", "..", "./", "B", "B:x"})
    EXPECT_FALSE(drives::free_space(invalid, bytes)) << invalid;
  // A drive mapped to a file, not a folder, is no drive either.
  write_file("NOTES.TXT", "x");
  setenv("KEYSTEAD_DRIVE_C", "NOTES.TXT", 1);
  EXPECT_FALSE(drives::free_space("C:", bytes));
}

}  // namespace

namespace {

// The developer's own drive and printer settings never reach a test: a test
// that creates listing files on B: must not write them into a real office
// folder, nor print on the office printer.
class OutsideSettings : public harness::Test {
 protected:
  void SetUp() override {
    setenv("KEYSTEAD_DRIVE_B", "/srv/keystead/listings", 1);
    setenv("KEYSTEAD_DRIVE_K", "/srv/keystead/archive", 1);
    setenv("KEYSTEAD_PRINTER", "lp -d office", 1);
    harness::Test::SetUp();
  }
};

TEST_F(OutsideSettings, AreClearedForEveryTest) {
  std::string path;
  EXPECT_TRUE(drives::resolve("B:REAL.DAT", path));
  EXPECT_EQ(path, "REAL.DAT");
  EXPECT_FALSE(drives::resolve("K:REAL.DAT", path)) << path;
  EXPECT_EQ(std::getenv("KEYSTEAD_PRINTER"), nullptr);
}

}  // namespace
