// The listing storage against SQLite doing the same work in the same run:
// listings added one by one (each add durable before the next: the data file
// set commits after every add, SQLite runs each insert as its own transaction
// with synchronous=FULL), looked up by listing code, walked in order of the
// second field, and scanned in full with a criteria record; and the full scan
// against reading REAL.DAT sequentially. The number of listings is
// KEYSTEAD_BENCH_LISTINGS (30000 by default). Run from a folder on the disk
// to be measured; the files are made in a fresh folder below it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "shell/configuration.h"
#include "shell/screen_mask.h"
#include "storage/data_file_set.h"
#include "storage/index_tree.h"
#include "storage/listing_record.h"
#include "storage/search_match.h"

namespace {

using namespace storage;

int listings_count() {
  const char* env = std::getenv("KEYSTEAD_BENCH_LISTINGS");
  int n = env ? std::atoi(env) : 30000;
  return n > 0 && n <= 32000 ? n : 30000;
}

std::string code_of(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "L%06d", (i * 7919) % 1000003);  // codes arrive out of order
  return b;
}
std::string second_of(int i) { return "STREET " + std::to_string(i % 997); }

FIELD_VALUES values_of(int i) {
  FIELD_VALUES v;
  v[1] = code_of(i);
  v[2] = second_of(i);
  v[3] = std::to_string(100000 + i);
  PAD_FIELDS(v);
  return v;
}

void setup_mask() {
  shell::MASK_FIELD_COUNT = 3;
  shell::MASK_FIELDS[1].LEN = 10;
  shell::MASK_FIELDS[2].LEN = 15;
  shell::MASK_FIELDS[3].LEN = 13;
  shell::DATA_DRIVE = "C:";
}

struct Sqlite {
  sqlite3* db = nullptr;
  void open() {
    std::filesystem::remove("bench.sqlite");
    sqlite3_open("bench.sqlite", &db);
    exec("PRAGMA synchronous=FULL");
    exec("CREATE TABLE listings(id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE, second TEXT NOT NULL, rec BLOB)");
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

void build_keystead(int n) {
  for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) std::filesystem::remove(f);
  CREATE_DATA_FILES();
  for (int i = 1; i <= n; ++i) {
    INPUT_REC rec;
    NORMALISE_MARKET(rec);
    std::int16_t R;
    STORE_NEW_LISTING(values_of(i), rec, R);
  }
  keystead_built = true;
}

void build_sqlite(int n) {
  sql.open();
  sqlite3_stmt* st;
  sqlite3_prepare_v2(sql.db, "INSERT INTO listings(code, second, rec) VALUES(?, ?, ?)", -1, &st, nullptr);
  for (int i = 1; i <= n; ++i) {
    FIELD_VALUES v = values_of(i);
    std::string k1, k2;
    LISTING_KEYS(v, k1, k2);
    INPUT_REC rec;
    NORMALISE_MARKET(rec);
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
  sqlite_built = true;
}

void BM_AddKeystead(benchmark::State& state) {
  int n = listings_count();
  for (auto _ : state) {
    if (DATA_FILES_OPEN()) CLOSE_DATA_FILES();
    build_keystead(n);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_AddSqlite(benchmark::State& state) {
  int n = listings_count();
  for (auto _ : state) {
    if (sql.db) sql.close();
    build_sqlite(n);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_LookupKeystead(benchmark::State& state) {
  int n = listings_count();
  for (auto _ : state) {
    for (int i = 1; i <= n; ++i) {
      std::string k1, k2;
      LISTING_KEYS(values_of(i), k1, k2);
      std::int16_t R;
      FIND_KEY(CODE_INDEX, R, k1);
      INPUT_REC rec;
      READ_LISTING(R, rec);
      benchmark::DoNotOptimize(rec.PACKED_ARRAY[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_LookupSqlite(benchmark::State& state) {
  int n = listings_count();
  sqlite3_stmt* st;
  sqlite3_prepare_v2(sql.db, "SELECT rec FROM listings WHERE code = ?", -1, &st, nullptr);
  for (auto _ : state) {
    for (int i = 1; i <= n; ++i) {
      std::string k1, k2;
      LISTING_KEYS(values_of(i), k1, k2);
      sqlite3_bind_text(st, 1, k1.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) {
        RecordBytes bytes{};
        std::memcpy(bytes.data(), sqlite3_column_blob(st, 0), bytes.size());
        INPUT_REC rec;
        decode_input_rec(bytes, rec);
        benchmark::DoNotOptimize(rec.PACKED_ARRAY[0]);
      }
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_WalkSecondKeystead(benchmark::State& state) {
  int seen = 0;
  for (auto _ : state) {
    seen = 0;
    std::string k;
    std::int16_t R;
    CLEAR_KEY(SECOND_INDEX);
    for (NEXT_KEY(SECOND_INDEX, R, k); OK; NEXT_KEY(SECOND_INDEX, R, k)) {
      INPUT_REC rec;
      READ_LISTING(R, rec);
      benchmark::DoNotOptimize(rec.PACKED_ARRAY[0]);
      ++seen;
    }
  }
  state.SetItemsProcessed(state.iterations() * seen);
}

void BM_WalkSecondSqlite(benchmark::State& state) {
  int seen = 0;
  sqlite3_stmt* st;
  sqlite3_prepare_v2(sql.db, "SELECT rec FROM listings ORDER BY second, id", -1, &st, nullptr);
  for (auto _ : state) {
    seen = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      RecordBytes bytes{};
      std::memcpy(bytes.data(), sqlite3_column_blob(st, 0), bytes.size());
      INPUT_REC rec;
      decode_input_rec(bytes, rec);
      benchmark::DoNotOptimize(rec.PACKED_ARRAY[0]);
      ++seen;
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations() * seen);
}

// A criteria record asking for one second field: every listing is compared.
INPUT_REC criteria() {
  FIELD_VALUES v;
  v[2] = second_of(5);
  PAD_FIELDS(v);
  v[1] = std::string(10, ' ');
  v[3] = std::string(13, ' ');
  INPUT_REC rec;
  NORMALISE_MARKET(rec);
  (void)CHPACK(v, rec);
  return rec;
}

void BM_ScanKeystead(benchmark::State& state) {
  INPUT_REC want = criteria();
  int matches = 0;
  for (auto _ : state) {
    matches = 0;
    RecordBytes bytes;
    for (std::int16_t R = 1; R < FILE_LEN(LISTING_FILE); ++R) {
      GET_REC(LISTING_FILE, R, bytes.data());
      if (bytes[0] != 0 || bytes[1] != 0) continue;
      INPUT_REC rec;
      decode_input_rec(bytes, rec);
      bool match = false;
      (void)COMPARE_RECORD(want, rec, match);
      matches += match;
    }
  }
  state.counters["matches"] = matches;
  state.SetItemsProcessed(state.iterations() * (FILE_LEN(LISTING_FILE) - 1));
}

void BM_ScanSqlite(benchmark::State& state) {
  INPUT_REC want = criteria();
  int matches = 0;
  sqlite3_stmt* st;
  sqlite3_prepare_v2(sql.db, "SELECT rec FROM listings", -1, &st, nullptr);
  for (auto _ : state) {
    matches = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      RecordBytes bytes{};
      std::memcpy(bytes.data(), sqlite3_column_blob(st, 0), bytes.size());
      INPUT_REC rec;
      decode_input_rec(bytes, rec);
      bool match = false;
      (void)COMPARE_RECORD(want, rec, match);
      matches += match;
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  state.counters["matches"] = matches;
}

// REAL.DAT read front to back in large blocks: the floor for a full scan.
void BM_SequentialRead(benchmark::State& state) {
  std::vector<std::uint8_t> block(1 << 16);
  for (auto _ : state) {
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
}

}  // namespace

int main(int argc, char** argv) {
  char templ[] = "keystead-bench-XXXXXX";
  if (!mkdtemp(templ) || chdir(templ) != 0) return 1;
  setup_mask();
  ::benchmark::Initialize(&argc, argv);
  BENCHMARK(BM_AddKeystead)->Iterations(1)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_AddSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_LookupKeystead)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_LookupSqlite)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_WalkSecondKeystead)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_WalkSecondSqlite)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_ScanKeystead)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_ScanSqlite)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond);
  try {
    ::benchmark::RunSpecifiedBenchmarks();
  } catch (const platform::ProgramEnd& e) {
    // A storage failure: show its report.
    for (int y = 1; y <= screen::ROWS; ++y) std::fprintf(stderr, "%s\n", screen::row_text(y).c_str());
    return e.status;
  }
  if (DATA_FILES_OPEN()) CLOSE_DATA_FILES();
  sql.close();
  if (chdir("..") == 0) std::filesystem::remove_all(templ);
  return 0;
}
