// The files of the program in a folder other people can write: whatever
// stands under one of its names that is no regular file (a link to a file
// elsewhere, a link to nothing, a FIFO, a folder) is refused by every way of
// opening, named with what it is, and nothing is written through it; a FIFO
// never makes an open wait; create() makes a new file instead of writing
// through another name of an old one; a reservation of space keeps the file
// as it is.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/harness.h"

namespace {

using files::Oddity;

class Files : public harness::Test {};

TEST_F(Files, ANameThatIsNoRegularFileIsRefusedByEveryOpen) {
  const std::string outside = std::filesystem::path(dir).parent_path() /
                              (std::filesystem::path(dir).filename().string() + "-outside");
  auto write_outside = [&] {
    std::FILE* f = std::fopen(outside.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("precious", f);
    std::fclose(f);
  };
  auto outside_bytes = [&] {
    std::string bytes;
    if (std::FILE* f = std::fopen(outside.c_str(), "rb")) {
      char buf[64];
      bytes.assign(buf, std::fread(buf, 1, sizeof buf, f));
      std::fclose(f);
    }
    return bytes;
  };
  const struct {
    const char* what;
    std::function<void()> plant;
    Oddity oddity;
  } planted[] = {
      {"a link to a file elsewhere", [&] { ASSERT_EQ(symlink(outside.c_str(), "SIDE.FIL"), 0); },
       Oddity::kLink},
      {"a link to nothing", [&] { ASSERT_EQ(symlink("/nonexistent/x", "SIDE.FIL"), 0); },
       Oddity::kLink},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo("SIDE.FIL", 0666), 0); }, Oddity::kFifo},
      {"a folder", [&] { ASSERT_EQ(mkdir("SIDE.FIL", 0777), 0); }, Oddity::kFolder},
  };
  const struct {
    const char* how;
    std::function<int(files::File&)> open;
    int status;
  } opens[] = {
      {"open_rw", [](files::File& f) { return files::open_rw(f, "SIDE.FIL"); }, files::kCannotOpen},
      {"open_read", [](files::File& f) { return files::open_read(f, "SIDE.FIL"); },
       files::kCannotOpen},
      {"create", [](files::File& f) { return files::create(f, "SIDE.FIL"); }, files::kCannotCreate},
      {"open_or_create", [](files::File& f) { return files::open_or_create(f, "SIDE.FIL"); },
       files::kCannotCreate},
  };
  for (const auto& p : planted) {
    for (const auto& o : opens) {
      SCOPED_TRACE(std::string(o.how) + " of " + p.what);
      write_outside();
      std::filesystem::remove_all("SIDE.FIL");
      p.plant();
      files::File f;
      EXPECT_EQ(o.open(f), o.status);
      EXPECT_EQ(f.fd, -1);
      EXPECT_EQ(files::last_fault(), files::Fault::kNotAFile);
      EXPECT_EQ(files::odd_file().name, "SIDE.FIL");
      EXPECT_EQ(files::odd_file().what, p.oddity);
      EXPECT_TRUE(files::exists("SIDE.FIL"));
      EXPECT_EQ(outside_bytes(), "precious");
    }
    EXPECT_EQ(files::write_whole("SIDE.FIL", "x", 1), files::kCannotCreate) << p.what;
    EXPECT_EQ(outside_bytes(), "precious");
  }
  std::filesystem::remove_all("SIDE.FIL");
  std::filesystem::remove(outside);
}

TEST_F(Files, CreateMakesANewFileAndLeavesOtherNamesOfTheOldOneAlone) {
  write_file("OLD.FIL", "kept bytes");
  ASSERT_EQ(link("OLD.FIL", "NEW.FIL"), 0);  // a second name, as another user could make
  files::File f;
  ASSERT_EQ(files::create(f, "NEW.FIL"), 0);
  ASSERT_EQ(files::write_at(f, 0, "fresh", 5), 0);
  ASSERT_EQ(files::close(f), 0);
  EXPECT_EQ(read_file("NEW.FIL"), "fresh");
  EXPECT_EQ(read_file("OLD.FIL"), "kept bytes");
}

// A durable write on this machine's own file system: straight to the disk
// where it takes direct writes, written and synced where it does not. The
// file's own reads see it at once either way, whatever they held of the
// blocks before, and so does a reader of the file by its name.
TEST_F(Files, ADurableWriteIsReadBackAtOnceThroughTheFileAndByName) {
  const std::size_t block = files::kDurableBlock;
  files::File f;
  ASSERT_EQ(files::create(f, "A.LOG"), 0);
  const std::string old_bytes(3 * block, 'a');
  ASSERT_EQ(files::write_at(f, 0, old_bytes.data(), old_bytes.size()), 0);
  ASSERT_EQ(files::sync(f), 0);
  std::string seen(old_bytes.size(), '\0');
  std::size_t got = 0;
  ASSERT_EQ(files::read_at(f, 0, seen.data(), seen.size(), got), 0);  // cached as 'a'
  files::open_durable(f);
  SCOPED_TRACE(files::durable_direct(f) ? "direct writes" : "writes and syncs");
  const std::string whole(block, 'b');
  ASSERT_EQ(files::write_durable(f, static_cast<std::int64_t>(block), whole.data(), whole.size()),
            0);
  ASSERT_EQ(files::write_durable(f, 5, "part", 4), 0);
  ASSERT_EQ(files::read_at(f, 0, seen.data(), seen.size(), got), 0);
  std::string expected = old_bytes;
  expected.replace(block, block, whole);
  expected.replace(5, 4, "part");
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(files::close(f), 0);
  EXPECT_EQ(f.durable_fd, -1);
  EXPECT_EQ(read_file("A.LOG"), expected);
}

// A reservation of space behind a file's end keeps its length and bytes;
// where the file system cannot reserve it says so without a fault.
TEST_F(Files, AReservationKeepsTheFilesLengthAndBytes) {
  files::File f;
  ASSERT_EQ(files::create(f, "RES.FIL"), 0);
  ASSERT_EQ(files::write_at(f, 0, "kept", 4), 0);
  bool reserved = false;
  EXPECT_EQ(files::reserve(f, 4, 1 << 20, reserved), 0);
  std::int64_t size = 0;
  ASSERT_EQ(files::size(f, size), 0);
  EXPECT_EQ(size, 4);
  ASSERT_EQ(files::write_at(f, 4, "more", 4), 0);
  ASSERT_EQ(files::close(f), 0);
  EXPECT_EQ(read_file("RES.FIL"), "keptmore");
  files::File closed;
  EXPECT_EQ(files::reserve(closed, 0, 1, reserved), files::kNotOpen);
  EXPECT_FALSE(reserved);
}

}  // namespace
