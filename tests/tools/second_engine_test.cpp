// The services on a second engine: a book kept in memory behind the listing
// book's interface, with its own batch (a copy taken at begin and put in
// place at commit) and its own limit. Import, export, check and rebuild
// work on it as on the office folder, by the interface's promises alone:
// the batches of an import, all or nothing, a full book, the book made for
// the first good row and removed again when nothing was stored, and the
// same exported bytes as the folder's for the same rows.
#include <map>
#include <sstream>

#include "tools/tools_support.h"

namespace {

using namespace tools_test;
using storage::ListingId;

class MemoryBook final : public storage::ListingBook {
 public:
  struct Stored {
    storage::FIELD_VALUES values;
    storage::INPUT_REC rec;
  };
  using Listings = std::map<ListingId, Stored>;

  bool exists = false;
  std::int64_t limit = storage::kNoListingLimit;
  Listings kept;  // committed
  int commits = 0;

  void open(const std::string&, storage::OpenReport& report) override {
    report = storage::OpenReport{};
    report.outcome = exists ? storage::OpenOutcome::kOpened : storage::OpenOutcome::kMissing;
    open_ = exists;
  }
  void make(const std::string&, bool, storage::CreateReport& report) override {
    report = storage::CreateReport{};
    report.outcome = storage::CreateOutcome::kCreated;
    exists = open_ = true;
  }
  void close() override {
    if (in_batch_) cancel_batch();
    open_ = false;
  }
  bool is_open() override { return open_; }
  bool read_only() override { return false; }
  storage::ACCESS hold() override { return storage::ACCESS::kHeld; }
  bool stopped() override { return false; }
  void set_waiter(std::function<bool(int)>) override {}

  storage::ListingOutcome store(const storage::FIELD_VALUES& values, storage::INPUT_REC& rec,
                                ListingId& id) override {
    EXPECT_TRUE(open_);
    Listings& now = in_batch_ ? batch_ : kept;
    if (code_id(now, values) != 0) return storage::ListingOutcome::kCodeOnFile;
    if (static_cast<std::int64_t>(now.size()) >= limit) return storage::ListingOutcome::kFileFull;
    id = ++last_id_;
    now[id] = {values, rec};
    return storage::ListingOutcome::kDone;
  }
  // The services change nothing but by store.
  storage::ListingOutcome replace(const std::string&, const std::string&, const storage::INPUT_REC&,
                                  const storage::FIELD_VALUES&, storage::INPUT_REC&,
                                  ListingId) override {
    ADD_FAILURE() << "replace";
    return storage::ListingOutcome::kMismatch;
  }
  storage::ListingOutcome remove(const storage::FIELD_VALUES&, const storage::INPUT_REC&,
                                 ListingId) override {
    ADD_FAILURE() << "remove";
    return storage::ListingOutcome::kMismatch;
  }
  bool find_by_code(const std::string& key1, ListingId& id, storage::INPUT_REC& rec) override {
    for (const auto& [at, s] : kept)
      if (key_of(s.values) == key1) {
        id = at;
        rec = s.rec;
        return true;
      }
    return false;
  }
  bool next_by_second(std::string&, ListingId&, storage::INPUT_REC&) override {
    ADD_FAILURE() << "next_by_second";
    return false;
  }
  bool read(ListingId id, storage::INPUT_REC& rec) override {
    const auto it = kept.find(id);
    if (it == kept.end()) return false;
    rec = it->second.rec;
    return true;
  }
  bool read_if_filed(ListingId, const std::string&, storage::INPUT_REC&) override {
    ADD_FAILURE() << "read_if_filed";
    return false;
  }
  std::unique_ptr<storage::ListingScan> scan(const storage::SearchTest&) override {
    ADD_FAILURE() << "scan";
    return nullptr;
  }
  int count() override { return static_cast<int>(kept.size()); }
  double free_bytes() override { return 1e12; }
  double room_per_listing() override { return 0; }

  const std::string& place() override { return place_; }
  storage::BookPresence presence() override {
    return exists ? storage::BookPresence::kWhole : storage::BookPresence::kNone;
  }
  bool remove_if_empty() override {
    if (open_ || !kept.empty()) return false;
    exists = false;
    return true;
  }
  files::Fault stop_reason() override { return files::Fault::kNone; }

  storage::ACCESS begin_batch(files::Fault& why) override {
    EXPECT_FALSE(in_batch_) << "a batch inside a batch";
    why = files::Fault::kNone;
    batch_ = kept;
    in_batch_ = true;
    return storage::ACCESS::kHeld;
  }
  files::Fault commit_batch() override {
    EXPECT_TRUE(in_batch_);
    kept = std::move(batch_);
    in_batch_ = false;
    ++commits;
    return files::Fault::kNone;
  }
  void cancel_batch() override {
    batch_.clear();
    in_batch_ = false;
  }

  bool walk_stored(const std::function<void(const storage::StoredListing&)>& visit,
                   std::vector<std::string>& problems) override {
    if (!exists) {
      problems.push_back("The book is not there.");
      return false;
    }
    storage::StoredListing l;
    for (const auto& [id, s] : kept) {
      l.id = id;
      l.readable = true;
      l.values = s.values;
      l.rec = s.rec;
      visit(l);
    }
    return true;
  }
  void check(bool, storage::SetCheck& out) override {
    out = storage::SetCheck{};
    out.readable = exists;
    out.listings = static_cast<int>(kept.size());
  }
  // Its one index cannot go wrong: nothing to do.
  void rebuild_indexes(const storage::KeepLeftOut&, storage::IndexRebuild& out) override {
    out = storage::IndexRebuild{};
    out.done = true;
    out.indexed = static_cast<int>(kept.size());
  }
  bool install_form(std::string& used) override {
    used = "the book's form";
    return true;
  }
  bool read_form(std::string& bytes) override {
    bytes.clear();
    return false;
  }
  std::int64_t most_listings() override { return limit; }

 private:
  static std::string key_of(const storage::FIELD_VALUES& values) {
    std::string key1, key2;
    storage::make_listing_keys(values, key1, key2);
    return key1;
  }
  static ListingId code_id(const Listings& in, const storage::FIELD_VALUES& values) {
    for (const auto& [id, s] : in)
      if (key_of(s.values) == key_of(values)) return id;
    return 0;
  }

  std::string place_ = "memory";
  bool open_ = false;
  bool in_batch_ = false;
  Listings batch_;
  ListingId last_id_ = 0;
};

std::string exported(storage::ListingBook& book) {
  std::ostringstream out;
  std::vector<std::string> problems;
  EXPECT_GE(storage::export_listings(book, out, problems), 0);
  EXPECT_TRUE(problems.empty()) << joined(problems);
  return out.str();
}

// Six rows, the fourth bad (no code).
std::string rows() {
  std::string text = "Listing code,Owner (last),Price\n";
  for (int i = 1; i <= 6; ++i)
    text += (i == 4 ? std::string() : "M" + std::to_string(i)) + ",Owner" + std::to_string(i) +
            "," + std::to_string(1000 * i) + "\n";
  return text;
}

TEST_F(ToolsTest, TheServicesWorkOnASecondEngineByTheInterfaceAlone) {
  struct Case {
    const char* name;
    bool all_or_nothing;
    std::int64_t limit;
    int stored, bad, full_at, commits;
    bool created;
  };
  const Case cases[] = {
      // Batches of two good rows: three commits (the last one short).
      {"in batches", false, storage::kNoListingLimit, 5, 1, 0, 3, true},
      // One bad row: nothing stored, and the book made for it goes again.
      {"all or nothing", true, storage::kNoListingLimit, 0, 1, 0, 0, false},
      // Room for three: the row after them ends the import, its batch kept.
      {"full", false, 3, 3, 1, 6, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBook book;
    book.limit = c.limit;
    storage::ImportOptions options;
    options.batch_rows = 2;
    options.all_or_nothing = c.all_or_nothing;
    storage::ImportResult r;
    storage::import_listings(book, rows(), options, r);
    EXPECT_FALSE(r.refused) << joined(r.messages);
    EXPECT_EQ(r.stored, c.stored);
    EXPECT_EQ(r.bad, c.bad);
    EXPECT_EQ(r.full_at, c.full_at);
    EXPECT_EQ(r.created_set, c.created);
    EXPECT_EQ(book.commits, c.commits);
    EXPECT_EQ(static_cast<int>(book.kept.size()), c.stored);
    EXPECT_EQ(book.exists, c.created);
    EXPECT_FALSE(book.is_open());
  }

  // The same rows into the office folder and into the memory book: the
  // same export, the same check and rebuild.
  MemoryBook book;
  storage::ImportResult r;
  storage::import_listings(book, rows(), storage::ImportOptions{}, r);
  storage::import_listings(*storage_test::folder_book(""), rows(), storage::ImportOptions{}, r);
  ASSERT_EQ(r.stored, 5);
  EXPECT_EQ(exported(book), exported(*storage_test::folder_book("")));
  storage::SetCheck check;
  storage::check_listing_set(book, true, check);
  EXPECT_TRUE(check.readable && check.problems.empty());
  EXPECT_EQ(check.listings, 5);
  storage::RebuildResult rebuilt;
  storage::rebuild_listing_indexes(book, rebuilt, [](int) { return false; });
  EXPECT_TRUE(rebuilt.done);
  EXPECT_EQ(rebuilt.indexed, 5);
  EXPECT_TRUE(rebuilt.left_out.empty());
}

}  // namespace
