// The listing book in PostgreSQL against the office folder, on this machine:
// lookups by listing code in a fixed random order, the walk by the second
// field, full scans with criteria and (on the book) 1 000 adds of one change
// each, on a book of KEYSTEAD_BENCH_BOOK_LISTINGS
// listings (200000 by default) and a folder of KEYSTEAD_BENCH_LISTINGS (30000),
// both through the listing book's interface (listing_book.h), as the screens
// use it. The book is the database KEYSTEAD_BENCH_BOOK names (a connection
// string; bench/book_bench.sh starts a server with its defaults on a Unix
// socket and runs this); its tables are made anew, filled by the book's batch
// (COPY), and analysed. The folder's files are made anew in the current
// folder. The listings fill most fields of the standard mask and some
// market data; their values follow from their numbers. The lookups and the
// walk on the book are timed twice: cold, the desk's kept rows emptied
// before each iteration (every row read from the server once), and warm,
// with what the desk read kept (postgres_cache.h); the millisecond clock is
// the real one, as at a desk, so the book takes in the server's notices as
// often as it does there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "base/strings.h"
#include "bench_values.h"
#include "book/listing_book.h"
#include "book/listing_record.h"
#include "book/pg_connection.h"
#include "book/postgres_book.h"
#include "book/search_match.h"
#include "platform/backend.h"
#include "platform/files.h"

namespace {

using namespace storage;
using bench::env_count;
using bench::mix;
using bench::pick;

const int kFolderListings = env_count("KEYSTEAD_BENCH_LISTINGS", 30000, 32000);
const int kBookListings = env_count("KEYSTEAD_BENCH_BOOK_LISTINGS", 200000, 2000000);

const char* const kCities[] = {"Springfield", "Riverton", "Oak Park",
                               "Lakeside",    "Fairview", "Milton"};
const char* const kStreets[] = {"Elm St", "Oak Ave", "Maple Dr", "Cedar Ln", "Park Rd", "Hill St"};
const char* const kFirst[] = {"Ab",  "Bar", "Cal", "Dun", "El",  "Far", "Gar", "Hol",
                              "In",  "Jen", "Kel", "Lan", "Mor", "Nor", "Os",  "Pen",
                              "Ral", "Sal", "Tur", "Van", "Wes", "Yor", "Ash", "Bel"};
const char* const kLast[] = {"ton",   "ley",  "son",  "ford",  "man",   "well", "wood", "by",
                             "ridge", "more", "dale", "field", "stein", "berg", "ham",  "worth",
                             "ner",   "ick",  "ers",  "ell",   "ardt",  "ing",  "ows",  "ash"};
const char* const kStatuses[] = {"ACTIVE", "ACTIVE", "ACTIVE", "ACTIVE", "PENDING", "SOLD"};
const char* const kAgents[] = {"HARRIS", "LOPEZ", "CHEN", "MILLER", "NOVAK", "OKAFOR"};

std::string code_of(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "L%07d", (i * 7919) % 10000019);  // codes arrive out of order
  return b;
}
std::string date_of(int i, unsigned salt) {
  char b[16];
  const unsigned h = mix(i, salt);
  std::snprintf(b, sizeof b, "%02u/%02u/%02u", 1 + h % 12, 1 + (h >> 4) % 28, 84 + (h >> 9) % 6);
  return b;
}

// Field numbers of the standard mask used below.
constexpr int kPrice = 3, kAddress = 4, kListed = 5, kCity = 6, kState = 7, kZip = 8,
              kBedrooms = 13, kRemark = 40;

FIELD_VALUES values_of(int i) {
  FIELD_VALUES v;
  v[1] = code_of(i);
  v[2] = std::string(pick(kFirst, i, 1)) + pick(kLast, i, 2);
  v[kPrice] = std::to_string(50000 + 1000 * static_cast<int>(mix(i, 3) % 400));
  v[kAddress] = std::to_string(100 + mix(i, 4) % 9000) + " " + pick(kStreets, i, 5);
  v[kListed] = date_of(i, 6);
  v[kCity] = pick(kCities, i, 7);
  v[kState] = "IL";
  v[kZip] = std::to_string(62700 + mix(i, 8) % 90);
  v[kBedrooms] = std::to_string(2 + mix(i, 11) % 4);
  v[kRemark] = "Quiet street close to schools and shopping, new roof in the last two years.";
  PAD_FIELDS(v);
  return v;
}
INPUT_REC market_of(int i) {
  INPUT_REC rec;
  rec.PROPERTY_TYPE = "RESIDENTIAL";
  rec.SALE_STATUS = pick(kStatuses, i, 30);
  rec.AGENT_ONE = pick(kAgents, i, 31);
  rec.TOTAL_COMM_PCT = "6";
  rec.AGENT_ONE_PCT = "3";
  rec.LISTING_DATE = date_of(i, 6);
  NORMALISE_MARKET(rec);
  return rec;
}

std::string standard_mask() {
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
  base::install_mask(image.data(), image.size());
  return std::string(reinterpret_cast<const char*>(image.data()), image.size());
}

void fill(ListingBook& book, int n) {
  files::Fault why = files::Fault::kNone;
  for (int i = 0; i < n; i += 5000) {
    if (book.begin_batch(why) != ACCESS::kHeld) {
      std::fprintf(stderr, "the batch could not begin\n");
      std::exit(1);
    }
    for (int k = i; k < std::min(n, i + 5000); ++k) {
      INPUT_REC rec = market_of(k);
      ListingId id = 0;
      book.store(values_of(k), rec, id);
    }
    if (book.commit_batch() != files::Fault::kNone) {
      std::fprintf(stderr, "the batch could not be committed\n");
      std::exit(1);
    }
  }
}

// The two books, made on first use.
std::unique_ptr<ListingBook> folder, book;

ListingBook& the_folder() {
  if (!folder) {
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.LOG", "REAL.LCK"})
      std::filesystem::remove(f);
    standard_mask();
    folder = make_listing_book({BookEngine::kFolder, ""});
    CreateReport made;
    folder->make("", false, made);
    if (made.outcome != CreateOutcome::kCreated) {
      std::fprintf(stderr, "the folder's files could not be made\n");
      std::exit(2);
    }
    fill(*folder, kFolderListings);
  }
  return *folder;
}

ListingBook& the_book() {
  if (!book) {
    const char* conninfo = std::getenv("KEYSTEAD_BENCH_BOOK");
    if (conninfo == nullptr) {
      std::fprintf(stderr, "KEYSTEAD_BENCH_BOOK names no book (bench/book_bench.sh sets it)\n");
      std::exit(2);
    }
    pg::Connection db;
    if (!db.connect(conninfo) ||
        !db.run("DROP TABLE IF EXISTS listings, listing_form, keystead_book_schema, "
                "change_tokens; DROP FUNCTION IF EXISTS keystead_search_keys, "
                "keystead_form_shape, keystead_search_columns, listings_changed")) {
      std::fprintf(stderr, "the bench's database: %s\n", db.error().c_str());
      std::exit(2);
    }
    const std::string mask = standard_mask();
    int from = 0, to = 0;
    std::string error;
    if (!upgrade_book_schema(conninfo, mask, from, to, error)) {
      std::fprintf(stderr, "the book's tables: %s\n", error.c_str());
      std::exit(2);
    }
    // KEYSTEAD_BENCH_BOOK_PLAIN: the book without the search's indexes,
    // for their cost on adds (the desk still writes the search columns).
    if (std::getenv("KEYSTEAD_BENCH_BOOK_PLAIN") != nullptr &&
        !db.run("DROP INDEX listings_search_keys, listings_form_shape, listings_price")) {
      std::fprintf(stderr, "the plain book: %s\n", db.error().c_str());
      std::exit(2);
    }
    book = make_listing_book({BookEngine::kDatabase, conninfo});
    OpenReport opened;
    book->open("", opened);
    fill(*book, kBookListings);
    db.run("VACUUM ANALYZE listings");
  }
  return *book;
}

ListingBook& engine(benchmark::State& state) {
  return state.range(0) == 0 ? the_folder() : the_book();
}
int listings(benchmark::State& state) {
  return state.range(0) == 0 ? kFolderListings : kBookListings;
}

// The program's clock: the millisecond clock moves as it does at a desk,
// so that the book takes in the server's notices as often as it does there
// (once a millisecond).
struct RealClock final : platform::Backend {
  int read_code() override { return 27; }
  bool code_waiting() override { return false; }
  void delay(int) override {}
  std::int64_t now_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void sound(int) override {}
  void no_sound() override {}
  void bell() override {}
};
RealClock real_clock;

// What the book's desk keeps (postgres_cache.h): with kept 0 it is emptied
// before each iteration, so that every row is read from the server the first
// time the iteration asks for it (the cold figure); with kept 1 the rows the
// iterations before read are kept (the warm figure, like the folder's pages
// in memory). The folder has nothing to empty: its figure is the same.
// With kept 1, work runs once before the timing starts, so that the figure
// is the desk's with what it read kept, whichever benchmark ran before.
void warm(benchmark::State& state, ListingBook& b, const std::function<void()>& work) {
  if (dynamic_cast<PostgresBook*>(&b) != nullptr && state.range(1) != 0) work();
}
void prepare(benchmark::State& state, ListingBook& b) {
  auto* pg_book = dynamic_cast<PostgresBook*>(&b);
  if (pg_book == nullptr || state.range(1) != 0) return;
  state.PauseTiming();
  const std::size_t rows = pg_book->cache_rows();
  pg_book->set_cache_rows(0);
  pg_book->set_cache_rows(rows);
  state.ResumeTiming();
}
void report_kept(benchmark::State& state, ListingBook& b) {
  if (auto* pg_book = dynamic_cast<PostgresBook*>(&b))
    state.counters["kept_MiB"] = static_cast<double>(pg_book->bytes_kept()) / (1 << 20);
}

// 10 000 lookups by code, the same random order every run (the time is for
// all of them; items_per_second is lookups).
void BM_Lookups(benchmark::State& state) {
  ListingBook& b = engine(state);
  const int n = listings(state);
  std::vector<std::string> keys;
  std::mt19937 random(7);
  for (int k = 0; k < 10000; ++k) {
    std::string key1, key2;
    make_listing_keys(values_of(static_cast<int>(random() % static_cast<unsigned>(n))), key1, key2);
    keys.push_back(key1);
  }
  b.hold();
  long found = 0;
  auto lookups = [&] {
    for (const std::string& key : keys) {
      ListingId id = 0;
      INPUT_REC rec;
      found += b.find_by_code(key, id, rec);
    }
  };
  warm(state, b, lookups);
  found = 0;
  for (auto _ : state) {
    prepare(state, b);
    lookups();
  }
  if (found != static_cast<long>(state.iterations()) * 10000) state.SkipWithError("not found");
  state.SetItemsProcessed(state.iterations() * 10000);
  report_kept(state, b);
}

// The walk by the second field through the first 10 000 listings in its
// order, one step at a time as the browse screen takes them.
void BM_WalkBySecond(benchmark::State& state) {
  ListingBook& b = engine(state);
  b.hold();
  auto walk = [&] {
    std::string key;
    ListingId id = 0;
    INPUT_REC rec;
    for (int k = 0; k < 10000 && b.next_by_second(key, id, rec); ++k) benchmark::DoNotOptimize(rec);
  };
  warm(state, b, walk);
  for (auto _ : state) {
    prepare(state, b);
    walk();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  report_kept(state, b);
}

// 1 000 adds, each one change of its own as the listing screen makes it,
// the listings numbered on from those the book holds (items_per_second is
// adds).
void BM_Adds(benchmark::State& state) {
  ListingBook& b = engine(state);
  static int next = 0;
  if (next == 0) next = listings(state) + 1000000;
  for (auto _ : state) {
    for (int k = 0; k < 1000; ++k, ++next) {
      INPUT_REC rec = market_of(next);
      ListingId id = 0;
      if (b.store(values_of(next), rec, id) != ListingOutcome::kDone) state.SkipWithError("add");
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

// Full scans: criteria of the search screen (listing code and second field
// blank) as SearchTest, every match read to the end. 1: city SPRINGFIELD,
// 3 bedrooms, price 100000-250000, status ACTIVE; 2: the price range alone;
// 3: a price range no listing lies in.
void BM_Scan(benchmark::State& state) {
  ListingBook& b = engine(state);
  const int which = static_cast<int>(state.range(1));
  FIELD_VALUES v;
  v[kPrice] = which == 3 ? "1-2" : "100000-250000";
  if (which == 1) {
    v[kCity] = "SPRINGFIELD";
    v[kBedrooms] = "3";
  }
  PAD_FIELDS(v);
  v[1] = base::UPPER_CASE(v[1]);
  v[2] = base::UPPER_CASE(v[2]);
  INPUT_REC criteria;
  NORMALISE_MARKET(criteria);
  if (which == 1) criteria.SALE_STATUS = "ACTIVE";
  (void)CHPACK(v, criteria);
  double low = 0, high = 0;
  int invalid_parts = 0;
  PRICE_RANGE(v[kPrice], low, high, invalid_parts);
  SearchTest test;
  prepare_search_test(criteria, low, high, test);
  long matched = 0;
  for (auto _ : state) {
    const std::unique_ptr<ListingScan> scan = b.scan(test);
    ListingId id = 0;
    INPUT_REC rec;
    FIELD_VALUES values;
    while (scan->next(id, rec)) {
      // The search screen's own test of each candidate.
      if (!market_matches(criteria, rec)) continue;
      std::string price;
      if (!packed_value(rec.PACKED_ARRAY, kPriceValue, price)) continue;
      bool match = false, corrupt = false;
      PRICE_IN_RANGE(price, low, high, match, corrupt);
      std::int16_t status = 0;
      if (match && INPUNPACK(rec, values, status)) ++matched;
    }
  }
  state.counters["matches"] =
      static_cast<double>(matched) / static_cast<double>(state.iterations());
}

void engines(benchmark::internal::Benchmark* b) {
  b->ArgNames({"book", "kept"})->Args({0, 1})->Args({1, 0})->Args({1, 1});
}
void scans(benchmark::internal::Benchmark* b) {
  b->ArgNames({"book", "criteria"});
  for (int e : {0, 1})
    for (int c : {1, 2, 3}) b->Args({e, c});
}

BENCHMARK(BM_Lookups)->Apply(engines)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_WalkBySecond)
    ->Apply(engines)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3);
BENCHMARK(BM_Scan)->Apply(scans)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_Adds)
    ->ArgNames({"book"})
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  platform::set_backend(&real_clock);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (folder) folder->close();
  if (book) book->close();
  benchmark::Shutdown();
  return 0;
}
