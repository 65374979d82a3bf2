// The system configuration: the settings and CONFIG.DTA (see configuration.h
// for its layout).
#include "base/configuration.h"

#include <algorithm>
#include <cstring>

#include "base/byte_coding.h"
#include "base/file_image.h"
#include "platform/backend.h"
#include "platform/files.h"

namespace base {

// The live settings are plain globals. load_config fills them from the file and store_config
// writes them back, both by way of a CONFIG_REC and a fixed-size image, so only decode_config and
// encode_config deal with byte offsets. CONFIG_FILE is no part of the record and must hold the
// path before store_config runs.
bool PAUSE_PAGES = false;
bool PLAIN_PAPER = false;
std::string COMPANY_NAME;
bool COLOR_SCREEN = false;
std::string DATA_DRIVE;
std::string CONFIG_FILE;

namespace {

platform::StateReset reset_configuration("configuration", [] {
  PAUSE_PAGES = false;
  PLAIN_PAPER = false;
  COMPANY_NAME.clear();
  COLOR_SCREEN = false;
  DATA_DRIVE.clear();
  CONFIG_FILE.clear();
});

// Where-values of the run-time error report, one per failing call; the error
// number is the file layer's status code.
constexpr std::uint16_t kWhereConfigRead = 0x1401;
constexpr std::uint16_t kWhereConfigReadClose = 0x1402;

}  // namespace

void decode_config(const std::uint8_t* data, std::size_t size, CONFIG_REC& rec) {
  ConfigImage b{};
  // A short input leaves the zeroed tail in place: 2 bytes give both leading flags, an empty name,
  // no colour and an empty drive.
  if (data != nullptr) std::memcpy(b.data(), data, std::min<std::size_t>(size, b.size()));
  rec.PAUSE_PAGES = b[kConfigOfsPause] != 0;
  rec.PLAIN_PAPER = b[kConfigOfsPlain] != 0;
  rec.COMPANY_NAME = coding::get_lstring(&b[kConfigOfsName], kConfigNameCap);
  rec.COLOR_SCREEN = b[kConfigOfsColor] != 0;
  rec.DATA_DRIVE = coding::get_lstring(&b[kConfigOfsDrive], kConfigDriveCap);
}

void encode_config(const CONFIG_REC& rec, ConfigImage& image) {
  // put_lstring leaves the bytes behind a text untouched, and store_config passes an uninitialised
  // image.
  image.fill(0);
  image[kConfigOfsPause] = rec.PAUSE_PAGES ? 1 : 0;
  image[kConfigOfsPlain] = rec.PLAIN_PAPER ? 1 : 0;
  coding::put_lstring(&image[kConfigOfsName], kConfigNameCap, rec.COMPANY_NAME);
  image[kConfigOfsColor] = rec.COLOR_SCREEN ? 1 : 0;
  coding::put_lstring(&image[kConfigOfsDrive], kConfigDriveCap, rec.DATA_DRIVE);
}

void load_config(files::File& f) {
  ConfigImage image{};
  std::size_t got =
      read_file_image(f, image.data(), image.size(), kWhereConfigRead, kWhereConfigReadClose);
  CONFIG_REC rec;
  decode_config(image.data(), got, rec);
  PAUSE_PAGES = rec.PAUSE_PAGES;
  PLAIN_PAPER = rec.PLAIN_PAPER;
  COMPANY_NAME = rec.COMPANY_NAME;
  COLOR_SCREEN = rec.COLOR_SCREEN;
  DATA_DRIVE = rec.DATA_DRIVE;
}

bool store_config() {
  // Filled by position, so the order must match CONFIG_REC; swapped flags would still compile.
  CONFIG_REC rec{PAUSE_PAGES, PLAIN_PAPER, COMPANY_NAME, COLOR_SCREEN, DATA_DRIVE};
  ConfigImage image;
  encode_config(rec, image);
  const std::string fresh = CONFIG_FILE + ".new";
  files::File f;
  if (files::create(f, fresh) != 0) return false;
  // Synced before the rename, so CONFIG_FILE never names contents still unwritten.
  bool ok = files::write_at(f, 0, image.data(), image.size()) == 0 && files::sync(f) == 0;
  // close stands first so that it runs even after a failed write.
  ok = files::close(f) == 0 && ok;
  ok = ok && files::rename(fresh, CONFIG_FILE) == 0;
  if (!ok) {
    files::remove(fresh);
    return false;
  }
  // The result is not checked, as the new file is already in place.
  files::sync_folder(CONFIG_FILE);  // the rename itself to the disk
  return true;
}

}  // namespace base
