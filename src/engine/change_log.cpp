// The change log REAL.LOG (layout and reasons in change_log.h).
#include "engine/change_log.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/byte_coding.h"
#include "engine/committed_records.h"
#include "platform/backend.h"
#include "platform/randomness.h"

namespace storage::change_log {

namespace {

// The sizes the program runs with; tests lower them, and the state reset
// puts these back.
constexpr std::int64_t kDefaultCheckpointBytes = 4 * 1024 * 1024;
constexpr std::int64_t kDefaultDirectAppendBytes = 256 * 1024;
constexpr std::int64_t kDefaultLogStartBytes = 1024 * 1024;
constexpr std::int64_t kDefaultDeferredFrameBytes = 64 * 1024;
// The disk space a small change's new records will take is reserved ahead
// up to the next boundary of this many bytes past them, so that one
// reservation serves several hundred adds.
constexpr std::int64_t kReserveBytes = 1024 * 1024;

}  // namespace

std::int64_t checkpoint_bytes = kDefaultCheckpointBytes;
std::int64_t direct_append_bytes = kDefaultDirectAppendBytes;
std::int64_t log_start_bytes = kDefaultLogStartBytes;
std::int64_t deferred_frame_bytes = kDefaultDeferredFrameBytes;

namespace {

constexpr std::uint8_t kHeaderMagic[4] = {'K', 'S', 'L', 'H'};
constexpr std::uint8_t kFrameMagic[4] = {'K', 'S', 'L', 'F'};

// The start of the first block at or after `at`.
std::int64_t next_block(std::int64_t at) { return (at + kLogBlock - 1) / kLogBlock * kLogBlock; }

struct Log {
  files::File file;
  bool writable = false;
  DATA_FILE* data = nullptr;
  INDEX_FILE* code = nullptr;
  INDEX_FILE* second = nullptr;
  std::int64_t end = 0;     // behind the last frame applied by this desk; 0: a new round
  std::uint32_t salt = 0;   // of the round in the log
  bool salt_known = false;  // SALT is the round's: no other desk changed the log since
  std::int64_t size = -1;   // REAL.LOG's length as this desk last made or read it; -1 unknown
  // Where the disk space this desk reserved ahead of each file's records
  // ends (-1: unknown, reserved anew from the change's start), and whether
  // the system refused to reserve (then a small change's new records are
  // written before its commit, as a larger change's are).
  std::int64_t reserved[kSetFiles] = {-1, -1, -1};
  bool cannot_reserve = false;
  files::Fault fault = files::Fault::kNone;
  // Kept from commit to commit, so that an import's batches reuse one
  // allocation instead of faulting in fresh memory each time.
  FRAME frame;                    // the frame being written ...
  files::BlockBytes frame_bytes;  // ... and its bytes, in whole blocks
  std::vector<std::uint8_t> run;  // a run of consecutive records
  // What the committed records (committed_records.h) hold: the frames of
  // the round under stored_salt up to stored_end, the last of them
  // stored_sequence (stored_frame false: none yet). stored false: nothing
  // is known of the round, and the records are read anew from its start.
  bool stored = false;
  std::uint32_t stored_salt = 0;
  std::int64_t stored_end = 0;
  bool stored_frame = false;
  std::uint64_t stored_sequence = 0;
};
Log log;

platform::StateReset reset_change_log("storage.change_log", [] {
  if (log.file.fd >= 0) files::close(log.file);
  log = Log{};
  committed::clear();
  checkpoint_bytes = kDefaultCheckpointBytes;
  direct_append_bytes = kDefaultDirectAppendBytes;
  log_start_bytes = kDefaultLogStartBytes;
  deferred_frame_bytes = kDefaultDeferredFrameBytes;
});

DATA_FILE* file_of(int n) {
  return n == 0 ? log.data : n == 1 ? static_cast<DATA_FILE*>(log.code) : log.second;
}

int number_of(const DATA_FILE* f) { return f == log.data ? 0 : f == log.code ? 1 : 2; }

// The space reserved ahead of the files is not known any more (a file was
// cut, which gives back the blocks past its new end, or another desk moved
// the set).
void forget_reserved() {
  for (std::int64_t& end : log.reserved) end = -1;
}

// The committed records hold nothing, and nothing is known of the round.
void drop_stored() {
  committed::clear();
  log.stored = false;
  log.stored_frame = false;
}

// The committed records now hold the round `salt` up to `end`, the frame
// `sequence` last (none when frame is false).
void note_stored(std::uint32_t salt, std::int64_t end, bool frame, std::uint64_t sequence) {
  log.stored = true;
  log.stored_salt = salt;
  log.stored_end = end;
  log.stored_frame = frame;
  log.stored_sequence = sequence;
}

using base::coding::append_int16;
using base::coding::append_uint32;
using base::coding::append_uint64;
using base::coding::get_int16;
using base::coding::get_uint32;
using base::coding::get_uint64;
using base::coding::put_int16;
using base::coding::put_uint32;
using base::coding::put_uint64;

// One image of a frame body, at p + q (q moves behind it): false when it
// does not lie whole before body_end or names no record of the set.
bool read_image(const std::uint8_t* p, std::size_t& q, std::size_t body_end,
                const int rec_len[kSetFiles], IMAGE& image) {
  if (body_end - q < 3) return false;
  const int kind = p[q];
  image.part = (kind & kPartImage) != 0;
  image.file = kind & ~kPartImage;
  image.R = get_int16(p + q + 1);
  q += 3;
  if (image.file >= kSetFiles || image.R < 0) return false;
  std::size_t len = static_cast<std::size_t>(rec_len[image.file]);
  if (image.part) {
    if (body_end - q < 4) return false;
    const int offset = get_int16(p + q);
    const int part = get_int16(p + q + 2);
    q += 4;
    if (offset < 0 || part < 1 || offset + part > rec_len[image.file]) return false;
    image.offset = offset;
    len = static_cast<std::size_t>(part);
  }
  if (body_end - q < len) return false;
  image.bytes.assign(p + q, p + q + len);
  q += len;
  return true;
}

// The checksum of bytes 0..n-1 in the kind of the layout's version.
std::uint64_t sum_of(const std::uint8_t* p, std::size_t n, int version) {
  return version >= 2 ? word_checksum(p, n) : checksum(p, n);
}

void seal(std::vector<std::uint8_t>& out, int version) {
  append_uint64(out, sum_of(out.data(), out.size(), version));
}

bool sealed(const std::uint8_t* p, std::size_t n, int version) {
  return n >= kChecksumSize &&
         sum_of(p, n - kChecksumSize, version) == get_uint64(p + n - kChecksumSize);
}

// The sound header these bytes start with: its size (kHeaderSize, or
// kEarlierHeaderSize for version 0; 0 when there is none) and its version.
int header_size(const std::uint8_t* bytes, std::size_t n, int& version) {
  version = 0;
  if (n < static_cast<std::size_t>(kEarlierHeaderSize) || std::memcmp(bytes, kHeaderMagic, 4) != 0)
    return 0;
  if (n >= static_cast<std::size_t>(kHeaderSize)) {
    const int said = get_int16(bytes + 14);
    if ((said == kLogVersion || said == 0) && sealed(bytes, kHeaderSize, said == 0 ? 1 : said)) {
      version = said == 0 ? 1 : said;
      return kHeaderSize;
    }
  }
  return sealed(bytes, kEarlierHeaderSize, 0) ? kEarlierHeaderSize : 0;
}
int header_size(const std::uint8_t* bytes, std::size_t n) {
  int version = 0;
  return header_size(bytes, n, version);
}

int write_log(std::int64_t at, const std::vector<std::uint8_t>& bytes) {
  return files::write_at(log.file, at, bytes.data(), bytes.size());
}

// Writes n zeros into the log from `at` on, a block at a time, so that
// growing the log holds no buffer of its size.
int write_zeros(std::int64_t at, std::int64_t n) {
  static std::uint8_t zeros[64 * 1024];  // in .bss: no page of the program file
  for (std::int64_t done = 0; done < n;) {
    const std::int64_t part = std::min<std::int64_t>(n - done, sizeof zeros);
    if (int st = files::write_at(log.file, at + done, zeros, static_cast<std::size_t>(part));
        st != 0)
      return st;
    done += part;
  }
  return 0;
}

// Writes a record straight to its file, past the staging.
int write_in_place(DATA_FILE& f, std::int16_t R, const std::uint8_t* bytes) {
  return files::write_at(f.file, static_cast<std::int64_t>(R) * f.REC_LEN, bytes,
                         static_cast<std::size_t>(f.REC_LEN));
}

// Writes a frame's image in place: the whole record, or its bytes from
// OFFSET on.
int write_image(const IMAGE& image) {
  DATA_FILE& f = *file_of(image.file);
  return files::write_at(f.file, static_cast<std::int64_t>(image.R) * f.REC_LEN + image.offset,
                         image.bytes.data(), image.bytes.size());
}

// The most bytes one write of a run of records carries.
constexpr std::size_t kRunBytes = 1024 * 1024;

// Writes the staged records that `take` accepts in place, a run of
// consecutive records of one file (up to kRunBytes of it) in one write: an
// import's new listings go out in blocks rather than one write each. 0 or the
// files status of the first write that failed.
template <typename Take>
int write_runs(const std::vector<StagedRecord>& staged, Take take) {
  std::vector<const StagedRecord*> order;
  for (const StagedRecord& s : staged)
    if (take(s)) order.push_back(&s);
  std::sort(order.begin(), order.end(), [](const StagedRecord* a, const StagedRecord* b) {
    return a->file != b->file ? std::less<const DATA_FILE*>()(a->file, b->file) : a->R < b->R;
  });
  std::vector<std::uint8_t>& run = log.run;
  for (std::size_t i = 0; i < order.size();) {
    DATA_FILE& f = *order[i]->file;
    std::size_t j = i + 1;
    const std::size_t most =
        std::max<std::size_t>(1, kRunBytes / static_cast<std::size_t>(f.REC_LEN));
    while (j < order.size() && j - i < most && order[j]->file == &f &&
           order[j]->R == order[j - 1]->R + 1)
      ++j;
    int st = 0;
    if (j == i + 1) {
      st = write_in_place(f, order[i]->R, order[i]->bytes.data());
    } else {
      run.clear();
      for (std::size_t k = i; k < j; ++k)
        run.insert(run.end(), order[k]->bytes.begin(), order[k]->bytes.end());
      st = files::write_at(f.file, static_cast<std::int64_t>(order[i]->R) * f.REC_LEN, run.data(),
                           run.size());
    }
    if (st != 0) return st;
    i = j;
  }
  return 0;
}

// The records of f as committed (committed_records.h): the new records of
// a small change may wait behind the file's end. bytes receives the file's
// own length.
int file_records(DATA_FILE& f, std::int64_t& records, std::int64_t& bytes) {
  bytes = 0;
  int st = files::size(f.file, bytes);
  records = committed::records_as_committed(f, bytes);
  return st;
}
int file_records(DATA_FILE& f, std::int64_t& records) {
  std::int64_t bytes = 0;
  return file_records(f, records, bytes);
}

// Cuts each file to its committed record count when it is longer (the file
// itself: records waiting behind its end are not cut, nor is a shorter file
// ever grown).
int cut_files(const std::int16_t counts[kSetFiles]) {
  for (int n = 0; n < kSetFiles; ++n) {
    DATA_FILE& f = *file_of(n);
    std::int64_t records = 0;
    std::int64_t bytes = 0;
    if (int st = file_records(f, records, bytes); st != 0) return st;
    const std::int64_t keep = static_cast<std::int64_t>(counts[n]) * f.REC_LEN;
    if (records > counts[n] && counts[n] >= 1 && bytes > keep) {
      forget_reserved();
      if (int st = files::truncate(f.file, keep); st != 0) return st;
    }
  }
  return 0;
}

void reload_set() {
  reload_file(*log.data);
  reload_index(*log.code);
  reload_index(*log.second);
}

int read_all(std::vector<std::uint8_t>& bytes) {
  std::int64_t size = 0;
  bytes.clear();
  if (log.file.fd < 0) return 0;
  if (int st = files::size(log.file, size); st != 0) return st;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  if (size == 0) return 0;
  int st = files::read_at(log.file, 0, bytes.data(), bytes.size(), got);
  bytes.resize(got);
  return st;
}

// The log as it stands, read whole.
void read_content(LogContent& content) {
  std::vector<std::uint8_t> bytes;
  content = LogContent{};
  if (read_all(bytes) != 0) return;
  const int rec_len[kSetFiles] = {log.data->REC_LEN, log.code->REC_LEN, log.second->REC_LEN};
  read_log(bytes.data(), bytes.size(), rec_len, content);
}

// What the files are now: each one's records (its size) and the header words
// at the start of record 0, read from the file itself. 0 or the files status.
int files_as_they_are(std::int64_t records[kSetFiles],
                      std::uint8_t words[kSetFiles][kHeaderWords]) {
  for (int n = 0; n < kSetFiles; ++n) {
    DATA_FILE& f = *file_of(n);
    if (int st = file_records(f, records[n]); st != 0) return st;
    std::size_t got = 0;
    std::memset(words[n], 0, kHeaderWords);
    if (int st = files::read_at(f.file, 0, words[n], kHeaderWords, got);
        st != 0 && st != files::kReadPastEnd)
      return st;
  }
  return 0;
}

// The files lag the log for good, for this reason: kept in `lagging` unless
// it holds a reason already.
void lag(files::Fault& lagging, files::Fault why) {
  if (lagging != files::Fault::kNone) return;
  lagging = why == files::Fault::kNone ? files::Fault::kIoError : why;
}

// Syncs the three files, all of them even when one fails; 0 or the status
// of the first that failed.
int sync_set() {
  int first = 0;
  for (int n = 0; n < kSetFiles; ++n)
    if (int st = files::sync(file_of(n)->file); st != 0 && first == 0) {
      first = st;
      log.fault = files::last_fault();
    }
  return first;
}

// After a sync of one of the three files failed. The pages it was to write
// may never reach the disk though they read back as written, and a later
// sync that succeeds says nothing about them: they are no longer dirty. The
// log still holds every image written in place since the last checkpoint
// (what a change added beyond a file's end without a frame image was synced
// before its commit), so each is written again, making its page dirty once
// more, and the files are synced again. When that fails too, the files lag
// the log for good (lagging receives why); the log, untouched, lets the next
// opener write the images once more. 0 when the files now hold the round for
// certain.
int write_round_again(files::Fault& lagging) {
  LogContent content;
  read_content(content);
  for (const FRAME& frame : content.frames)
    for (const IMAGE& image : frame.images)
      if (int st = write_image(image); st != 0) {
        log.fault = files::last_fault();
        lag(lagging, log.fault);
        return st;
      }
  if (int st = sync_set(); st != 0) {
    lag(lagging, log.fault);
    return st;
  }
  return 0;
}

// Starts a round: its header names the files as they stand (synced by the
// checkpoint before), with the record counts they hold for certain, and
// carries a salt drawn at random, never that of the round before. A new log
// file is given its length first. 0 or the files status.
int start_round(const std::int16_t counts[kSetFiles]) {
  // The salt of the round before, from its header alone (0 for a new file
  // or a header that fails its checks, as read_log would give it).
  std::uint8_t head[kHeaderSize] = {};
  std::size_t got = 0;
  const int st = files::read_at(log.file, 0, head, kHeaderSize, got);
  const bool sound = (st == 0 || st == files::kReadPastEnd) && header_size(head, got) > 0;
  const std::uint32_t before = sound ? get_uint32(head + 10) : 0;
  std::uint32_t salt = 0;
  while (salt == 0 || salt == before) salt = randomness::word();
  std::int64_t records[kSetFiles];
  std::uint8_t words[kSetFiles][kHeaderWords];
  if (int st = files_as_they_are(records, words); st != 0) return st;
  std::vector<std::uint8_t> header;
  encode_header(counts, words, salt, header);
  log.size = log_size();
  if (log.size < log_start_bytes) {
    // A new log: its zeros and its header under one sync.
    if (int st = write_zeros(0, log_start_bytes); st != 0) {
      log.size = -1;
      return st;
    }
    log.size = log_start_bytes;
    if (int st = write_log(0, header); st != 0) return st;
    if (int st = files::sync(log.file); st != 0) return st;
  } else {
    // The header's block whole (the frames of the round before that lay in
    // it no longer count), in one durable write.
    header.resize(static_cast<std::size_t>(kLogBlock), 0);
    if (int st = files::write_durable(log.file, 0, header.data(), header.size()); st != 0)
      return st;
  }
  log.salt = salt;
  log.salt_known = true;
  log.end = kHeaderSize;
  // The files were synced with every committed record in place.
  drop_stored();
  note_stored(salt, kHeaderSize, false, 0);
  return 0;
}

// True when the n bytes at p are all zero.
bool all_zero(const std::uint8_t* p, std::size_t n) {
  static constexpr std::uint8_t kZeros[kMaxRecLen] = {};
  for (std::size_t done = 0; done < n;) {
    const std::size_t part = std::min(n - done, sizeof kZeros);
    if (std::memcmp(p + done, kZeros, part) != 0) return false;
    done += part;
  }
  return true;
}

// The frame's image of a staged record: the whole record, or for a header
// record that the file already holds (the rest of it zeros) only its words:
// an add changes a count there and nothing else. The image's bytes keep
// their memory from the image it was before.
void make_image(const StagedRecord& s, bool appended, IMAGE& image) {
  image.file = number_of(s.file);
  image.R = s.R;
  image.offset = 0;
  image.part = s.R == 0 && !appended && s.bytes.size() > static_cast<std::size_t>(kHeaderWords) &&
               all_zero(s.bytes.data() + kHeaderWords, s.bytes.size() - kHeaderWords);
  const std::size_t n = image.part ? static_cast<std::size_t>(kHeaderWords) : s.bytes.size();
  image.bytes.assign(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// Keeps REAL.LOG at least as long as `end`, the end of the blocks of a frame
// about to be written: when they pass the file's end, the file is given
// zeros up to log_start_bytes behind them and synced, so that the frame's
// durable write, and the commits after it, overwrite blocks the file has and
// write no file size. The length is kept across rounds. 0 or the files
// status.
int make_room(std::int64_t end) {
  if (log.size < 0) {
    if (int st = files::size(log.file, log.size); st != 0) {
      log.size = -1;
      return st;
    }
  }
  if (log.size >= end) return 0;
  const std::int64_t from = log.size;
  log.size = -1;
  if (int st = write_zeros(from, end + log_start_bytes - from); st != 0) return st;
  if (int st = files::sync(log.file); st != 0) return st;
  log.size = end + log_start_bytes;
  return 0;
}

}  // namespace

std::uint64_t checksum(const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= bytes[i];
    h *= 1099511628211ULL;
  }
  return h;
}

std::uint64_t word_checksum(const std::uint8_t* bytes, std::size_t n) {
  constexpr std::uint64_t kMultiplier = 0x9FB21C651E98DF25ULL;
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(n);
  auto mix = [&h](std::uint64_t w) {
    h = (h ^ w) * kMultiplier;
    h ^= h >> 29;
  };
  std::size_t i = 0;
  for (; n - i >= 8; i += 8) mix(get_uint64(bytes + i));
  if (i < n) {
    std::uint8_t last[8] = {};
    std::memcpy(last, bytes + i, n - i);
    mix(get_uint64(last));
  }
  return h;
}

std::int64_t frame_start(std::int64_t end) { return next_block(end); }

namespace {

// What a frame must follow: the round's salt and layout, and the sequence
// of the frame before it (none before the round's first).
struct Follows {
  std::uint32_t salt = 0;
  int version = kLogVersion;
  bool after_frame = false;
  std::uint64_t sequence = 0;
};

// The sound frame that follows `follows` at offset `at` of the log, whose
// bytes from there on are p[0 .. avail): read into `frame` with its place;
// false when there is none.
bool frame_here(const std::uint8_t* p, std::size_t avail, std::int64_t at,
                const int rec_len[kSetFiles], const Follows& follows, FRAME& frame) {
  if (avail < static_cast<std::size_t>(kFrameHead + kChecksumSize)) return false;
  if (std::memcmp(p, kFrameMagic, 4) != 0) return false;
  const std::uint32_t len = get_uint32(p + 4);
  if (len < static_cast<std::uint32_t>(kFrameHead + kChecksumSize) || len > avail ||
      !sealed(p, len, follows.version))
    return false;
  frame = FRAME{};
  frame.sequence = get_uint64(p + 8);
  frame.salt = get_uint32(p + 16);
  if (frame.salt != follows.salt) return false;
  if (follows.after_frame && frame.sequence != follows.sequence + 1) return false;
  for (int f = 0; f < kSetFiles; ++f) frame.counts[f] = get_int16(p + 20 + 2 * f);
  const std::uint32_t images = get_uint32(p + 26);
  std::size_t q = kFrameHead;
  const std::size_t body_end = len - kChecksumSize;
  for (std::uint32_t i = 0; i < images; ++i) {
    IMAGE image;
    if (!read_image(p, q, body_end, rec_len, image)) return false;
    frame.images.push_back(std::move(image));
  }
  if (q != body_end) return false;
  frame.start = at;
  frame.end = at + len;
  return true;
}

// The frames that follow `follows` in the log's bytes from offset `base` on
// (p[0 .. n)), each right behind the one before or (version 2) at the next
// block, from `at` on; appended to `frames`. Returns where the last ends
// (`at` when none is found).
std::int64_t read_frames(const std::uint8_t* p, std::size_t n, std::int64_t base, std::int64_t at,
                         const int rec_len[kSetFiles], Follows follows,
                         std::vector<FRAME>& frames) {
  const std::int64_t end = base + static_cast<std::int64_t>(n);
  auto here = [&](std::int64_t where, FRAME& frame) {
    return where >= base && where <= end &&
           frame_here(p + (where - base), static_cast<std::size_t>(end - where), where, rec_len,
                      follows, frame);
  };
  for (;;) {
    const std::int64_t next = next_block(at);
    FRAME frame;
    if (!here(at, frame) && (follows.version < 2 || next == at || !here(next, frame))) break;
    at = frame.end;
    follows.after_frame = true;
    follows.sequence = frame.sequence;
    frames.push_back(std::move(frame));
  }
  return at;
}

}  // namespace

void read_log(const std::uint8_t* bytes, std::size_t n, const int rec_len[kSetFiles],
              LogContent& out) {
  out = LogContent{};
  const int header = header_size(bytes, n, out.version);
  if (header == 0) return;
  out.header = true;
  out.earlier = header == kEarlierHeaderSize;
  for (int f = 0; f < kSetFiles; ++f) {
    out.counts[f] = get_int16(bytes + 4 + 2 * f);
    if (!out.earlier) std::memcpy(out.words[f], bytes + 16 + kHeaderWords * f, kHeaderWords);
  }
  out.salt = get_uint32(bytes + 10);
  out.end = read_frames(bytes, n, 0, header, rec_len, Follows{out.salt, out.version}, out.frames);
}

void encode_header(const std::int16_t counts[kSetFiles],
                   const std::uint8_t words[kSetFiles][kHeaderWords], std::uint32_t salt,
                   std::vector<std::uint8_t>& out, int version) {
  out.assign(kHeaderMagic, kHeaderMagic + 4);
  for (int f = 0; f < kSetFiles; ++f) append_int16(out, counts[f]);
  append_uint32(out, salt);
  append_int16(out, static_cast<std::int16_t>(version >= 2 ? version : 0));
  for (int f = 0; f < kSetFiles; ++f) out.insert(out.end(), words[f], words[f] + kHeaderWords);
  seal(out, version);
}

namespace {

// The rule of belongs for one of the three files.
bool file_belongs(const LogContent& content, int f, std::int64_t records,
                  const std::uint8_t words[kHeaderWords]) {
  if (!content.header || content.earlier) return true;
  if (records < content.counts[f]) return false;
  if (std::memcmp(words, content.words[f], kHeaderWords) == 0) return true;
  for (std::size_t i = content.frames.size(); i-- > 0;)
    for (const IMAGE& image : content.frames[i].images)
      if (image.file == f && image.R == 0 && image.offset == 0 &&
          image.bytes.size() >= static_cast<std::size_t>(kHeaderWords) &&
          std::memcmp(words, image.bytes.data(), kHeaderWords) == 0)
        return true;
  return false;
}

}  // namespace

bool belongs(const LogContent& content, const std::int64_t records[kSetFiles],
             const std::uint8_t words[kSetFiles][kHeaderWords]) {
  for (int f = 0; f < kSetFiles; ++f)
    if (!file_belongs(content, f, records[f], words[f])) return false;
  return true;
}

namespace {

// The length of a frame's bytes.
std::size_t frame_length(const FRAME& frame) {
  std::size_t len = kFrameHead + kChecksumSize;
  for (const IMAGE& image : frame.images) len += (image.part ? 7 : 3) + image.bytes.size();
  return len;
}

// Lays a frame's bytes down at p, frame_length(frame) of them.
void lay_frame(const FRAME& frame, std::uint8_t* p, std::size_t len, int version) {
  std::memcpy(p, kFrameMagic, 4);
  put_uint32(p + 4, static_cast<std::uint32_t>(len));
  put_uint64(p + 8, frame.sequence);
  put_uint32(p + 16, frame.salt);
  for (int f = 0; f < kSetFiles; ++f) put_int16(p + 20 + 2 * f, frame.counts[f]);
  put_uint32(p + 26, static_cast<std::uint32_t>(frame.images.size()));
  std::size_t q = kFrameHead;
  for (const IMAGE& image : frame.images) {
    p[q] = static_cast<std::uint8_t>(image.file | (image.part ? kPartImage : 0));
    put_int16(p + q + 1, image.R);
    q += 3;
    if (image.part) {
      put_int16(p + q, static_cast<std::int16_t>(image.offset));
      put_int16(p + q + 2, static_cast<std::int16_t>(image.bytes.size()));
      q += 4;
    }
    if (!image.bytes.empty()) std::memcpy(p + q, image.bytes.data(), image.bytes.size());
    q += image.bytes.size();
  }
  put_uint64(p + q, sum_of(p, q, version));
}

}  // namespace

void encode_frame(const FRAME& frame, std::vector<std::uint8_t>& out, int version) {
  const std::size_t len = frame_length(frame);
  out.resize(len);
  lay_frame(frame, out.data(), len, version);
}

int open_log(const std::string& name, bool writable, DATA_FILE& data, INDEX_FILE& code,
             INDEX_FILE& second) {
  close_log(false);
  log.data = &data;
  log.code = &code;
  log.second = &second;
  log.writable = writable;
  log.cannot_reserve = false;
  if (writable) {
    if (int st = files::open_or_create(log.file, name); st != 0) return st;
    // Frames and headers are written in whole blocks, straight to the disk
    // where the system can (files.h, write_durable).
    files::open_durable(log.file);
    return 0;
  }
  if (!files::exists(name)) return 0;
  return files::open_read(log.file, name);
}

void close_log(bool remove) {
  if (log.file.fd >= 0) {
    const std::string name = log.file.name;
    files::close(log.file);
    if (remove) files::remove(name);
  }
  log.file = files::File{};
  log.end = 0;
  forget_round();
  drop_stored();
}

bool log_open() { return log.file.fd >= 0; }

std::string log_name() { return log.file.fd >= 0 ? log.file.name : std::string(); }

std::int64_t log_size() {
  std::int64_t size = 0;
  if (log.file.fd >= 0) files::size(log.file, size);
  return size;
}

bool frame_at(std::int64_t end, std::uint64_t sequence) {
  if (log.file.fd < 0) return false;
  // The frame's head first: nearly always there is no frame of this
  // sequence and salt, and nothing more is read.
  std::uint8_t head[kHeaderSize + kFrameHead] = {};
  std::size_t got = 0;
  if (files::read_at(log.file, 0, head, kHeaderSize, got) != 0 || got < kHeaderSize) return false;
  // Right behind the applied frames, or at the next block's start.
  const std::int64_t behind = std::max<std::int64_t>(end, kHeaderSize);
  const std::int64_t starts[2] = {behind, next_block(behind)};
  bool found = false;
  for (int i = 0; i < 2 && !found; ++i) {
    if (i == 1 && starts[1] == starts[0]) break;
    if (files::read_at(log.file, starts[i], head + kHeaderSize, kFrameHead, got) != 0 ||
        got < kFrameHead)
      continue;
    const std::uint8_t* frame = head + kHeaderSize;
    found = std::memcmp(frame, kFrameMagic, 4) == 0 && get_uint64(frame + 8) == sequence &&
            get_uint32(frame + 16) == get_uint32(head + 10);
  }
  if (!found) return false;
  LogContent content;
  read_content(content);
  for (const FRAME& f : content.frames)
    if (f.sequence == sequence) return true;
  return false;
}

bool has_frames() {
  LogContent content;
  read_content(content);
  return !content.frames.empty();
}

bool belongs() {
  LogContent content;
  read_content(content);
  std::int64_t records[kSetFiles];
  std::uint8_t words[kSetFiles][kHeaderWords];
  // Files that cannot be read now are not judged here: their reads fail
  // again where the set is read.
  if (files_as_they_are(records, words) != 0) return true;
  return belongs(content, records, words);
}

namespace {

// The first free name of REAL.LOG.stale, REAL.LOG.stale.1, ...
std::string aside_name(const std::string& name) {
  std::string aside = name + ".stale";
  for (int n = 1; files::exists(aside); ++n) aside = name + ".stale." + std::to_string(n);
  return aside;
}

}  // namespace

int set_aside(std::string& kept_as) {
  kept_as.clear();
  if (log.file.fd < 0) return 0;
  const std::string name = log.file.name;
  const std::string aside = aside_name(name);
  files::close(log.file);
  log.file = files::File{};
  log.end = 0;
  forget_round();
  drop_stored();
  if (int st = files::rename(name, aside); st != 0) return st;
  kept_as = aside;
  return log.writable ? files::open_or_create(log.file, name) : 0;
}

int complete_into_data(const std::string& name, DATA_FILE& data, const int rec_len[kSetFiles],
                       int& frames, std::string& kept_as) {
  frames = 0;
  kept_as.clear();
  if (!files::exists(name)) return 0;
  files::File f;
  if (int st = files::open_read(f, name); st != 0) return st;
  std::int64_t size = 0;
  std::vector<std::uint8_t> bytes;
  int st = files::size(f, size);
  if (st == 0 && size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    st = files::read_at(f, 0, bytes.data(), bytes.size(), got);
    bytes.resize(got);
  }
  files::close(f);
  if (st != 0 && st != files::kReadPastEnd) return st;
  LogContent content;
  read_log(bytes.data(), bytes.size(), rec_len, content);
  std::int64_t records = 0;
  std::uint8_t words[kHeaderWords] = {};
  std::size_t got = 0;
  if (int s2 = file_records(data, records); s2 != 0) return s2;
  if (int s2 = files::read_at(data.file, 0, words, kHeaderWords, got);
      s2 != 0 && s2 != files::kReadPastEnd)
    return s2;
  if (!file_belongs(content, 0, records, words)) {
    // Written for another REAL.DAT: never applied, and not lost either.
    const std::string aside = aside_name(name);
    if (int s2 = files::rename(name, aside); s2 != 0) return s2;
    kept_as = aside;
    return files::sync_folder(name);
  }
  if (content.header) {
    const std::int16_t* counts = content.counts;
    for (const FRAME& frame : content.frames) {
      counts = frame.counts;
      ++frames;
      for (const IMAGE& image : frame.images)
        if (image.file == 0)
          if (int s2 = files::write_at(
                  data.file, static_cast<std::int64_t>(image.R) * data.REC_LEN + image.offset,
                  image.bytes.data(), image.bytes.size());
              s2 != 0)
            return s2;
    }
    if (records > counts[0] && counts[0] >= 1)
      if (int s2 = files::truncate(data.file, static_cast<std::int64_t>(counts[0]) * data.REC_LEN);
          s2 != 0)
        return s2;
    // On the disk before the log goes: from here REAL.DAT alone holds the
    // log's changes, and the indexes are made from it.
    if (int s2 = files::sync(data.file); s2 != 0) return s2;
  }
  if (int s2 = files::remove(name); s2 != 0) return s2;
  return files::sync_folder(name);
}

void forget_round() {
  log.salt_known = false;
  log.size = -1;
  forget_reserved();
}

std::int64_t log_end() { return log.end; }
void set_log_end(std::int64_t end) { log.end = end; }

namespace {

// How a change's new records reach the disk. A record behind the records its
// file held when the change began is appended. A file the change appends
// direct_append_bytes or more to (REAL.DAT in an import batch) has its new
// records synced before the commit instead of carried by the frame (direct);
// the indexes' few new pages stay in the frame, and their files need no sync
// of their own. The new records of a small change (its frame waits for the
// checkpoint) are not written before the commit: the space they will take
// is reserved instead, and they wait in the committed records with the rest
// of the change; where the system cannot reserve, they are written before
// the commit (ahead) as a larger change's are.
struct AppendPlan {
  const std::int16_t* before = nullptr;  // each file's record count at the change's start
  std::int64_t appended_bytes[kSetFiles] = {};
  bool direct[kSetFiles] = {};
  bool ahead[kSetFiles] = {};  // the file's new records are written before the commit

  bool appended(const StagedRecord& s) const { return s.R >= before[number_of(s.file)]; }
  bool direct_record(const StagedRecord& s) const {
    return direct[number_of(s.file)] && appended(s);
  }
  bool written_ahead(const StagedRecord& s) const {
    return ahead[number_of(s.file)] && appended(s);
  }
};

AppendPlan plan_appends(const std::vector<StagedRecord>& staged,
                        const std::int16_t before[kSetFiles]) {
  AppendPlan plan;
  plan.before = before;
  for (const StagedRecord& s : staged)
    if (plan.appended(s))
      plan.appended_bytes[number_of(s.file)] += static_cast<std::int64_t>(s.bytes.size());
  for (int n = 0; n < kSetFiles; ++n)
    plan.direct[n] = plan.appended_bytes[n] > 0 && plan.appended_bytes[n] >= direct_append_bytes;
  return plan;
}

// The frame of a change: its sequence, the record counts after it, and an
// image of every record it writes but those appended directly. The salt is
// the round's, once the round is known.
void build_frame(std::uint64_t sequence, const std::vector<StagedRecord>& staged,
                 const AppendPlan& plan, FRAME& frame) {
  frame.sequence = sequence;
  for (int n = 0; n < kSetFiles; ++n) frame.counts[n] = file_of(n)->RECORD_COUNT;
  std::size_t images = 0;
  for (const StagedRecord& s : staged) {
    if (plan.direct_record(s)) continue;
    if (images == frame.images.size()) frame.images.emplace_back();
    make_image(s, plan.appended(s), frame.images[images++]);
  }
  frame.images.resize(images);
}

// The round the next frame goes into. A new round starts with the record
// counts the files hold for certain (before: the counts the change started
// from; a file may be longer, grown by a change that did not commit), under
// a salt of its own; a new log file is given its length first. A round
// another desk may have started has its salt read from the header. 0 or the
// files status.
int join_round(const std::int16_t before[kSetFiles]) {
  if (log.end == 0) return start_round(before);
  if (log.salt_known) return 0;
  std::uint8_t head[kHeaderSize];
  std::size_t got = 0;
  if (int st = files::read_at(log.file, 0, head, kHeaderSize, got); st != 0) return st;
  if (got < kHeaderSize) return files::kReadPastEnd;
  log.salt = get_uint32(head + 10);
  log.salt_known = true;
  return 0;
}

// What a commit that fails has to take back: each file's length before the
// records it wrote behind its end (-1: it wrote none there; the reserved
// space of a small change's new records is no write), where its frame was
// written (-1: not yet), and whether a sync of one of the three files
// failed.
struct CommitUndo {
  std::int64_t sizes[kSetFiles] = {-1, -1, -1};
  std::int64_t frame_at = -1;
  bool file_sync_failed = false;
};

// Whether the log reads the n bytes at `at` back as these, or cannot be
// read there.
bool reads_back(std::int64_t at, const std::uint8_t* bytes, std::size_t n) {
  std::vector<std::uint8_t> there(n);
  std::size_t got = 0;
  if (files::read_at(log.file, at, there.data(), n, got) != 0) return true;
  return got == n && std::equal(there.begin(), there.end(), bytes);
}

// Nothing of a failed change counts: a frame that did not reach the log
// whole fails its checks, one written whole but not synced is unmade, and
// what a file grew by is cut off again. When the unmaking cannot be made
// sure of, the log may hold the frame: nothing more is changed (lagging).
RESULT undo_commit(const CommitUndo& undo, files::Fault& lagging,
                   files::Fault why = files::last_fault()) {
  log.fault = why;
  bool unmade_for_certain = true;
  if (undo.frame_at >= 0) {
    const std::vector<std::uint8_t> unmade(4, 0);
    if (write_log(undo.frame_at, unmade) != 0 || files::sync(log.file) != 0) {
      lag(lagging, files::last_fault());
      unmade_for_certain = false;
    }
  }
  // A frame that may still count keeps the records it names. A file is only
  // ever cut, never grown: records of the round before may wait behind its
  // end.
  for (int n = 0; unmade_for_certain && n < kSetFiles; ++n) {
    std::int64_t bytes = 0;
    if (undo.sizes[n] >= 0 && files::size(file_of(n)->file, bytes) == 0 && bytes > undo.sizes[n]) {
      forget_reserved();
      files::truncate(file_of(n)->file, undo.sizes[n]);
    }
  }
  // A failed sync of one of the files may have lost pages of the changes
  // committed before this one.
  if (undo.file_sync_failed) {
    const files::Fault why = log.fault;
    write_round_again(lagging);
    log.fault = why;
  }
  return RESULT::kFailed;
}

// Takes a committed frame into the committed records: a small one's images
// wait there for the checkpoint; a larger one was written in place by its
// commit, so what the records held of the records it wrote is older than
// the files now. 0 or the files status (a part image of a record held
// nowhere yet is laid over the record as the file holds it).
int store_frame(const FRAME& frame) {
  const bool waits = frame.end - frame.start <= deferred_frame_bytes;
  for (const IMAGE& image : frame.images) {
    DATA_FILE& f = *file_of(image.file);
    if (!waits) {
      committed::forget(f, image.R);
    } else if (!image.part) {
      committed::put(f, image.R, image.bytes.data(), image.bytes.size());
    } else {
      std::vector<std::uint8_t> base(static_cast<std::size_t>(f.REC_LEN), 0);
      if (committed::find(f, image.R) == nullptr) {
        std::size_t got = 0;
        if (int st = files::read_at(f.file, static_cast<std::int64_t>(image.R) * f.REC_LEN,
                                    base.data(), base.size(), got);
            st != 0 && st != files::kReadPastEnd)
          return st;
      }
      committed::put_part(f, image.R, image.offset, image.bytes.data(), image.bytes.size(),
                          base.data(), base.size());
    }
  }
  return 0;
}

// Writes every committed record not yet in place into its file, a run of
// consecutive records in one write. 0 or the files status.
int write_committed() {
  for (int n = 0; n < kSetFiles; ++n) {
    DATA_FILE& f = *file_of(n);
    const auto* records = committed::records_of(f);
    if (records == nullptr) continue;
    std::vector<std::uint8_t>& run = log.run;
    for (auto it = records->begin(); it != records->end();) {
      const int first = it->first;
      run.clear();
      int next = first;
      while (it != records->end() && it->first == next && run.size() < kRunBytes) {
        run.insert(run.end(), it->second.begin(), it->second.end());
        ++next;
        ++it;
      }
      if (int st = files::write_at(f.file, static_cast<std::int64_t>(first) * f.REC_LEN, run.data(),
                                   run.size());
          st != 0)
        return st;
    }
  }
  return 0;
}

// Reserves the disk space of file n's records from byte `from` to `to` (the
// new records of a small change), unless this desk reserved it before, up to
// the next kReserveBytes boundary past `to`. reserved false: the system
// cannot, and the records are to be written before the commit. 0 or the
// files status (a full disk, the file-size limit).
int reserve_ahead(int n, std::int64_t from, std::int64_t to, bool& reserved) {
  reserved = false;
  if (log.cannot_reserve) return 0;
  if (log.reserved[n] >= to) {
    reserved = true;
    return 0;
  }
  const std::int64_t start = std::max(from, log.reserved[n]);
  const std::int64_t end = (to / kReserveBytes + 1) * kReserveBytes;
  if (int st = files::reserve(file_of(n)->file, start, end - start, reserved); st != 0) return st;
  if (!reserved) {
    log.cannot_reserve = true;
    return 0;
  }
  log.reserved[n] = end;
  return 0;
}

// Syncs each file whose new records the plan writes directly: they reach the
// disk before the commit, and the frame does not carry them. 0 or the files
// status.
int sync_direct_appends(const AppendPlan& plan) {
  for (int n = 0; n < kSetFiles; ++n)
    if (plan.direct[n])
      if (int st = files::sync(file_of(n)->file); st != 0) return st;
  return 0;
}

}  // namespace

RESULT commit(std::uint64_t sequence, const std::int16_t before[kSetFiles],
              const std::vector<StagedRecord>& staged, files::Fault& lagging) {
  lagging = files::Fault::kNone;
  AppendPlan plan = plan_appends(staged, before);
  FRAME& frame = log.frame;
  build_frame(sequence, staged, plan, frame);
  CommitUndo undo;
  if (join_round(before) != 0) return undo_commit(undo, lagging);
  frame.salt = log.salt;
  // The frame's blocks whole, zeros behind it (one durable write of them is
  // the commit), laid down where the disk can take them without a copy.
  files::BlockBytes& bytes = log.frame_bytes;
  const auto len = static_cast<std::int64_t>(frame_length(frame));
  bytes.resize(static_cast<std::size_t>(next_block(len)));
  lay_frame(frame, bytes.data(), static_cast<std::size_t>(len), kLogVersion);
  std::fill(bytes.begin() + len, bytes.end(), std::uint8_t{0});
  const bool waits = len <= deferred_frame_bytes;
  // Records beyond a file's end are met by a full disk or a file-size limit
  // while the change can still be given up: those of a small change have
  // their space reserved, the others are written (a replay cuts them off
  // again unless the frame is committed).
  for (int n = 0; n < kSetFiles; ++n) {
    if (plan.appended_bytes[n] == 0) continue;
    const std::int64_t rec_len = file_of(n)->REC_LEN;
    const std::int64_t from = static_cast<std::int64_t>(before[n]) * rec_len;
    bool reserved = false;
    if (waits && !plan.direct[n] &&
        reserve_ahead(n, from, static_cast<std::int64_t>(file_of(n)->RECORD_COUNT) * rec_len,
                      reserved) != 0)
      return undo_commit(undo, lagging);
    plan.ahead[n] = !reserved;
    if (plan.ahead[n]) undo.sizes[n] = from;
  }
  if (write_runs(staged, [&](const StagedRecord& s) { return plan.written_ahead(s); }) != 0)
    return undo_commit(undo, lagging);
  if (sync_direct_appends(plan) != 0) {
    undo.file_sync_failed = true;
    return undo_commit(undo, lagging);
  }
  const std::int64_t at = frame_start(log.end);
  const auto blocks = static_cast<std::int64_t>(bytes.size());
  // Room behind the frame first: a full disk is met before any byte of it.
  if (make_room(at + blocks) != 0) return undo_commit(undo, lagging);
  if (files::write_durable(log.file, at, bytes.data(), bytes.size()) != 0) {
    // A write that failed in its sync, or after the disk took its bytes, may
    // have left the frame whole: it is unmade wherever the log reads it back
    // as written (or cannot be read). A full disk or a file-size limit
    // refuses a write before its bytes land.
    const files::Fault why = files::last_fault();
    if (why != files::Fault::kDiskFull && why != files::Fault::kTooLarge &&
        reads_back(at, bytes.data(), static_cast<std::size_t>(len)))
      undo.frame_at = at;
    return undo_commit(undo, lagging, why);
  }
  // Committed. A larger change's images go in place now, a small change's
  // wait in the committed records; their sync waits for the checkpoint.
  // When a write in place fails the change is still kept by the log, but
  // the files lag it where this desk reads them.
  // The committed records held the round up to this frame's place (this
  // desk caught up under the lock); when they did not, they are read anew.
  const bool continued = log.stored && log.stored_salt == log.salt && log.stored_end == log.end;
  log.end = at + len;
  if (waits) {
    // A small change waits for the checkpoint, its new records too: they are
    // read from the committed records until then, here and (from the log)
    // at other desks.
    for (const StagedRecord& s : staged)
      if (!plan.written_ahead(s)) committed::put(*s.file, s.R, s.bytes.data(), s.bytes.size());
  } else {
    if (write_runs(staged, [&](const StagedRecord& s) { return !plan.written_ahead(s); }) != 0) {
      log.fault = files::last_fault();
      lag(lagging, log.fault);
    }
    for (const StagedRecord& s : staged)
      if (!plan.written_ahead(s)) committed::forget(*s.file, s.R);
  }
  if (continued)
    note_stored(log.salt, log.end, true, sequence);
  else if (catch_up(log.end) != 0)
    lag(lagging, files::last_fault());
  // The frame's memory is kept for the small changes that follow one
  // another; a larger change's (an import's batch) is given back.
  if (!waits) {
    log.frame = FRAME{};
    log.frame_bytes = files::BlockBytes{};
  }
  return RESULT::kDone;
}

files::Fault failure() { return log.fault; }

int cut_to_counts() {
  const std::int16_t counts[kSetFiles] = {log.data->RECORD_COUNT, log.code->RECORD_COUNT,
                                          log.second->RECORD_COUNT};
  return cut_files(counts);
}

RESULT checkpoint() {
  // The records that waited for it go in place first. A round the files may
  // not hold for certain is never followed by a new one: its images are
  // written again first (and when that fails too, the files lag the log for
  // good).
  files::Fault lagging = files::Fault::kNone;
  if (write_committed() != 0) {
    log.fault = files::last_fault();
    return RESULT::kFailed;
  }
  if (sync_set() != 0 && write_round_again(lagging) != 0) return RESULT::kFailed;
  drop_stored();
  // The next commit starts a new round; until its header is synced, the
  // frames of this round replay into what the files now hold.
  log.end = 0;
  return RESULT::kDone;
}

RESULT new_round() {
  const std::int16_t counts[kSetFiles] = {log.data->RECORD_COUNT, log.code->RECORD_COUNT,
                                          log.second->RECORD_COUNT};
  if (start_round(counts) != 0) {
    log.fault = files::last_fault();
    log.end = 0;
    return RESULT::kFailed;
  }
  return RESULT::kDone;
}

RESULT replay(bool full, std::int64_t from, int& frames, std::uint64_t& last_sequence) {
  frames = 0;
  last_sequence = 0;
  auto failed = [] {
    log.fault = files::last_fault();
    return RESULT::kFailed;
  };
  LogContent content;
  read_content(content);
  log.salt = content.salt;
  // A full replay writes the whole round in place; behind a dead desk, the
  // records its frames wrote are newest in the files from here on.
  if (full) drop_stored();
  const std::int16_t* counts = content.counts;
  for (const FRAME& frame : content.frames) {
    last_sequence = frame.sequence;
    counts = frame.counts;
    if (!full && frame.end <= from) continue;
    ++frames;
    for (const IMAGE& image : frame.images) {
      if (write_image(image) != 0) return failed();
      committed::forget(*file_of(image.file), image.R);
    }
  }
  if (content.header && cut_files(counts) != 0) return failed();
  log.end = content.end;
  reload_set();
  return RESULT::kDone;
}

int catch_up(std::int64_t end) {
  if (log.file.fd < 0 || end < kHeaderSize) {
    // No round under way: every committed record is in place.
    drop_stored();
    return 0;
  }
  std::uint8_t head[kHeaderSize];
  std::size_t got = 0;
  if (int st = files::read_at(log.file, 0, head, kHeaderSize, got);
      st != 0 && st != files::kReadPastEnd)
    return st;
  int version = 0;
  const int header = header_size(head, got, version);
  if (header == 0) {
    drop_stored();
    return 0;
  }
  const std::uint32_t salt = get_uint32(head + 10);
  Follows follows{salt, version, false, 0};
  std::int64_t from = header;
  if (log.stored && log.stored_salt == salt && log.stored_end <= end) {
    from = log.stored_end;
    follows.after_frame = log.stored_frame;
    follows.sequence = log.stored_sequence;
  } else {
    drop_stored();
  }
  // The frames from there to `end`, with the next block's start beside it.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(end - from, 0)));
  got = 0;
  if (!bytes.empty())
    if (int st = files::read_at(log.file, from, bytes.data(), bytes.size(), got);
        st != 0 && st != files::kReadPastEnd)
      return st;
  const int rec_len[kSetFiles] = {log.data->REC_LEN, log.code->REC_LEN, log.second->REC_LEN};
  std::vector<FRAME> frames;
  const std::int64_t reached = read_frames(bytes.data(), got, from, from, rec_len, follows, frames);
  for (const FRAME& frame : frames)
    if (int st = store_frame(frame); st != 0) {
      drop_stored();
      return st;
    }
  if (!frames.empty()) {
    follows.after_frame = true;
    follows.sequence = frames.back().sequence;
  }
  note_stored(salt, reached, follows.after_frame, follows.sequence);
  return 0;
}

}  // namespace storage::change_log
