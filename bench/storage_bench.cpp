// The listing storage against SQLite doing the same work in the same run:
// listings added one by one (each add durable before the next: the data file
// set commits after every add, SQLite runs each insert as its own transaction
// with synchronous=FULL), in several samples of alternating order beside the
// write floor of the disk (one pwrite and fdatasync into a preallocated
// file); looked up by listing code in a fixed random order (SQLite inside one
// read transaction), walked in order of the second field, and scanned in full
// as the search screen scans, with four sets of criteria; SQLite's reads both
// as it opens and with its memory map on; and each scan against reading
// REAL.DAT sequentially. The reads run on the files the last durable adds
// made, after a sync, five times each. The listings fill most fields of the
// standard mask and some market data; the number of them is
// KEYSTEAD_BENCH_LISTINGS (30000 by default), the samples of the adds
// KEYSTEAD_BENCH_ADD_SAMPLES (5). Run from a folder on the disk to be
// measured; the files are made in a fresh folder below it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "bench_values.h"
#include "book/data_file_set.h"
#include "book/listing_book.h"
#include "book/listing_record.h"
#include "book/search_match.h"
#include "book/set_search.h"
#include "engine/index_tree.h"
#include "engine/transaction.h"
#include "platform/backend.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "ui/text_windows.h"

namespace {

using namespace storage;

int listings_count() { return bench::env_count("KEYSTEAD_BENCH_LISTINGS", 30000, 32000); }
int add_samples() { return bench::env_count("KEYSTEAD_BENCH_ADD_SAMPLES", 5, 50); }

using bench::mix;
using bench::pick;

const char* const kCities[] = {"Springfield", "Riverton", "Oak Park",
                               "Lakeside",    "Fairview", "Milton"};
const char* const kStreets[] = {"Elm St",  "Oak Ave", "Maple Dr", "Cedar Ln",
                                "Park Rd", "Hill St", "Lake Blvd"};
const char* const kStyles[] = {"Ranch",    "Colonial",  "Split level",
                               "Cape Cod", "Victorian", "Contemporary"};
const char* const kFirstPart[] = {"Ab",  "Bar", "Cal", "Dun", "El",  "Far", "Gar", "Hol",
                                  "In",  "Jen", "Kel", "Lan", "Mor", "Nor", "Os",  "Pen",
                                  "Ral", "Sal", "Tur", "Van", "Wes", "Yor", "Ash", "Bel",
                                  "Cor", "Dal", "Ev",  "Fen", "Gil", "Har", "Ives"};
const char* const kLastPart[] = {"ton",   "ley",  "son",  "ford",  "man",   "well", "wood", "by",
                                 "ridge", "more", "dale", "field", "stein", "berg", "ham",  "worth",
                                 "ner",   "ick",  "ers",  "ell",   "ardt",  "ing",  "ows",  "ash",
                                 "and",   "ock",  "ery",  "one",   "uth",   "ix",   "olt",  "ay"};
const char* const kStatuses[] = {"ACTIVE", "ACTIVE", "ACTIVE", "ACTIVE", "PENDING", "SOLD"};
const char* const kAgents[] = {"HARRIS", "LOPEZ",  "CHEN",  "MILLER",
                               "NOVAK",  "OKAFOR", "BAKER", "STONE"};
const char* const kRemarks[] = {
    "Quiet street close to schools and shopping, new roof in the last two years.",
    "Large fenced yard, updated kitchen, hardwood floors throughout.",
    "Walk to the park; basement finished as a family room with a wet bar.",
    "Owner relocating, priced to sell; all appliances stay with the house."};

std::string code_of(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "L%06d", (i * 7919) % 1000003);  // codes arrive out of order
  return b;
}
// Owner's last name, the second field: about a thousand different names.
std::string second_of(int i) { return std::string(pick(kFirstPart, i, 1)) + pick(kLastPart, i, 2); }
std::string date_of(int i, unsigned salt) {
  char b[16];
  unsigned h = mix(i, salt);
  std::snprintf(b, sizeof b, "%02u/%02u/%02u", 1 + h % 12, 1 + (h >> 4) % 28, 84 + (h >> 9) % 6);
  return b;
}

// Field numbers of the standard mask used below.
constexpr int kFPrice = 3, kFAddress = 4, kFListed = 5, kFCity = 6, kFState = 7, kFZip = 8,
              kFStyle = 11, kFStories = 12, kFBedrooms = 13, kFBaths = 14, kFSqfeet = 15,
              kFBuilt = 17, kFTaxes = 26, kFOwnerFirst = 33, kFPhone = 34, kFRemark = 40;

// A listing of the standard mask with most fields filled, as an office would
// type it, and its market data.
FIELD_VALUES values_of(int i) {
  FIELD_VALUES v;
  v[1] = code_of(i);
  v[2] = second_of(i);
  v[kFPrice] = std::to_string(50000 + 1000 * static_cast<int>(mix(i, 3) % 400));
  v[kFAddress] = std::to_string(100 + mix(i, 4) % 9000) + " " + pick(kStreets, i, 5);
  v[kFListed] = date_of(i, 6);
  v[kFCity] = pick(kCities, i, 7);
  v[kFState] = "IL";
  v[kFZip] = std::to_string(62700 + mix(i, 8) % 90);
  v[kFStyle] = pick(kStyles, i, 9);
  v[kFStories] = std::to_string(1 + mix(i, 10) % 3);
  v[kFBedrooms] = std::to_string(2 + mix(i, 11) % 4);
  v[kFBaths] = std::to_string(1 + mix(i, 12) % 3);
  v[kFSqfeet] = std::to_string(900 + mix(i, 13) % 3000);
  v[kFBuilt] = std::to_string(1920 + mix(i, 14) % 66);
  v[kFTaxes] = std::to_string(800 + mix(i, 15) % 4000);
  v[kFOwnerFirst] = pick(kAgents, i, 16);
  v[kFPhone] = "217-555-" + std::to_string(1000 + mix(i, 17) % 9000);
  v[kFRemark] = pick(kRemarks, i, 18);
  for (int k = 16; k < kFRemark; ++k)
    if (v[k].empty()) v[k] = pick(kStyles, i, 20 + static_cast<unsigned>(k));
  PAD_FIELDS(v);
  return v;
}

INPUT_REC market_of(int i) {
  INPUT_REC rec;
  rec.PROPERTY_TYPE = "RESIDENTIAL";
  rec.SALE_STATUS = pick(kStatuses, i, 30);
  rec.AGENT_ONE = pick(kAgents, i, 31);
  rec.OFFICE = "MAIN";
  rec.AREA = pick(kCities, i, 7);
  rec.TOTAL_COMM_PCT = "6";
  rec.AGENT_ONE_PCT = "3";
  rec.LISTING_DATE = date_of(i, 6);
  rec.EXPIRATION_DATE = date_of(i, 32);
  NORMALISE_MARKET(rec);
  return rec;
}

// The standard mask's field table, read from its text form.
void setup_mask() {
  std::string text;
  if (FILE* f = std::fopen(KEYSTEAD_SOURCE_DIR "/data/REAL.MSK.txt", "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  base::MaskImage image{};
  std::string error;
  if (!base::mask_from_text(text, image, error)) {
    std::fprintf(stderr, "standard mask: %s\n", error.c_str());
    std::exit(1);
  }
  base::MaskTables tables;
  base::parse_mask(image.data(), image.size(), tables);
  base::MASK_FIELDS = tables.fields;
  base::MASK_FIELD_COUNT = tables.count;
  base::DATA_DRIVE = "C:";
}

// SQLite in WAL mode with synchronous=FULL: one sync per commit, the peer of
// the data file set's change log. journal: its rollback journal instead
// (DELETE mode), shown beside it. The reads run on `db` as SQLite opens by
// default, and on `mapped`, a second connection to the same file with its
// memory map on (mmap_size 256 MiB, more than the file): SQLite's fastest
// setting for reads that leaves its durability as it is.
struct Sqlite {
  sqlite3* db = nullptr;
  sqlite3* mapped = nullptr;
  void open(bool journal = false) {
    close();
    for (const char* f : {"bench.sqlite", "bench.sqlite-wal", "bench.sqlite-shm"})
      std::filesystem::remove(f);
    sqlite3_open("bench.sqlite", &db);
    exec(journal ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec(
        "CREATE TABLE listings(id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE, second TEXT NOT "
        "NULL, rec BLOB)");
    exec("CREATE INDEX by_second ON listings(second, id)");
  }
  sqlite3* reader(bool map) {
    if (!map) return db;
    if (mapped == nullptr) {
      sqlite3_open("bench.sqlite", &mapped);
      sqlite3_exec(mapped, "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
    }
    return mapped;
  }
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  void close() {
    if (mapped) sqlite3_close(mapped);
    if (db) sqlite3_close(db);
    db = mapped = nullptr;
  }
};

Sqlite sql;
bool keystead_built = false, sqlite_built = false;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// File calls of some work, as strace would count them for the set's files.
struct FileCalls {
  long preads = 0, pwrites = 0, syncs = 0, fstats = 0, locks = 0, maps = 0;
  // Writes of the log straight to the disk, each with its sync (O_DSYNC):
  // counted apart from pwrite, their time inside the syncs'.
  long durable_writes = 0;
  long reserves = 0;        // space reserved behind a file's end (fallocate)
  double sync_seconds = 0;  // the time inside the syncs
  // Of that, the time inside the syncs of the change log; and the time
  // inside the writes and the lock calls.
  double log_sync_seconds = 0, write_seconds = 0, lock_seconds = 0;
  // Counts per unit as benchmark counters.
  void report(benchmark::State& state, double units, const char* per) const {
    const std::string p = std::string("_per_") + per;
    state.counters["pread" + p] = preads / units;
    state.counters["fcntl" + p] = locks / units;
    if (pwrites > 0) state.counters["pwrite" + p] = pwrites / units;
    if (fstats > 0) state.counters["fstat" + p] = fstats / units;
    if (syncs > 0) state.counters["fdatasync" + p] = syncs / units;
    if (durable_writes > 0) state.counters["durable_write" + p] = durable_writes / units;
    if (reserves > 0) state.counters["fallocate" + p] = reserves / units;
    if (syncs > 0 || durable_writes > 0) {
      state.counters["sync_us" + p] = sync_seconds * 1e6 / units;
      state.counters["log_sync_us" + p] = log_sync_seconds * 1e6 / units;
      state.counters["pwrite_us" + p] = write_seconds * 1e6 / units;
      state.counters["fcntl_us" + p] = lock_seconds * 1e6 / units;
    }
    if (maps > 0) state.counters["mmap" + p] = maps / units;
  }
};

// The machine's files with each call counted.
struct CountingSystem final : files::System {
  explicit CountingSystem(files::System& real) : real_(real) {}
  int open(const std::string& p, int f, int m) override {
    const int fd = real_.open(p, f, m);
    if (fd >= 0 && p.size() >= 8 && p.compare(p.size() - 8, 8, "REAL.LOG") == 0) log_fd_ = fd;
    return fd;
  }
  int close(int fd) override {
    if (fd == log_fd_) log_fd_ = -1;
    if (fd == durable_fd_) durable_fd_ = -1;
    return real_.close(fd);
  }
  int reopen(int fd, int flags) override {
    const int again = real_.reopen(fd, flags);
    if (again >= 0 && fd == log_fd_) durable_fd_ = again;
    return again;
  }
  ssize_t pread(int fd, void* b, std::size_t n, std::int64_t o) override {
    ++calls.preads;
    return real_.pread(fd, b, n, o);
  }
  ssize_t pwrite(int fd, const void* b, std::size_t n, std::int64_t o) override {
    const auto start = std::chrono::steady_clock::now();
    const ssize_t done = real_.pwrite(fd, b, n, o);
    if (fd == durable_fd_) {
      // A durable write of the log: its write and its sync in one call.
      ++calls.durable_writes;
      calls.sync_seconds += seconds_since(start);
      calls.log_sync_seconds += seconds_since(start);
    } else {
      ++calls.pwrites;
      calls.write_seconds += seconds_since(start);
    }
    return done;
  }
  int fdatasync(int fd) override {
    ++calls.syncs;
    const auto start = std::chrono::steady_clock::now();
    const int st = real_.fdatasync(fd);
    const double took = seconds_since(start);
    calls.sync_seconds += took;
    if (fd == log_fd_) calls.log_sync_seconds += took;
    return st;
  }
  int ftruncate(int fd, std::int64_t n) override { return real_.ftruncate(fd, n); }
  int reserve(int fd, std::int64_t o, std::int64_t n) override {
    ++calls.reserves;
    return real_.reserve(fd, o, n);
  }
  int fsize(int fd, std::int64_t& n) override {
    ++calls.fstats;
    return real_.fsize(fd, n);
  }
  int unlink(const std::string& p) override { return real_.unlink(p); }
  int rename(const std::string& a, const std::string& b) override { return real_.rename(a, b); }
  int stat(const std::string& p, bool& d) override { return real_.stat(p, d); }
  int access_write(const std::string& d) override { return real_.access_write(d); }
  int ofd_lock(int fd, std::int64_t s, std::int64_t n, files::LockKind k) override {
    ++calls.locks;
    const auto start = std::chrono::steady_clock::now();
    const int st = real_.ofd_lock(fd, s, n, k);
    calls.lock_seconds += seconds_since(start);
    return st;
  }
  void nap(int ms) override { real_.nap(ms); }
  std::int64_t clock_ms() override { return real_.clock_ms(); }
  const void* map_read(int fd, std::int64_t n) override {
    ++calls.maps;
    return real_.map_read(fd, n);
  }
  void* map_shared(int fd, std::int64_t n) override {
    ++calls.maps;
    return real_.map_shared(fd, n);
  }
  void unmap(const void* view, std::int64_t n) override { real_.unmap(view, n); }
  FileCalls calls;

 private:
  files::System& real_;
  int log_fd_ = -1, durable_fd_ = -1;
};

// Counts the file calls of work().
template <typename Work>
FileCalls counted(Work&& work) {
  files::System& real = files::system();
  CountingSystem counting(real);
  files::set_system(&counting);
  work();
  files::set_system(&real);
  return counting.calls;
}

// The listings of one stretch of adds, made before the stretch is timed:
// making a listing's texts is the bench's own work, not either side's (both
// sides still pack and encode every record, and make its keys, in the time).
constexpr int kBatch = 1000;
struct Batch {
  int first = 0;
  std::vector<FIELD_VALUES> values;
  std::vector<INPUT_REC> recs;
  void make(int from, int count) {
    first = from;
    values.clear();
    recs.clear();
    for (int i = from; i < from + count; ++i) {
      values.push_back(values_of(i));
      recs.push_back(market_of(i));
    }
  }
};

// Time summed over the stretches that are timed.
struct Stopwatch {
  double seconds = 0;
  std::chrono::steady_clock::time_point at;
  void start() { at = std::chrono::steady_clock::now(); }
  void stop() { seconds += seconds_since(at); }
};

// Each durable add: the data file set commits every listing as its own
// transaction (one sync of its change log), SQLite runs every insert as its
// own transaction. When the add benchmark is not run (a --benchmark_filter
// without it), the other benchmarks build the same files in transactions of
// a thousand listings, and one transaction for SQLite. Both return the
// seconds of the build but the making of the listings.
double build_keystead(int n, bool durable) {
  Stopwatch watch;
  watch.start();
  if (data_files_open()) CLOSE_DATA_FILES();
  for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.LOG", "REAL.LCK"})
    std::filesystem::remove(f);
  CREATE_DATA_FILES(base::DATA_DRIVE);
  watch.stop();
  Batch batch;
  for (int from = 1; from <= n; from += kBatch) {
    batch.make(from, std::min(kBatch, n - from + 1));
    watch.start();
    if (!durable) begin_change();
    for (std::size_t b = 0; b < batch.values.size(); ++b) {
      INPUT_REC& rec = batch.recs[b];
      FIELD_VALUES& v = batch.values[b];
      if (durable) {
        std::int16_t R;
        store_new_listing(v, rec, R);
        continue;
      }
      std::string k1, k2;
      make_listing_keys(v, k1, k2);
      (void)CHPACK(v, rec);
      RecordBytes bytes{};
      encode_input_rec(rec, bytes);
      std::int16_t R = 0;
      ADD_REC(LISTING_FILE, R, bytes.data());
      ADD_KEY(CODE_INDEX, R, k1);
      ADD_KEY(SECOND_INDEX, R, k2);
    }
    if (!durable) commit_change();
    watch.stop();
  }
  keystead_built = true;
  return watch.seconds;
}

double build_sqlite(int n, bool durable, bool journal = false) {
  Stopwatch watch;
  watch.start();
  sql.open(journal);
  if (!durable) sql.exec("BEGIN");
  sqlite3_stmt* st;
  sqlite3_prepare_v2(sql.db, "INSERT INTO listings(code, second, rec) VALUES(?, ?, ?)", -1, &st,
                     nullptr);
  watch.stop();
  Batch batch;
  for (int from = 1; from <= n; from += kBatch) {
    batch.make(from, std::min(kBatch, n - from + 1));
    watch.start();
    for (std::size_t b = 0; b < batch.values.size(); ++b) {
      FIELD_VALUES& v = batch.values[b];
      INPUT_REC& rec = batch.recs[b];
      std::string k1, k2;
      make_listing_keys(v, k1, k2);
      (void)CHPACK(v, rec);
      RecordBytes bytes{};
      encode_input_rec(rec, bytes);
      sqlite3_bind_text(st, 1, k1.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, k2.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(st, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    watch.stop();
  }
  watch.start();
  sqlite3_finalize(st);
  if (!durable) sql.exec("COMMIT");
  watch.stop();
  sqlite_built = true;
  return watch.seconds;
}

void ensure_built() {
  if (!keystead_built) build_keystead(listings_count(), false);
  if (!sqlite_built) build_sqlite(listings_count(), false);
  // Both sides' writes on the disk before the first read is timed, so that
  // no read shares the machine with the write-back of either.
  static bool settled = false;
  if (!settled) ::sync();
  settled = true;
}

// The write floor of this disk: one 4 KiB pwrite and an fdatasync into a
// file whose blocks are all allocated and written already, so that the sync
// carries the data alone (no size or block map to write). Beside it, in
// turn with it, the floor of the way the change log writes its frames: one
// 4 KiB write into the same kind of file opened O_DIRECT | O_DSYNC, straight
// to the disk and on it when the call returns (none where the file system
// takes no direct writes). The seconds of `times` of each.
struct FloorTimes {
  std::vector<double> synced, direct;
};
FloorTimes floor_times(int times) {
  constexpr std::size_t kBlock = 4096, kBlocks = 256;
  const char* name = "floor.bin";
  const char* direct_name = "floor_direct.bin";
  int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC, 0644);
  int dfd = ::open(direct_name, O_RDWR | O_CREAT | O_TRUNC, 0644);
  void* aligned = nullptr;
  if (posix_memalign(&aligned, kBlock, kBlock) != 0) std::abort();
  char* block = static_cast<char*>(aligned);
  std::memset(block, 'f', kBlock);
  for (int file : {fd, dfd}) {
    for (std::size_t b = 0; b < kBlocks; ++b)
      if (::pwrite(file, block, kBlock, static_cast<off_t>(b * kBlock)) < 0) std::abort();
    ::fsync(file);
  }
  ::close(dfd);
  dfd = ::open(direct_name, O_WRONLY | O_DIRECT | O_DSYNC);
  FloorTimes out;
  for (int i = 0; i < times; ++i) {
    const auto at = static_cast<off_t>((i % kBlocks) * kBlock);
    auto start = std::chrono::steady_clock::now();
    if (::pwrite(fd, block, kBlock, at) < 0) std::abort();
    ::fdatasync(fd);
    out.synced.push_back(seconds_since(start));
    if (dfd < 0) continue;
    start = std::chrono::steady_clock::now();
    if (::pwrite(dfd, block, kBlock, at) == static_cast<ssize_t>(kBlock))
      out.direct.push_back(seconds_since(start));
  }
  ::close(fd);
  if (dfd >= 0) ::close(dfd);
  std::free(aligned);
  std::filesystem::remove(name);
  std::filesystem::remove(direct_name);
  return out;
}

// The floor a side's adds are set against: the writes measured just before
// and just after them, pooled, as their median and their mean. The adds'
// figure is a mean (their whole time over their number), which the floor's
// mean matches; the median leaves out the slow syncs that the adds' figure
// takes in. The disk's speed moves within seconds here, so a floor taken
// only before a side's adds, the four seconds of them later, missed it by a
// third either way.
struct Floor {
  double median = 0, mean = 0;
  double direct_median = 0;  // 0: no direct writes
};
Floor floor_around(const FloorTimes& before, const FloorTimes& after) {
  auto pooled = [](const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> v = a;
    v.insert(v.end(), b.begin(), b.end());
    std::sort(v.begin(), v.end());
    return v;
  };
  Floor floor;
  const std::vector<double> synced = pooled(before.synced, after.synced);
  const std::vector<double> direct = pooled(before.direct, after.direct);
  if (!synced.empty()) {
    double sum = 0;
    for (double x : synced) sum += x;
    floor.median = synced[synced.size() / 2];
    floor.mean = sum / static_cast<double>(synced.size());
  }
  if (!direct.empty()) floor.direct_median = direct[direct.size() / 2];
  return floor;
}

struct Spread {
  double median = 0, low = 0, high = 0;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}
void report(benchmark::State& state, const std::string& name, const Spread& s, double scale) {
  state.counters[name] = s.median * scale;
  state.counters[name + "_low"] = s.low * scale;
  state.counters[name + "_high"] = s.high * scale;
}

// The durable adds, both sides, in samples: each sample builds both sets
// anew from nothing, one add at a time, in alternating order (Keystead
// first in the odd samples), each side after a sync of everything the other
// wrote, and measures the write floor before, between and after them. Times
// per add in microseconds, as medians and ranges over the samples;
// Keystead's per-add ratio to SQLite's paired within a sample; each side as
// a multiple of the floor around its own adds (floor_us, floor_mean_us and
// direct_floor_us are those around Keystead's). The file calls per add are counted in the last
// sample. The reads below use the files of the last sample.
void BM_DurableAdds(benchmark::State& state) {
  const int n = listings_count(), samples = add_samples();
  std::vector<double> ks, sq, floor, floor_mean, ratio, ks_floors, sq_floors, ks_mean_floors,
      sq_mean_floors, direct_floor, ks_direct_floors;
  FileCalls calls;
  double beside_sync = 0;
  for (auto _ : state) {
    for (int s = 0; s < samples; ++s) {
      // The floor before the first side, between the two, and after the
      // second, each after a sync of all that was written before it.
      ::sync();
      FloorTimes floors[3];
      floors[0] = floor_times(200);
      Floor around_keystead, around_sqlite;
      double k = 0, q = 0;
      for (int side = 0; side < 2; ++side) {
        const bool keystead = (side == 0) == (s % 2 == 0);
        ::sync();
        if (keystead) {
          double seconds = 0;
          if (s == samples - 1)
            calls = counted([&] { seconds = build_keystead(n, true); });
          else
            seconds = build_keystead(n, true);
          k = seconds / n;
          // The last sample's time per add outside its syncs (their time is
          // measured around each call; the checkpoints' syncs among them).
          if (s == samples - 1) beside_sync = k - calls.sync_seconds / n;
        } else {
          q = build_sqlite(n, true) / n;
        }
        ::sync();
        floors[side + 1] = floor_times(200);
        (keystead ? around_keystead : around_sqlite) = floor_around(floors[side], floors[side + 1]);
      }
      ks.push_back(k);
      sq.push_back(q);
      floor.push_back(around_keystead.median);
      ratio.push_back(k / q);
      ks_floors.push_back(k / around_keystead.median);
      sq_floors.push_back(q / around_sqlite.median);
      floor_mean.push_back(around_keystead.mean);
      ks_mean_floors.push_back(k / around_keystead.mean);
      sq_mean_floors.push_back(q / around_sqlite.mean);
      if (around_keystead.direct_median > 0) {
        direct_floor.push_back(around_keystead.direct_median);
        ks_direct_floors.push_back(k / around_keystead.direct_median);
      }
    }
  }
  report(state, "keystead_us", spread(ks), 1e6);
  report(state, "sqlite_us", spread(sq), 1e6);
  report(state, "floor_us", spread(floor), 1e6);
  report(state, "ratio", spread(ratio), 1);
  report(state, "keystead_floors", spread(ks_floors), 1);
  report(state, "sqlite_floors", spread(sq_floors), 1);
  report(state, "floor_mean_us", spread(floor_mean), 1e6);
  if (!direct_floor.empty()) {
    report(state, "direct_floor_us", spread(direct_floor), 1e6);
    report(state, "keystead_direct_floors", spread(ks_direct_floors), 1);
  }
  report(state, "keystead_mean_floors", spread(ks_mean_floors), 1);
  report(state, "sqlite_mean_floors", spread(sq_mean_floors), 1);
  calls.report(state, n, "add");
  state.counters["keystead_beside_syncs_us"] = beside_sync * 1e6;
  ::sync();
}

void BM_AddSqliteRollbackJournal(benchmark::State& state) {
  int n = listings_count();
  for (auto _ : state) build_sqlite(n, true, true);
  sqlite_built = false;  // the other benchmarks use the WAL database
  sql.close();
  state.SetItemsProcessed(state.iterations() * n);
}

// What each side holds in memory for its reads, in MiB, stated beside each
// read: Keystead its page cache slots in use and the read-ahead block;
// SQLite its page cache, and with the map the mapped file (pages of the
// system's cache that the process sees in place).
void keystead_memory(benchmark::State& state) {
  state.counters["held_MiB"] =
      (static_cast<double>(PAGE_CACHE.handed) * sizeof(CacheSlot) + kReadAheadBytes) / (1 << 20);
}
void sqlite_memory(benchmark::State& state, sqlite3* db, bool map) {
  int used = 0, high = 0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &used, &high, 0);
  state.counters["held_MiB"] = used / double(1 << 20);
  if (map) {
    std::error_code ec;
    state.counters["mapped_MiB"] =
        static_cast<double>(std::filesystem::file_size("bench.sqlite", ec)) / (1 << 20);
  }
}

// Key 1 of every listing, made before the lookups are timed, in a fixed random
// order (the same on both sides): neither a read-ahead nor a page cache is
// served by records or keys that follow each other.
std::vector<std::string> code_keys() {
  std::vector<std::string> keys;
  for (int i = 1; i <= listings_count(); ++i) {
    FIELD_VALUES v;
    v[1] = code_of(i);
    PAD_FIELDS(v);
    std::string k1, k2;
    make_listing_keys(v, k1, k2);
    keys.push_back(k1);
  }
  std::mt19937 order(20261223);
  std::shuffle(keys.begin(), keys.end(), order);
  return keys;
}

void BM_LookupKeystead(benchmark::State& state) {
  ensure_built();
  const std::vector<std::string> keys = code_keys();
  // One read lock for the whole run, as SQLite runs in one read transaction.
  SetRead hold;
  for (auto _ : state) {
    INPUT_REC rec;
    for (const std::string& key : keys) {
      std::string k1 = key;
      std::int16_t R;
      FIND_KEY(CODE_INDEX, R, k1);
      read_listing(R, rec);
      benchmark::DoNotOptimize(rec.PACKED_ARRAY[0]);
    }
  }
  keystead_memory(state);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void lookup_sqlite(benchmark::State& state, bool map) {
  ensure_built();
  sqlite3* db = sql.reader(map);
  const std::vector<std::string> keys = code_keys();
  sqlite3_stmt* st;
  sqlite3_prepare_v2(db, "SELECT rec FROM listings WHERE code = ?", -1, &st, nullptr);
  for (auto _ : state) {
    INPUT_REC rec;
    // One read transaction for all the lookups, as the listing file is read
    // without a lock or a cache check per lookup.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const std::string& key : keys) {
      sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) {
        RecordBytes bytes{};
        std::memcpy(bytes.data(), sqlite3_column_blob(st, 0), bytes.size());
        decode_input_rec(bytes, rec);
        benchmark::DoNotOptimize(rec.PACKED_ARRAY[0]);
      }
      sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(st);
  sqlite_memory(state, db, map);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
void BM_LookupSqlite(benchmark::State& state) { lookup_sqlite(state, false); }
void BM_LookupSqliteMapped(benchmark::State& state) { lookup_sqlite(state, true); }

// Every listing in order of the second field, each record read and decoded.
void BM_WalkSecondKeystead(benchmark::State& state) {
  ensure_built();
  int seen = 0;
  // One read lock for the whole run, as SQLite runs in one read transaction.
  SetRead hold;
  for (auto _ : state) {
    seen = 0;
    std::string k;
    std::int16_t R;
    INPUT_REC rec;
    CLEAR_KEY(SECOND_INDEX);
    for (NEXT_KEY(SECOND_INDEX, R, k); OK; NEXT_KEY(SECOND_INDEX, R, k)) {
      read_listing(R, rec);
      benchmark::DoNotOptimize(rec.PACKED_ARRAY[0]);
      ++seen;
    }
  }
  keystead_memory(state);
  state.SetItemsProcessed(state.iterations() * seen);
}

void walk_second_sqlite(benchmark::State& state, bool map) {
  ensure_built();
  sqlite3* db = sql.reader(map);
  int seen = 0;
  sqlite3_stmt* st;
  sqlite3_prepare_v2(db, "SELECT rec FROM listings ORDER BY second, id", -1, &st, nullptr);
  for (auto _ : state) {
    seen = 0;
    INPUT_REC rec;
    while (sqlite3_step(st) == SQLITE_ROW) {
      RecordBytes bytes{};
      std::memcpy(bytes.data(), sqlite3_column_blob(st, 0), bytes.size());
      decode_input_rec(bytes, rec);
      benchmark::DoNotOptimize(rec.PACKED_ARRAY[0]);
      ++seen;
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite_memory(state, db, map);
  state.SetItemsProcessed(state.iterations() * seen);
}
void BM_WalkSecondSqlite(benchmark::State& state) { walk_second_sqlite(state, false); }
void BM_WalkSecondSqliteMapped(benchmark::State& state) { walk_second_sqlite(state, true); }

// The criteria of a full-scan search as the search form leaves them: listing
// code and second field blank (otherwise the search would take an index),
// the parts below typed, every other part blank and so a wildcard; values 1
// and 2 upper-cased, all padded to the mask.
//   present:      city SPRINGFIELD, 3 bedrooms, price 100000-250000 and sale
//                 status ACTIVE (332 of 30 000 match);
//   price:        the price range 100000-250000 alone (about 37 % match);
//   price_none:   a price range no listing lies in (1-2): every record's
//                 price is read, none matches;
//   text_none:    city NOWHERE: every record ruled out on its first bytes.
struct Criteria {
  INPUT_REC rec;
  SearchTest test;
  PackedTest packed;
  double low = 0, high = 0;
};

enum Kind { kPresent, kPrice, kPriceNone, kTextNone };

Criteria criteria(Kind kind) {
  Criteria c;
  FIELD_VALUES v;
  v[kFPrice] = kind == kPriceNone ? "1-2" : kind == kTextNone ? "" : "100000-250000";
  if (kind == kPresent) {
    v[kFCity] = "SPRINGFIELD";
    v[kFBedrooms] = "3";
  }
  if (kind == kTextNone) v[kFCity] = "NOWHERE";
  PAD_FIELDS(v);
  v[1] = base::UPPER_CASE(v[1]);
  v[2] = base::UPPER_CASE(v[2]);
  NORMALISE_MARKET(c.rec);
  if (kind == kPresent) c.rec.SALE_STATUS = "ACTIVE";
  (void)CHPACK(v, c.rec);
  int invalid_parts = 0;
  PRICE_RANGE(v[kFPrice], c.low, c.high, invalid_parts);
  prepare_search_test(c.rec, c.low, c.high, c.test);
  prepare_packed_test(c.rec, c.packed);
  return c;
}

// One candidate the scan's test has taken, as the search screen goes on with
// it: the market data, then the price range on value 3, and a listing that
// matches unpacked whole to be shown.
bool search_match(const Criteria& want, const INPUT_REC& rec, FIELD_VALUES& values) {
  if (!market_matches(want.rec, rec)) return false;
  std::string price;
  if (!packed_value(rec.PACKED_ARRAY, kPriceValue, price)) return false;
  bool match = false, corrupt = false;
  PRICE_IN_RANGE(price, want.low, want.high, match, corrupt);
  std::int16_t status = 0;
  return match && INPUNPACK(rec, values, status);
}

// REAL.DAT front to back in blocks of the buffer's size, nothing decoded.
void read_sequentially(std::vector<std::uint8_t>& block) {
  files::File f;
  files::open_rw(f, "C:REAL.DAT");
  std::int64_t at = 0;
  std::size_t got = 0;
  while (files::read_at(f, at, block.data(), block.size(), got) == 0 && got > 0) {
    benchmark::DoNotOptimize(block[0]);
    at += static_cast<std::int64_t>(got);
    if (got < block.size()) break;
  }
  files::close(f);
}

// How the scan takes the shared lock: the search screen's way now, the
// listing book's scan (a queue of every match of a run kept under the run's
// one lock and handed out without it, where it is kept; the lock file looked
// at once the clock has moved); the way before it, a lock per run that ends
// at its first match; and the scan as it was first, a lock per record the
// packed-area test leaves.
enum class ScanLocks { kPerRun, kPerMatch, kPerRecord };

// What is done with each match: handed out, as the search hands it to the
// screen (the search's own work), or also decoded, tested again and
// unpacked whole, as the screen does with the one it shows.
enum class Shown { kNo, kYes };

// The search screen's scan as the program makes it (SCAN_ALL_LISTINGS
// without the screen): block after block, each under its own shared lock
// (no lock is held around the scan), every record tested where it stands by
// the search's whole test. kPerRun is the book's own scan, as the screen
// takes it. kPerRecord: the market data and price tested on the copy alone,
// so every match is decoded there.
int keystead_scan(const Criteria& want, ScanLocks locks, Shown shown) {
  int matches = 0;
  RecordBytes bytes;
  INPUT_REC rec;
  FIELD_VALUES values;
  std::int16_t R = 0;
  auto show = [&](const RecordBytes& stored) {
    if (shown == Shown::kNo) return 1;
    decode_input_rec(stored, rec);
    return search_match(want, rec, values) ? 1 : 0;
  };
  switch (locks) {
    case ScanLocks::kPerRun: {
      const std::unique_ptr<ListingScan> scan = listing_book().scan(want.test);
      ListingId id = 0;
      const RecordBytes* stored = nullptr;
      while (scan->next_stored(id, stored)) matches += show(*stored);
      break;
    }
    case ScanLocks::kPerMatch: {
      auto may_match = [&](RecordView stored) { return search_may_match(want.test, stored); };
      for (R = 1; next_wanted_record(R, bytes, may_match); ++R) matches += show(bytes);
      break;
    }
    case ScanLocks::kPerRecord: {
      auto may_match = [&](RecordView stored) {
        return packed_may_match(want.packed, stored.subspan<kOffsetPacked, kPackedSize>());
      };
      for (R = 1; next_record_in_use(R, bytes, may_match); ++R) {
        decode_input_rec(bytes, rec);
        matches += search_match(want, rec, values);
      }
      break;
    }
  }
  return matches;
}

// After each scan, outside the timed part, REAL.DAT is read sequentially as
// BM_SequentialRead reads it, so that the counter per_sequential_read sets
// the scan against a read that met the same machine at the same moment. The
// file calls of one scan are counted per record before the timed runs.
void scan_keystead(benchmark::State& state, Kind kind, ScanLocks locks, Shown shown) {
  ensure_built();
  const Criteria want = criteria(kind);
  int matches = 0;
  const double records = FILE_LEN(LISTING_FILE) - 1;
  FileCalls calls = counted([&] { keystead_scan(want, locks, shown); });
  std::vector<std::uint8_t> block(1 << 16);
  std::chrono::duration<double> scanning{0}, reading{0};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    matches = keystead_scan(want, locks, shown);
    const auto scanned = std::chrono::steady_clock::now();
    state.PauseTiming();
    read_sequentially(block);
    reading += std::chrono::steady_clock::now() - scanned;
    scanning += scanned - start;
    state.ResumeTiming();
  }
  state.counters["matches"] = matches;
  state.counters["per_sequential_read"] = scanning / reading;
  calls.report(state, records, "record");
  keystead_memory(state);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records));
}

// The same work on SQLite's rows: the same whole test on the record where
// the row stands (in SQLite's page, or its map), then the record copied
// out (the row is gone at the next step, as a run's are at its lock's end),
// and when shown decoded and tested again.
void scan_sqlite(benchmark::State& state, Kind kind, bool map, Shown shown) {
  ensure_built();
  sqlite3* db = sql.reader(map);
  const Criteria want = criteria(kind);
  int matches = 0;
  sqlite3_stmt* st;
  sqlite3_prepare_v2(db, "SELECT rec FROM listings", -1, &st, nullptr);
  for (auto _ : state) {
    matches = 0;
    RecordBytes bytes{};
    INPUT_REC rec;
    FIELD_VALUES values;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const RecordView stored(static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 0)),
                              kInputRecSize);
      if (!search_may_match(want.test, stored)) continue;
      std::copy(stored.begin(), stored.end(), bytes.begin());
      benchmark::DoNotOptimize(bytes);
      if (shown == Shown::kNo) {
        ++matches;
        continue;
      }
      decode_input_rec(bytes, rec);
      matches += search_match(want, rec, values);
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  state.counters["matches"] = matches;
  sqlite_memory(state, db, map);
}

// REAL.DAT read front to back in large blocks: the floor for a full scan.
void BM_SequentialRead(benchmark::State& state) {
  ensure_built();
  std::vector<std::uint8_t> block(1 << 16);
  for (auto _ : state) read_sequentially(block);
}

// A measurement for the choice of reading through a memory map: the scan's
// whole test on every record in use where it stands in a read-only map of
// REAL.DAT, no lock, no copy out of the system's cache (the map made and
// dropped in each run, as a search would), set against the same sequential
// read. Not the program's path.
void BM_ScanMappedTrial(benchmark::State& state, Kind kind) {
  ensure_built();
  const Criteria want = criteria(kind);
  std::vector<std::uint8_t> block(1 << 16);
  std::chrono::duration<double> scanning{0}, reading{0};
  int matches = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int fd = ::open("REAL.DAT", O_RDONLY);
    struct stat st {};
    ::fstat(fd, &st);
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) std::abort();
    const auto* base = static_cast<const std::uint8_t*>(map);
    matches = 0;
    RecordBytes bytes;
    INPUT_REC rec;
    FIELD_VALUES values;
    for (std::size_t at = kDataRecLen; at + kDataRecLen <= size; at += kDataRecLen) {
      const RecordView view(base + at, kInputRecSize);
      if (view[0] != 0 || view[1] != 0 || !search_may_match(want.test, view)) continue;
      std::copy(view.begin(), view.end(), bytes.begin());
      decode_input_rec(bytes, rec);
      matches += search_match(want, rec, values);
    }
    ::munmap(map, size);
    ::close(fd);
    const auto scanned = std::chrono::steady_clock::now();
    state.PauseTiming();
    read_sequentially(block);
    reading += std::chrono::steady_clock::now() - scanned;
    scanning += scanned - start;
    state.ResumeTiming();
  }
  state.counters["matches"] = matches;
  state.counters["per_sequential_read"] = scanning / reading;
}

}  // namespace

int main(int argc, char** argv) {
  char templ[] = "keystead-bench-XXXXXX";
  if (!mkdtemp(templ) || chdir(templ) != 0) return 1;
  setup_mask();
  ::benchmark::Initialize(&argc, argv);
  BENCHMARK(BM_DurableAdds)->Iterations(1)->Unit(benchmark::kMillisecond);
  // The reads run on the files the durable adds made, on both sides, each
  // five times (medians reported); the rollback-journal adds come last, so
  // that their write-back does not fall into the reads.
  using Read = std::function<void(benchmark::State&)>;
  std::vector<std::pair<std::string, Read>> reads = {
      {"BM_LookupKeystead", BM_LookupKeystead},
      {"BM_LookupSqlite", BM_LookupSqlite},
      {"BM_LookupSqliteMapped", BM_LookupSqliteMapped},
      {"BM_WalkSecondKeystead", BM_WalkSecondKeystead},
      {"BM_WalkSecondSqlite", BM_WalkSecondSqlite},
      {"BM_WalkSecondSqliteMapped", BM_WalkSecondSqliteMapped}};
  const std::pair<const char*, Kind> kinds[] = {
      {"Present", kPresent}, {"Price", kPrice}, {"PriceNone", kPriceNone}, {"TextNone", kTextNone}};
  for (const auto& [name, kind] : kinds) {
    const std::string n = name;
    const Kind k = kind;
    reads.push_back({"BM_Scan" + n + "Keystead",
                     [k](auto& s) { scan_keystead(s, k, ScanLocks::kPerRun, Shown::kNo); }});
    reads.push_back({"BM_Scan" + n + "KeysteadShown",
                     [k](auto& s) { scan_keystead(s, k, ScanLocks::kPerRun, Shown::kYes); }});
    reads.push_back({"BM_Scan" + n + "KeysteadLockPerMatch",
                     [k](auto& s) { scan_keystead(s, k, ScanLocks::kPerMatch, Shown::kYes); }});
    reads.push_back({"BM_Scan" + n + "KeysteadBefore",
                     [k](auto& s) { scan_keystead(s, k, ScanLocks::kPerRecord, Shown::kYes); }});
    reads.push_back(
        {"BM_Scan" + n + "Sqlite", [k](auto& s) { scan_sqlite(s, k, false, Shown::kNo); }});
    reads.push_back(
        {"BM_Scan" + n + "SqliteMapped", [k](auto& s) { scan_sqlite(s, k, true, Shown::kNo); }});
    reads.push_back(
        {"BM_Scan" + n + "SqliteShown", [k](auto& s) { scan_sqlite(s, k, false, Shown::kYes); }});
    reads.push_back({"BM_Scan" + n + "SqliteMappedShown",
                     [k](auto& s) { scan_sqlite(s, k, true, Shown::kYes); }});
    reads.push_back({"BM_Scan" + n + "MappedTrial", [k](auto& s) { BM_ScanMappedTrial(s, k); }});
  }
  reads.push_back({"BM_SequentialRead", BM_SequentialRead});
  for (const auto& [name, read] : reads)
    benchmark::RegisterBenchmark(name.c_str(), read)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  BENCHMARK(BM_AddSqliteRollbackJournal)->Iterations(1)->Unit(benchmark::kMillisecond);
  try {
    ::benchmark::RunSpecifiedBenchmarks();
  } catch (const platform::ProgramEnd& e) {
    // A storage failure: show its report.
    for (int y = 1; y <= screen::kRows; ++y)
      std::fprintf(stderr, "%s\n", screen::row_text(y).c_str());
    return e.status;
  }
  if (data_files_open()) CLOSE_DATA_FILES();
  sql.close();
  if (chdir("..") == 0) std::filesystem::remove_all(templ);
  return 0;
}
