// The change log REAL.LOG: its format, its writer and its reader. Through it
// every change to the listing data file set (an add, an edit, a delete, a
// batch of an import or a rebuild) reaches REAL.DAT, REAL.IN1 and REAL.IN2
// together or not at all, whatever stops the program or the machine. When a
// change begins and ends, when the log is replayed or checkpointed and when
// the set stops are the transaction's (transaction.h), which drives this log.
//
// Why a redo log. A change is held in memory (transaction.h), then written
// as one frame of new record images with a checksum at its end and synced:
// that single sync is the commit. The images of a small change (an add, an
// edit, a delete: a frame of at most deferred_frame_bytes) are then not
// written in place at once: they wait in the committed records
// (committed_records.h), from which every read of the set is served, and
// the checkpoint writes them into the files, each record once however often
// the round changed it, the new records behind a file's end among them (a
// file is then shorter than its header's record count, and every reader of
// its length takes it as committed: committed_records.h). So an add's
// commit makes one durable write, its frame's (below): no write of its
// record, a header or an index page. The space its new record will take is
// reserved before the commit instead (files::reserve, well ahead: one call
// serves several hundred adds), so that a full disk or a file-size limit is
// met while the change can still be given up; where the system cannot
// reserve, the new records are written behind the file's end before the
// commit, as a larger change's are. The checkpoint writes a round's new
// records in runs of consecutive records, a few large writes rather than
// one per add. Another desk learns them from the log: when it takes a lock
// and finds the lock file's state moved, it reads the frames it has not yet
// taken in (catch_up), and a desk that joins the set while others have it
// open reads the round so far. The images of a larger change (an import's
// batch, a rebuild) are written in place once the frame is synced, without
// a sync of their own, as their records would hold more
// memory than the calls saved are worth. When the log passes checkpoint_bytes, and when
// a desk that can write closes the set, the three files are synced and the
// log starts again from its beginning under a new salt (the frames of the
// round before carry the old salt and no longer count); the last desk to
// close removes the log instead. So the log's current round holds exactly
// the changes since the files were last synced, and a desk that can only
// read, finding such changes with no other desk open, knows the files may
// lack them (transaction.cpp). The log file keeps its length
// between rounds: it is made log_start_bytes long at once when it is new,
// and a commit whose frame would pass its end first gives it
// log_start_bytes of zeros more behind that frame, and syncs them. So every
// commit overwrites blocks the file already has, and writes the frame's
// blocks alone: no file size, no new block (ext4 and its kind write
// metadata in a sync only for those; a changed modification time is left
// to the system's own write-back). Each frame starts at a block's start and
// is written as whole blocks, zeros behind it, in one durable write
// (files.h, write_durable): straight to the disk, past the system's cache,
// where the system can, which is the commit's only call to the disk; an
// fdatasync after a write elsewhere. Frames are kept small for the same
// write: a header record goes as its words alone, so an add's frame fits
// one 4 KiB block unless it splits an index page.
// Against a rollback journal (old images synced before every overwrite,
// then the files synced at every commit) this costs one sync per change
// instead of two or more, and it also mends the files themselves: after a
// power cut that tears a page written in place, the log still holds the
// whole page, and replaying it writes it again. The price is that the files
// alone lag the log until a checkpoint, so every opener replays the log
// before it reads the set (transaction.cpp), and a reader of the files
// themselves (the checker, export) reads them through the committed records
// of the desk it runs at.
//
// Records a larger change adds beyond a file's end are written in place
// before the commit. When a change adds direct_append_bytes of new records
// or more to one file (REAL.DAT in an import batch), that file is then synced and those
// records are left out of the frame, whose record counts cover them: they are
// on the disk before the commit is, so the log need not carry them, and a
// batch's listings are written once instead of twice. The records a change
// adds to the other files, and all those of a small change, stay in the frame
// under its single sync.
//
// The three files keep their formats byte for byte; the log is a side file
// beside them. A set closed cleanly has no log.
//
// Byte layout of REAL.LOG, integers little-endian. This is version 2 of
// the layout; versions 1 and 0 are read too (below), so that a log a crash
// left before an upgrade is still recovered.
//
//   Header, at offset 0 (kHeaderSize bytes), written and synced before the
//   first frame of each round:
//     offset size  field
//          0    4  "KSLH"
//          4    2  record counts (header included) of REAL.DAT, REAL.IN1,
//          6    2    REAL.IN2 at the checkpoint: what the files hold
//          8    2    for certain when no frame follows
//         10    4  salt of this round: drawn at random when the round
//                  starts, never zero and never the salt of the round before
//         14    2  the layout's version: 2 (kLogVersion)
//         16    8  the header words (the first 8 bytes of record 0: first
//         24    8    free, free count, root, record count) of REAL.DAT,
//         32    8    REAL.IN1 and REAL.IN2 when the round started
//         40    8  checksum of bytes 0..39 (word_checksum)
//
//   Checksums of version 2 (word_checksum) take the bytes eight at a time as
//   little-endian words, the last few bytes padded with zeros to a word:
//   h starts as 0x9E3779B97F4A7C15 xor n (the number of bytes); for each word
//   w, h = (h xor w) * 0x9FB21C651E98DF25, then h = h xor (h >> 29).
//
//   Where a frame goes: this writer starts every frame at the start of the
//   4 KiB block (kLogBlock) after the frame before it (or the header), the
//   bytes between being zeros it writes with the frame before, and never
//   read. The version before this one put a frame right behind the one
//   before where it then lay in as few blocks as its length needs. A reader
//   takes both: one that finds no sound frame right behind the one before
//   looks once more at the next block's start. So an add's frame of about
//   2.7 KiB lies in one block, and its write is of that one block.
//
//   Version 1 (a log left by the version before this one): the same header
//   with 0 at offset 14, its checksum and the frames' FNV-1a 64 of the bytes
//   one at a time (checksum below), and every frame right behind the one
//   before it.
//
//   Version 0 (kEarlierHeaderSize bytes; written before a round named its
//   files), with the checksums and placement of version 1:
//     offset size  field
//          0    4  "KSLH"
//          4    6  record counts, as above
//         10    4  salt of this round
//         14    2  zero
//         16    8  checksum (FNV-1a 64 of bytes 0..15)
//   The versions are told apart by which checksum seals the header: version
//   2's at 40 with 2 at 14, version 1's at 40 with 0 at 14, or version 0's
//   at 16. Frames follow the header, whichever it is.
//
//   Frames, one per committed change:
//     offset size  field
//          0    4  "KSLF"
//          4    4  frame length in bytes, this header and the checksum included
//          8    8  sequence number: the set's change counter after this change;
//                  each frame's is its predecessor's plus one
//         16    4  the salt of the header
//         20    2  record counts of the three files after the change
//         22    2
//         24    2
//         26    4  n, the number of record images
//         30  ...  n images, each of one of two kinds:
//                  whole record: 1 byte file (0 REAL.DAT, 1 REAL.IN1,
//                    2 REAL.IN2), 2 bytes record number, then the whole
//                    record (the file's record length: 1770, 363 or 483
//                    bytes);
//                  part of a record: 1 byte file + 0x80 (kPartImage),
//                    2 bytes record number, 2 bytes offset within the
//                    record, 2 bytes length k (at least 1; offset + k within
//                    the record), then those k bytes. A header record that
//                    the file already holds goes as its kHeaderWords bytes
//                    alone (the rest of it is zeros), so an add's frame
//                    carries 8 bytes where the counts changed, not REAL.DAT's
//                    whole 1770-byte record 0.
//                  A frame may mix both kinds; replay writes each image's
//                  bytes where they lie in the record.
//        L-8    8  checksum of bytes 0..L-9 (the header's version's kind)
//
//   The first frame whose magic, length, sequence, salt, images or checksum
//   is wrong ends the log: it and whatever follows were never committed in
//   this round (a torn or half-written tail, or a frame of a round before)
//   and are never applied.
//
// Which files a log belongs to. A log is only ever replayed over the files
// it was written for: a backup of REAL.DAT, REAL.IN1 and REAL.IN2 copied over
// a folder that still holds a log of an interrupted change must come out as
// restored, not cut to the log's counts and overwritten with its pages. The
// header names the files as the round found them, and an opener replays a
// log only when every file could have come from that state by the round's
// own frames. Between checkpoints the files legitimately move away from the
// round's start: committed images are written in place without a sync, and
// a cut keeps any of them, in any mix. What such writes can make of a file
// is bounded, and that bound is the test:
//   - a file never holds fewer records than at the round's start (a round
//     only adds records; a change that failed is cut back to no less);
//   - its header words are those it had at the round's start or those of a
//     record 0 image of one of the round's committed frames (every change
//     that moves a free list, a root or a record count carries record 0,
//     and the four words lie in the first sector of the file, so a torn
//     write of record 0 leaves the old words or the new).
// Files from elsewhere (a backup from before the round, or after it) fail
// this as soon as their record counts, free lists or roots differ from every
// state of the round. A backup that differs from the round's start only by
// edits that moved none of these passes: replaying it brings the records and
// index pages the round changed forward, and what the round did not touch
// stays as restored. A log that does not belong is never applied: the opener
// moves it aside (REAL.LOG.stale, or REAL.LOG.stale.1 and on when that name
// is taken; nothing is replaced) and leaves the files exactly as they are; a
// desk that cannot write leaves it in place and reads the files without it.
//
// A log of version 0 names no files: it is replayed as that
// version replayed it, over whatever files are there (its frames' images
// and record counts, each image's record number checked against its file's
// record length as for any frame). Replaying it ends in a checkpoint like
// any full recovery, so the next round is written with the current header.
//
// Replay writes every committed image in place in log order (later images
// of one record win), then cuts each file to its record count after the last
// committed frame (a change that failed, or died before its commit, may have
// grown a file in place; nothing it wrote counts). A full recovery (no other
// desk has the set open: the machine may have stopped) is followed by a
// checkpoint, which syncs the files and ends the round; a recovery behind a
// desk that died while others stay open replays from where the last applied
// frame ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/keyed_files.h"
#include "platform/files.h"

namespace storage::change_log {

constexpr int kSetFiles = 3;
constexpr int kLogVersion = 2;
constexpr int kHeaderSize = 48;
constexpr int kEarlierHeaderSize = 24;
// The block a frame is kept within where it fits (see above).
constexpr std::int64_t kLogBlock = 4096;
// The bytes of a file's header words that a log header records.
constexpr int kHeaderWords = 8;
constexpr int kFrameHead = 30;
// A new log file is made this long at once (zeros), and a commit whose frame
// passes the file's end writes as many zeros behind it.
// Tests lower it.
extern std::int64_t log_start_bytes;
// Added to the file byte of an image that holds part of a record.
constexpr int kPartImage = 0x80;
constexpr int kChecksumSize = 8;
// A commit that leaves the log longer than this checkpoints (transaction.h;
// tests lower it).
extern std::int64_t checkpoint_bytes;
// A change that appends this many bytes of records or more syncs them before
// its commit and leaves them out of its frame (tests lower it).
extern std::int64_t direct_append_bytes;
// A change whose frame is no longer than this is not written in place at its
// commit: its records wait in the committed records (committed_records.h)
// for the checkpoint. A longer one (an import's batch) is written in place
// at once, as the memory its records would hold is more than the calls
// saved are worth.
extern std::int64_t deferred_frame_bytes;

// One record a change writes, as the transaction held it (transaction.h):
// the file, the record number and the whole record, whose bytes the
// transaction keeps.
struct StagedRecord {
  DATA_FILE* file = nullptr;
  std::int16_t R = 0;
  std::span<const std::uint8_t> bytes;  // REC_LEN bytes
};

// One record image of a frame: the whole record, or (PART) the bytes of it
// from OFFSET on.
struct IMAGE {
  int file = 0;  // 0 REAL.DAT, 1 REAL.IN1, 2 REAL.IN2
  std::int16_t R = 0;
  std::vector<std::uint8_t> bytes;
  bool part = false;
  int offset = 0;
};
struct FRAME {
  std::uint64_t sequence = 0;
  std::uint32_t salt = 0;
  std::int16_t counts[kSetFiles] = {};
  std::vector<IMAGE> images;
  std::int64_t start = 0;  // its offset in the log
  std::int64_t end = 0;    // offset just behind the frame
};
struct LogContent {
  bool header = false;   // a sound header at offset 0
  bool earlier = false;  // ... of version 0: WORDS unknown, frames from 24
  int version = 0;       // of the layout (kLogVersion when written by this one)
  std::uint32_t salt = 0;
  std::int16_t counts[kSetFiles] = {};
  std::uint8_t words[kSetFiles][kHeaderWords] = {};  // each file's header words at the start
  std::vector<FRAME> frames;                         // the committed frames, in order
  std::int64_t end = 0;  // behind the last committed frame (or the header; 0: neither)
};

// The checksums of the layout: bytes one at a time (versions 0 and 1), and
// words (version 2).
std::uint64_t checksum(const std::uint8_t* bytes, std::size_t n);
std::uint64_t word_checksum(const std::uint8_t* bytes, std::size_t n);
// Where this writer puts a frame when the one before ends at `end`: at the
// next block's start (see the layout above).
std::int64_t frame_start(std::int64_t end);

// Reads a log image: the header and the committed frames, stopping at the
// first frame that fails its checks. rec_len: the record length of each
// file. Never reads outside the bytes given.
void read_log(const std::uint8_t* bytes, std::size_t n, const int rec_len[kSetFiles],
              LogContent& out);

// version: of the layout; 1 only for tests of a log an earlier version left.
void encode_header(const std::int16_t counts[kSetFiles],
                   const std::uint8_t words[kSetFiles][kHeaderWords], std::uint32_t salt,
                   std::vector<std::uint8_t>& out, int version = kLogVersion);
// True when a log read by read_log belongs to files that hold these record
// counts and header words now (see above). A log without a sound header has
// nothing to apply and belongs to any files; one with the earlier header
// names none, and is taken to belong as that version took it.
bool belongs(const LogContent& content, const std::int64_t records[kSetFiles],
             const std::uint8_t words[kSetFiles][kHeaderWords]);
void encode_frame(const FRAME& frame, std::vector<std::uint8_t>& out, int version = kLogVersion);

// ---- the log of the open set ----

// FAILED: failure() says why.
enum class RESULT { kDone, kFailed };
files::Fault failure();

// Attaches the log to the open set (the three descriptors, in frame order)
// and opens REAL.LOG by name: for writing (created when missing) or, when
// writable is false, for reading if it exists. 0 or the files status.
int open_log(const std::string& name, bool writable, DATA_FILE& data, INDEX_FILE& code,
             INDEX_FILE& second);
// Closes it; remove: the set is closed cleanly and no other desk has it
// open, so the log goes (it has just been checkpointed).
void close_log(bool remove);
bool log_open();
// The name REAL.LOG was opened under (empty when none is open).
std::string log_name();
// The bytes in REAL.LOG (0 when there is none).
std::int64_t log_size();
// True when REAL.LOG holds a committed frame at `end` with the sequence
// `sequence`: a desk died after committing it, perhaps before writing it in
// place.
bool frame_at(std::int64_t end, std::uint64_t sequence);
// True when REAL.LOG holds any committed frame of its current round.
bool has_frames();
// True when REAL.LOG belongs to the three files as they are now.
bool belongs();
// Moves REAL.LOG aside under the first free name of REAL.LOG.stale,
// REAL.LOG.stale.1, ... (kept_as receives it) and, for writing, opens a new
// empty log in its place. 0 or the files status.
int set_aside(std::string& kept_as);
// For making both indexes anew from REAL.DAT while an index is missing, so
// that the set cannot be opened: completes what the log `name` committed
// into REAL.DAT alone (the indexes' images are of no use, both being made
// again from REAL.DAT). The log's own rule decides, on REAL.DAT's part: a
// log that belongs has REAL.DAT's images written in place, REAL.DAT cut to
// the record count of its last committed frame and synced, and only then is
// the log removed; a log of another REAL.DAT is moved aside as set_aside
// does (kept_as). frames: the committed changes completed. 0 or the files
// status (the log is then still there).
int complete_into_data(const std::string& name, DATA_FILE& data, const int rec_len[kSetFiles],
                       int& frames, std::string& kept_as);
// Where the next frame goes: behind the last frame this desk applied.
std::int64_t log_end();
void set_log_end(std::int64_t end);
// Another desk changed the log (its change counter moved): the round's salt
// and the log's length, which this desk otherwise keeps from commit to
// commit, are read from the file again when next needed.
void forget_round();

// Commits a change as frame `sequence`, then hands its records to the
// committed records (a small change) or writes them in place. staged:
// every record the change writes (the indexes' pages and the headers
// included), in order of their first write; before: the record count of
// each file when the change began (the records behind it are new; a file
// that a change which died grew past its count holds nothing committed
// there). DONE: the frame is synced, and the change is kept. FAILED: nothing
// of the change is in the files or counts in the log; failure() says why,
// and the caller drops the change. A failed sync of one of the three files
// also has the images of the round written again and synced (as CHECKPOINT
// does). lagging receives NONE, or why the files now lag the log for good:
// DONE when a larger change could not be written in place, FAILED when a frame
// could not be unmade for certain or the images written again could not be
// synced. Then no more change may be made and no checkpoint (the caller
// stops the set); the log is kept, and the next opener replays it.
RESULT commit(std::uint64_t sequence, const std::int16_t before[kSetFiles],
              const std::vector<StagedRecord>& staged, files::Fault& lagging);
// Cuts each file longer than the record count its descriptor holds to that
// count; 0 or the files status.
int cut_to_counts();
// Writes the committed records in place, syncs the three files and ends the
// round (the committed records are then empty): the next commit starts a new
// one. The transaction makes one when a commit leaves the log longer than
// checkpoint_bytes, after a full recovery, and when a desk that can write
// leaves. When a sync fails, the pages it was to write may never reach the
// disk, whatever a later sync says: the round is kept, its images are
// written in place again and the files synced again; when that fails too,
// FAILED (failure() says why): the files lag the log for good, and the
// caller stops the set, the log left for the next opener.
RESULT checkpoint();

// Starts a new round at once, with no frame yet (the files synced by a
// checkpoint just before): the log then shows nothing beyond that
// checkpoint to a desk that opens it later.
RESULT new_round();

// Brings the committed records (committed_records.h) up to the log's
// committed frames up to `end` (the end of the frames applied, as the lock
// file says): those of frames this desk has not yet taken in are read from
// the log; a new round (another salt, or a log shorter than before) is read
// from its start; no round (end before any frame) leaves them empty. 0 or
// the files status.
int catch_up(std::int64_t end);

// Replays the log into the three files (see above). full: no other desk is
// open (the caller checkpoints next); from: where the frames already applied
// end (ignored when full). frames: how many were replayed; last_sequence:
// the last committed sequence (0 when none). The descriptors are reloaded
// from the files.
RESULT replay(bool full, std::int64_t from, int& frames, std::uint64_t& last_sequence);

}  // namespace storage::change_log
