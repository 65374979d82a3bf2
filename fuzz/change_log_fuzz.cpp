// Fuzzes the change log reader and the recovery that replays it. The first
// byte picks what the rest is:
//   even: REAL.LOG as found on disk, bytes as they come (a torn or damaged
//         log: whatever fails its checks must be ignored);
//   odd:  one frame body (its sequence, then counts, image count and
//         images), sealed here with a sound length, the round's salt and a
//         checksum behind a sound header, so the replay really writes the
//         fuzzed images into the set. With the first byte 3 modulo 4 the
//         header names other files (header words the set's files never
//         had): unless a fuzzed image of record 0 makes the set's words one
//         of the round's, such a log must be moved aside and the three files
//         left byte for byte as they were. With the first byte 5 modulo 8
//         the header is of version 0 (24 bytes, no files named), which is
//         replayed over the set as it is; with it 1 modulo 8, of version 1
//         (the checksums of bytes one at a time). Otherwise of the current
//         version.
// The log is read and every frame found must encode to exactly its bytes;
// then a small set in the file twin is opened with the log beside it, which
// replays it. Recovery may end in the keyed-file abort report (ProgramEnd)
// when the images break the files' layouts, never in a crash or a read
// outside a buffer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "book/data_file_set.h"
#include "engine/change_log.h"
#include "platform/backend.h"
#include "support/file_twin.h"

namespace {

using namespace storage;

files::FileTwin twin;
std::map<std::string, std::string> base_set;

void small_mask() {
  base::MASK_FIELD_COUNT = 2;
  base::MASK_FIELDS[1].LEN = 10;
  base::MASK_FIELDS[2].LEN = 15;
}

// A set of three listings, made once.
void make_base() {
  files::set_system(&twin);
  platform::reset_all_state();
  small_mask();
  CREATE_DATA_FILES("");
  for (const char* code : {"A1", "B2", "C3"}) {
    FIELD_VALUES v;
    v[1] = code;
    v[2] = "STREET";
    PAD_FIELDS(v);
    INPUT_REC rec;
    NORMALISE_MARKET(rec);
    std::int16_t R = 0;
    store_new_listing(v, rec, R);
  }
  CLOSE_DATA_FILES();
  base_set = twin.image();
}

const char* const kSetFiles[change_log::kSetFiles] = {"REAL.DAT", "REAL.IN1", "REAL.IN2"};

// The header words of the base set's three files.
void base_words(std::uint8_t words[change_log::kSetFiles][change_log::kHeaderWords]) {
  for (int n = 0; n < change_log::kSetFiles; ++n)
    std::memcpy(words[n], base_set.at(kSetFiles[n]).data(), change_log::kHeaderWords);
}

void append_u32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (base_set.empty()) make_base();
  if (size == 0) return 0;
  std::vector<std::uint8_t> log;
  if (data[0] % 2 == 0) {
    log.assign(data + 1, data + size);
  } else {
    constexpr std::uint32_t kSalt = 1;
    const std::int16_t counts[change_log::kSetFiles] = {4, 2, 2};
    std::uint8_t words[change_log::kSetFiles][change_log::kHeaderWords];
    base_words(words);
    if (data[0] % 4 == 3)
      for (auto& w : words) w[6] ^= 0x40;  // a record count the files never held
    const int version = data[0] % 8 == 5 ? 0 : data[0] % 8 == 1 ? 1 : change_log::kLogVersion;
    change_log::encode_header(counts, words, kSalt, log, version == 0 ? 1 : version);
    if (version == 0) {
      log.resize(16);
      const std::uint64_t sum = change_log::checksum(log.data(), log.size());
      for (int i = 0; i < 8; ++i) log.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
    }
    std::vector<std::uint8_t> frame = {'K', 'S', 'L', 'F'};
    const std::size_t body = size - 1;
    append_u32(frame, static_cast<std::uint32_t>(8 + body + 4 + change_log::kChecksumSize));
    const std::size_t sequence = std::min<std::size_t>(body, 8);
    frame.insert(frame.end(), data + 1, data + 1 + sequence);
    append_u32(frame, kSalt);
    frame.insert(frame.end(), data + 1 + sequence, data + size);
    const std::uint64_t sum = version >= 2 ? change_log::word_checksum(frame.data(), frame.size())
                                           : change_log::checksum(frame.data(), frame.size());
    for (int i = 0; i < 8; ++i) frame.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
    log.insert(log.end(), frame.begin(), frame.end());
  }

  const int rec_len[change_log::kSetFiles] = {kDataRecLen, index_rec_len(kCodeKeyLength),
                                              index_rec_len(kSecondKeyLength)};
  change_log::LogContent content;
  change_log::read_log(log.data(), log.size(), rec_len, content);
  if (content.end > static_cast<std::int64_t>(log.size())) std::abort();
  std::int64_t at = content.earlier ? change_log::kEarlierHeaderSize : change_log::kHeaderSize;
  for (const change_log::FRAME& frame : content.frames) {
    std::vector<std::uint8_t> again;
    change_log::encode_frame(frame, again, content.version);
    // Right behind the frame before, or (version 2) at the next block.
    const std::int64_t next =
        (at + change_log::kLogBlock - 1) / change_log::kLogBlock * change_log::kLogBlock;
    if ((frame.start != at && (content.version < 2 || frame.start != next)) ||
        frame.end - frame.start != static_cast<std::int64_t>(again.size()) ||
        std::memcmp(again.data(), log.data() + frame.start, again.size()) != 0)
      std::abort();
    at = frame.end;
  }

  // Whether the log belongs to the base set, by the rule alone.
  std::int64_t records[change_log::kSetFiles];
  std::uint8_t words[change_log::kSetFiles][change_log::kHeaderWords];
  base_words(words);
  for (int n = 0; n < change_log::kSetFiles; ++n)
    records[n] = static_cast<std::int64_t>(base_set.at(kSetFiles[n]).size()) / rec_len[n];
  const bool foreign = !change_log::belongs(content, records, words);

  twin.restore(base_set);
  twin.put("REAL.LOG", std::string(log.begin(), log.end()));
  platform::reset_all_state();
  small_mask();
  try {
    OpenReport opened;
    OPEN_DATA_FILES("", opened);
    if (opened.outcome == OpenOutcome::kOpened) {
      (void)stored_listing_count();
      CLOSE_DATA_FILES();
    }
  } catch (const platform::ProgramEnd&) {
    if (foreign) std::abort();  // a foreign log is never applied, so the set opens
  }
  if (foreign) {
    const auto after = twin.image();
    for (const char* name : kSetFiles)
      if (after.at(name) != base_set.at(name)) std::abort();
    if (!after.count("REAL.LOG.stale")) std::abort();
  }
  platform::reset_all_state();
  return 0;
}
