// The listing storage against SQLite doing the same work in the same run:
// listings added one by one (each add durable before the next: the data file
// set commits after every add, SQLite runs each insert as its own transaction
// with synchronous=FULL), looked up by listing code in a fixed random order
// (SQLite inside one read transaction), walked in order of the second field,
// and scanned in full with the criteria of a full-scan search (both sides test
// the stored bytes where they stand before copying and decoding a record);
// and the full scan against reading REAL.DAT sequentially. The reads run on
// the files the durable adds made, after a sync, five times each. The listings fill
// most fields of the standard mask and some market data; the number of them is
// KEYSTEAD_BENCH_LISTINGS (30000 by default). Run from a folder on the disk to
// be measured; the files are made in a fresh folder below it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "platform/backend.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "storage/data_file_set.h"
#include "storage/index_tree.h"
#include "storage/listing_record.h"
#include "storage/search_match.h"
#include "storage/set_access.h"
#include "ui/text_windows.h"

namespace {

using namespace storage;

int listings_count() {
  const char* env = std::getenv("KEYSTEAD_BENCH_LISTINGS");
  int n = env ? std::atoi(env) : 30000;
  return n > 0 && n <= 32000 ? n : 30000;
}

// A small deterministic hash, so every listing's values follow from its number.
unsigned mix(int i, unsigned salt) {
  unsigned h = static_cast<unsigned>(i) * 2654435761u ^ (salt * 40503u);
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return h;
}
template <std::size_t N>
const char* pick(const char* const (&list)[N], int i, unsigned salt) {
  return list[mix(i, salt) % N];
}

const char* const CITIES[] = {"Springfield", "Riverton", "Oak Park",
                              "Lakeside",    "Fairview", "Milton"};
const char* const STREETS[] = {"Elm St",  "Oak Ave", "Maple Dr", "Cedar Ln",
                               "Park Rd", "Hill St", "Lake Blvd"};
const char* const STYLES[] = {"Ranch",    "Colonial",  "Split level",
                              "Cape Cod", "Victorian", "Contemporary"};
const char* const FIRST_PART[] = {"Ab",  "Bar", "Cal", "Dun", "El",  "Far", "Gar", "Hol",
                                  "In",  "Jen", "Kel", "Lan", "Mor", "Nor", "Os",  "Pen",
                                  "Ral", "Sal", "Tur", "Van", "Wes", "Yor", "Ash", "Bel",
                                  "Cor", "Dal", "Ev",  "Fen", "Gil", "Har", "Ives"};
const char* const LAST_PART[] = {"ton",   "ley",  "son",  "ford",  "man",   "well", "wood", "by",
                                 "ridge", "more", "dale", "field", "stein", "berg", "ham",  "worth",
                                 "ner",   "ick",  "ers",  "ell",   "ardt",  "ing",  "ows",  "ash",
                                 "and",   "ock",  "ery",  "one",   "uth",   "ix",   "olt",  "ay"};
const char* const STATUSES[] = {"ACTIVE", "ACTIVE", "ACTIVE", "ACTIVE", "PENDING", "SOLD"};
const char* const AGENTS[] = {"HARRIS", "LOPEZ",  "CHEN",  "MILLER",
                              "NOVAK",  "OKAFOR", "BAKER", "STONE"};
const char* const REMARKS[] = {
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
std::string second_of(int i) { return std::string(pick(FIRST_PART, i, 1)) + pick(LAST_PART, i, 2); }
std::string date_of(int i, unsigned salt) {
  char b[16];
  unsigned h = mix(i, salt);
  std::snprintf(b, sizeof b, "%02u/%02u/%02u", 1 + h % 12, 1 + (h >> 4) % 28, 84 + (h >> 9) % 6);
  return b;
}

// Field numbers of the standard mask used below.
constexpr int F_PRICE = 3, F_ADDRESS = 4, F_LISTED = 5, F_CITY = 6, F_STATE = 7, F_ZIP = 8,
              F_STYLE = 11, F_STORIES = 12, F_BEDROOMS = 13, F_BATHS = 14, F_SQFEET = 15,
              F_BUILT = 17, F_TAXES = 26, F_OWNER_FIRST = 33, F_PHONE = 34, F_REMARK = 40;

// A listing of the standard mask with most fields filled, as an office would
// type it, and its market data.
FIELD_VALUES values_of(int i) {
  FIELD_VALUES v;
  v[1] = code_of(i);
  v[2] = second_of(i);
  v[F_PRICE] = std::to_string(50000 + 1000 * static_cast<int>(mix(i, 3) % 400));
  v[F_ADDRESS] = std::to_string(100 + mix(i, 4) % 9000) + " " + pick(STREETS, i, 5);
  v[F_LISTED] = date_of(i, 6);
  v[F_CITY] = pick(CITIES, i, 7);
  v[F_STATE] = "IL";
  v[F_ZIP] = std::to_string(62700 + mix(i, 8) % 90);
  v[F_STYLE] = pick(STYLES, i, 9);
  v[F_STORIES] = std::to_string(1 + mix(i, 10) % 3);
  v[F_BEDROOMS] = std::to_string(2 + mix(i, 11) % 4);
  v[F_BATHS] = std::to_string(1 + mix(i, 12) % 3);
  v[F_SQFEET] = std::to_string(900 + mix(i, 13) % 3000);
  v[F_BUILT] = std::to_string(1920 + mix(i, 14) % 66);
  v[F_TAXES] = std::to_string(800 + mix(i, 15) % 4000);
  v[F_OWNER_FIRST] = pick(AGENTS, i, 16);
  v[F_PHONE] = "217-555-" + std::to_string(1000 + mix(i, 17) % 9000);
  v[F_REMARK] = pick(REMARKS, i, 18);
  for (int k = 16; k < F_REMARK; ++k)
    if (v[k].empty()) v[k] = pick(STYLES, i, 20 + static_cast<unsigned>(k));
  PAD_FIELDS(v);
  return v;
}

INPUT_REC market_of(int i) {
  INPUT_REC rec;
  rec.PROPERTY_TYPE = "RESIDENTIAL";
  rec.SALE_STATUS = pick(STATUSES, i, 30);
  rec.AGENT_ONE = pick(AGENTS, i, 31);
  rec.OFFICE = "MAIN";
  rec.AREA = pick(CITIES, i, 7);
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
// (DELETE mode), shown beside it.
struct Sqlite {
  sqlite3* db = nullptr;
  void open(bool journal = false) {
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
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  void close() {
    sqlite3_close(db);
    db = nullptr;
  }
};

Sqlite sql;
bool keystead_built = false, sqlite_built = false;

// Each durable add: the data file set commits every listing as its own
// transaction (one sync of its change log), SQLite runs every insert as its
// own transaction. When the add benchmarks are not run (a --benchmark_filter
// without them), the other benchmarks build the same files in transactions
// of a thousand listings, and one transaction for SQLite.
void build_keystead(int n, bool durable) {
  for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.LOG", "REAL.LCK"})
    std::filesystem::remove(f);
  CREATE_DATA_FILES(base::DATA_DRIVE);
  for (int i = 1; i <= n; ++i) {
    if (!durable && i % 1000 == 1) BEGIN_CHANGE();
    INPUT_REC rec = market_of(i);
    FIELD_VALUES v = values_of(i);
    if (durable) {
      std::int16_t R;
      STORE_NEW_LISTING(v, rec, R);
      continue;
    }
    std::string k1, k2;
    LISTING_KEYS(v, k1, k2);
    (void)CHPACK(v, rec);
    RecordBytes bytes{};
    encode_input_rec(rec, bytes);
    std::int16_t R = 0;
    ADD_REC(LISTING_FILE, R, bytes.data());
    ADD_KEY(CODE_INDEX, R, k1);
    ADD_KEY(SECOND_INDEX, R, k2);
    if (i % 1000 == 0 || i == n) COMMIT_CHANGE();
  }
  keystead_built = true;
}

void build_sqlite(int n, bool durable, bool journal = false) {
  sql.open(journal);
  if (!durable) sql.exec("BEGIN");
  sqlite3_stmt* st;
  sqlite3_prepare_v2(sql.db, "INSERT INTO listings(code, second, rec) VALUES(?, ?, ?)", -1, &st,
                     nullptr);
  for (int i = 1; i <= n; ++i) {
    FIELD_VALUES v = values_of(i);
    std::string k1, k2;
    LISTING_KEYS(v, k1, k2);
    INPUT_REC rec = market_of(i);
    (void)CHPACK(v, rec);
    RecordBytes bytes{};
    encode_input_rec(rec, bytes);
    sqlite3_bind_text(st, 1, k1.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, k2.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  if (!durable) sql.exec("COMMIT");
  sqlite_built = true;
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
    LISTING_KEYS(v, k1, k2);
    keys.push_back(k1);
  }
  std::mt19937 order(20261223);
  std::shuffle(keys.begin(), keys.end(), order);
  return keys;
}

void BM_AddKeystead(benchmark::State& state) {
  int n = listings_count();
  for (auto _ : state) {
    if (DATA_FILES_OPEN()) CLOSE_DATA_FILES();
    build_keystead(n, true);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_AddSqlite(benchmark::State& state) {
  int n = listings_count();
  for (auto _ : state) {
    if (sql.db) sql.close();
    build_sqlite(n, true);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_AddSqliteRollbackJournal(benchmark::State& state) {
  int n = listings_count();
  for (auto _ : state) {
    if (sql.db) sql.close();
    build_sqlite(n, true, true);
  }
  sqlite_built = false;  // the other benchmarks use the WAL database
  sql.close();
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_LookupKeystead(benchmark::State& state) {
  ensure_built();
  const std::vector<std::string> keys = code_keys();
  // One read lock for the whole run, as SQLite runs in one read transaction.
  SET_READ hold;
  for (auto _ : state) {
    INPUT_REC rec;
    for (const std::string& key : keys) {
      std::string k1 = key;
      std::int16_t R;
      FIND_KEY(CODE_INDEX, R, k1);
      READ_LISTING(R, rec);
      benchmark::DoNotOptimize(rec.PACKED_ARRAY[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_LookupSqlite(benchmark::State& state) {
  ensure_built();
  const std::vector<std::string> keys = code_keys();
  sqlite3_stmt* st;
  sqlite3_prepare_v2(sql.db, "SELECT rec FROM listings WHERE code = ?", -1, &st, nullptr);
  for (auto _ : state) {
    INPUT_REC rec;
    // One read transaction for all the lookups, as the listing file is read
    // without a lock or a cache check per lookup.
    sql.exec("BEGIN");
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
    sql.exec("COMMIT");
  }
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

// Every listing in order of the second field, each record read and decoded.
void BM_WalkSecondKeystead(benchmark::State& state) {
  ensure_built();
  int seen = 0;
  // One read lock for the whole run, as SQLite runs in one read transaction.
  SET_READ hold;
  for (auto _ : state) {
    seen = 0;
    std::string k;
    std::int16_t R;
    INPUT_REC rec;
    CLEAR_KEY(SECOND_INDEX);
    for (NEXT_KEY(SECOND_INDEX, R, k); OK; NEXT_KEY(SECOND_INDEX, R, k)) {
      READ_LISTING(R, rec);
      benchmark::DoNotOptimize(rec.PACKED_ARRAY[0]);
      ++seen;
    }
  }
  state.SetItemsProcessed(state.iterations() * seen);
}

void BM_WalkSecondSqlite(benchmark::State& state) {
  ensure_built();
  int seen = 0;
  sqlite3_stmt* st;
  sqlite3_prepare_v2(sql.db, "SELECT rec FROM listings ORDER BY second, id", -1, &st, nullptr);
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
  state.SetItemsProcessed(state.iterations() * seen);
}

// The criteria of a full-scan search as the search form leaves them: listing
// code and second field blank (otherwise the search would take an index), a
// city and a number of bedrooms typed into their mask fields, a price range,
// and a sale status on the market data screen. Every other part is blank and
// so a wildcard; values 1 and 2 upper-cased, all padded to the mask.
struct Criteria {
  INPUT_REC rec;
  PACKED_TEST packed;
  double low = 0, high = 0;
};

Criteria criteria() {
  Criteria c;
  FIELD_VALUES v;
  v[F_PRICE] = "100000-250000";
  v[F_CITY] = "SPRINGFIELD";
  v[F_BEDROOMS] = "3";
  PAD_FIELDS(v);
  v[1] = base::UPPER_CASE(v[1]);
  v[2] = base::UPPER_CASE(v[2]);
  NORMALISE_MARKET(c.rec);
  c.rec.SALE_STATUS = "ACTIVE";
  (void)CHPACK(v, c.rec);
  PREPARE_PACKED_TEST(c.rec, c.packed);
  int invalid_parts = 0;
  PRICE_RANGE(v[F_PRICE], c.low, c.high, invalid_parts);
  return c;
}

// The packed-area test on a record where it stands, as the search's scan
// makes it before decoding anything.
bool packed_may_match(const Criteria& want, RecordView stored) {
  return PACKED_MAY_MATCH(want.packed, stored.subspan<OFFSET_PACKED, PACKED_SIZE>());
}

// One candidate the packed-area test has passed, as the search's scan goes
// on with it: the market data, then the price range on value 3, and a
// listing that matches unpacked whole to be shown.
bool search_match(const Criteria& want, const INPUT_REC& rec, FIELD_VALUES& values) {
  if (!MARKET_MATCHES(want.rec, rec)) return false;
  std::string price;
  if (!PACKED_VALUE(rec.PACKED_ARRAY, F_PRICE, price)) return false;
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

// The search screen's own scan: NEXT_RECORD_IN_USE tests each record where
// it stands and copies out the ones the test leaves. After each scan,
// outside the timed part, REAL.DAT is read sequentially as
// BM_SequentialRead reads it, so that the counter per_sequential_read sets
// the scan against a read that met the same machine at the same moment.
void BM_ScanKeystead(benchmark::State& state) {
  ensure_built();
  const Criteria want = criteria();
  int matches = 0;
  // One read lock for the whole run, as SQLite runs in one read transaction.
  SET_READ hold;
  auto may_match = [&](RecordView stored) { return packed_may_match(want, stored); };
  std::vector<std::uint8_t> block(1 << 16);
  std::chrono::duration<double> scanning{0}, reading{0};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    matches = 0;
    RecordBytes bytes;
    INPUT_REC rec;
    FIELD_VALUES values;
    for (std::int16_t R = 1; NEXT_RECORD_IN_USE(R, bytes, may_match); ++R) {
      decode_input_rec(bytes, rec);
      matches += search_match(want, rec, values);
    }
    const auto scanned = std::chrono::steady_clock::now();
    state.PauseTiming();
    read_sequentially(block);
    reading += std::chrono::steady_clock::now() - scanned;
    scanning += scanned - start;
    state.ResumeTiming();
  }
  state.counters["matches"] = matches;
  state.counters["per_sequential_read"] = scanning / reading;
  state.SetItemsProcessed(state.iterations() * (FILE_LEN(LISTING_FILE) - 1));
}

// The same work as the listing file's scan: the same test on the stored
// packed area where the row stands (in SQLite's page), then the record
// copied out and decoded, and the same comparison.
void BM_ScanSqlite(benchmark::State& state) {
  ensure_built();
  const Criteria want = criteria();
  int matches = 0;
  sqlite3_stmt* st;
  sqlite3_prepare_v2(sql.db, "SELECT rec FROM listings", -1, &st, nullptr);
  for (auto _ : state) {
    matches = 0;
    RecordBytes bytes{};
    INPUT_REC rec;
    FIELD_VALUES values;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const RecordView stored(static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 0)),
                              INPUT_REC_SIZE);
      if (!packed_may_match(want, stored)) continue;
      std::copy(stored.begin(), stored.end(), bytes.begin());
      decode_input_rec(bytes, rec);
      matches += search_match(want, rec, values);
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  state.counters["matches"] = matches;
}

// REAL.DAT read front to back in large blocks: the floor for a full scan.
void BM_SequentialRead(benchmark::State& state) {
  ensure_built();
  std::vector<std::uint8_t> block(1 << 16);
  for (auto _ : state) read_sequentially(block);
}

}  // namespace

int main(int argc, char** argv) {
  char templ[] = "keystead-bench-XXXXXX";
  if (!mkdtemp(templ) || chdir(templ) != 0) return 1;
  setup_mask();
  ::benchmark::Initialize(&argc, argv);
  BENCHMARK(BM_AddKeystead)->Iterations(1)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_AddSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);
  // The reads run on the files the durable adds made, on both sides, each
  // five times (medians reported); the rollback-journal adds come last, so
  // that their write-back does not fall into the reads.
  const std::pair<const char*, void (*)(benchmark::State&)> reads[] = {
      {"BM_LookupKeystead", BM_LookupKeystead},
      {"BM_LookupSqlite", BM_LookupSqlite},
      {"BM_WalkSecondKeystead", BM_WalkSecondKeystead},
      {"BM_WalkSecondSqlite", BM_WalkSecondSqlite},
      {"BM_ScanKeystead", BM_ScanKeystead},
      {"BM_ScanSqlite", BM_ScanSqlite},
      {"BM_SequentialRead", BM_SequentialRead}};
  for (const auto& [name, read] : reads)
    benchmark::RegisterBenchmark(name, read)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  BENCHMARK(BM_AddSqliteRollbackJournal)->Iterations(1)->Unit(benchmark::kMillisecond);
  try {
    ::benchmark::RunSpecifiedBenchmarks();
  } catch (const platform::ProgramEnd& e) {
    // A storage failure: show its report.
    for (int y = 1; y <= screen::ROWS; ++y)
      std::fprintf(stderr, "%s\n", screen::row_text(y).c_str());
    return e.status;
  }
  if (DATA_FILES_OPEN()) CLOSE_DATA_FILES();
  sql.close();
  if (chdir("..") == 0) std::filesystem::remove_all(templ);
  return 0;
}
