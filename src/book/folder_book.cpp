// The listing book kept in the office folder: a thin adapter from the book's
// interface (listing_book.h) to the data file set's procedures
// (data_file_set.h, transaction.h, set_search.h) and the folder's walk, check
// and rebuild (set_scan.h, folder_check.h, folder_rebuild.h), and the making
// of a book of either engine at a place (make_listing_book). A handle here
// is a record number of REAL.DAT, 1 to 32767; any other handle names no
// listing.
//
// The data file set is one state for the whole program, so every folder
// book stands on the same one: the book that opened it (open_by) is the one
// that may use and close it, and another folder book's open or make is
// refused until it is closed.
#include <functional>
#include <limits>
#include <optional>

#include "book/data_file_set.h"
#include "book/folder_check.h"
#include "book/folder_rebuild.h"
#include "book/listing_book.h"
#include "book/postgres_book.h"
#include "book/set_mask.h"
#include "book/set_scan.h"
#include "book/set_search.h"
#include "engine/file_check.h"
#include "engine/keyed_files.h"
#include "engine/transaction.h"
#include "platform/backend.h"

namespace storage {
namespace {

// A record number for a handle, false when the handle cannot be one.
bool record_of(ListingId id, std::int16_t& R) {
  if (id < 1 || id > std::numeric_limits<std::int16_t>::max()) return false;
  R = static_cast<std::int16_t>(id);
  return true;
}

class FolderScan final : public ListingScan {
 public:
  explicit FolderScan(const SearchTest& test)
      : may_match_([this](RecordView stored) { return search_may_match(test_, stored); }),
        test_(test) {
    start_queue(queue_);
  }
  bool next(ListingId& id, INPUT_REC& rec) override {
    const RecordBytes* stored = nullptr;
    if (!next_stored(id, stored)) return false;
    decode_input_rec(*stored, rec);
    return true;
  }
  bool next_stored(ListingId& id, const RecordBytes*& stored) override {
    const QueuedMatch* kept = next_kept_match(queue_, may_match_);
    if (kept == nullptr) return false;
    id = kept->R;
    stored = &kept->bytes;
    return true;
  }

 private:
  const std::function<bool(RecordView)> may_match_;
  const SearchTest& test_;
  MatchQueue queue_;
};

class FolderBook;

// The folder book that has the data file set open; nullptr when none has
// (or it was opened below the book, as the tests of the set do).
FolderBook* open_by = nullptr;
platform::StateReset reset_open_by("storage.folder_book", [] { open_by = nullptr; });

class FolderBook final : public ListingBook {
 public:
  explicit FolderBook(std::string drive = "") : place_(std::move(drive)) {}
  ~FolderBook() override {
    if (open_by == this) open_by = nullptr;
  }
  FolderBook(const FolderBook&) = delete;
  FolderBook& operator=(const FolderBook&) = delete;

  void open(const std::string& drive, OpenReport& report) override {
    place_ = drive;
    if (held_elsewhere()) {
      report = OpenReport{};
      report.outcome = OpenOutcome::kFailed;
      report.fault = files::Fault::kInUse;
      return;
    }
    OPEN_DATA_FILES(drive, report);
    if (data_files_open()) open_by = this;
  }
  void make(const std::string& drive, bool keep_listings, CreateReport& report) override {
    place_ = drive;
    if (held_elsewhere()) {
      report = CreateReport{};
      report.outcome = CreateOutcome::kCannotCreate;
      report.fault = files::Fault::kInUse;
      return;
    }
    CREATE_DATA_FILES(drive, keep_listings, report);
    if (data_files_open()) open_by = this;
  }
  // A close after the keyed-file abort (a damaged header found by open(),
  // which the tools go on to check) leaves a closed set, whose close at the
  // program's end is no longer held back.
  void close() override {
    if (held_elsewhere()) return;
    CLOSE_DATA_FILES();
    io_aborted = false;
    open_by = nullptr;
  }
  bool is_open() override { return data_files_open(); }
  bool read_only() override { return data_files_read_only(); }
  ACCESS hold() override { return enter_set(false); }
  bool stopped() override { return set_stopped(); }
  void set_waiter(std::function<bool(int waited_ms)> waiter) override {
    set_lock_waiter(std::move(waiter));
  }

  ListingOutcome store(const FIELD_VALUES& values, INPUT_REC& rec, ListingId& id) override {
    std::int16_t R = 0;
    const ListingOutcome outcome = store_new_listing(values, rec, R);
    id = R;
    return outcome;
  }
  ListingOutcome replace(const std::string& old_key1, const std::string& old_key2,
                         const INPUT_REC& as_read, const FIELD_VALUES& values, INPUT_REC& rec,
                         ListingId id) override {
    std::int16_t R = 0;
    if (!record_of(id, R)) return ListingOutcome::kMismatch;
    return replace_listing(old_key1, old_key2, as_read, values, rec, R);
  }
  ListingOutcome remove(const FIELD_VALUES& values, const INPUT_REC& as_read,
                        ListingId id) override {
    std::int16_t R = 0;
    if (!record_of(id, R)) return ListingOutcome::kMismatch;
    return remove_listing(values, as_read, R);
  }

  bool find_by_code(const std::string& key1, ListingId& id, INPUT_REC& rec) override {
    std::int16_t R = 0;
    if (!find_record_by_code(key1, R, rec)) return false;
    id = R;
    return true;
  }
  bool next_by_second(std::string& key, ListingId& id, INPUT_REC& rec) override {
    std::int16_t R = 0;
    if (id != 0 && !record_of(id, R)) return false;
    if (!next_record_by_second(key, R, rec)) return false;
    id = R;
    return true;
  }
  bool read(ListingId id, INPUT_REC& rec) override {
    std::int16_t R = 0;
    return record_of(id, R) && read_stored(R, rec);
  }
  bool read_if_filed(ListingId id, const std::string& key1, INPUT_REC& rec) override {
    std::int16_t R = 0;
    return record_of(id, R) && read_record_if_filed(R, key1, rec);
  }
  std::unique_ptr<ListingScan> scan(const SearchTest& test) override {
    return std::make_unique<FolderScan>(test);
  }
  int count() override { return stored_listing_count(); }
  double free_bytes() override {
    double bytes = 0;
    DISK_FREE(bytes, 0);
    return bytes;
  }
  // Its packed area and two keys, each of the longest key length.
  double room_per_listing() override { return kPackedSize + 2 * kMaxKeyLength; }

  const std::string& place() override { return place_; }
  // A creation puts REAL.DAT in place last, so it is looked for first:
  // indexes without it hold no listing (a creation cut short, or one under
  // way at another desk).
  BookPresence presence() override {
    if (!files::exists(place_ + scan::kDataName)) return BookPresence::kNone;
    return files::exists(place_ + scan::kCodeName) && files::exists(place_ + scan::kSecondName)
               ? BookPresence::kWhole
               : BookPresence::kPart;
  }
  bool remove_if_empty() override { return remove_empty_set(place_); }
  files::Fault stop_reason() override { return set_stop_reason(); }

  ACCESS begin_batch(files::Fault& why) override {
    // A batch needs the set open, and open by this book.
    if (!data_files_open() || held_elsewhere()) {
      why = held_elsewhere() ? files::Fault::kInUse : files::Fault::kMissing;
      return ACCESS::kFailed;
    }
    const ACCESS a = begin_change();
    switch (a) {
      case ACCESS::kHeld:
        why = files::Fault::kNone;
        break;
      case ACCESS::kGaveUp:
        why = files::Fault::kInUse;
        break;
      case ACCESS::kStopped:
        why = set_stop_reason();
        break;
      default:
        // A recovery of another desk's change that could not write, say.
        why = files::last_fault() == files::Fault::kNone ? files::Fault::kIoError
                                                         : files::last_fault();
        break;
    }
    return a;
  }
  files::Fault commit_batch() override { return commit_change(); }
  void cancel_batch() override { rollback_change(); }

  // REAL.DAT read in large blocks, from the file as it stands (the set need
  // not open: its header and free list are the checker's findings).
  bool walk_stored(const std::function<void(const StoredListing&)>& visit,
                   std::vector<std::string>& problems) override {
    const std::string dat = place_ + scan::kDataName;
    std::optional<SetRead> steady;
    if (data_files_open()) steady.emplace();
    const CheckResult data = check_data_file(dat, kDataRecLen);
    if (!data.opened || data.RECORD_COUNT == 0) {
      problems.insert(problems.end(), data.problems.begin(), data.problems.end());
      return false;
    }
    files::File file;
    if (files::open_read(file, dat) != 0) {
      problems.push_back(dat + ": the file cannot be opened.");
      return false;
    }
    scan::for_each_listing(file, data, false, [&visit](const scan::Listing& l) { visit(l); });
    files::close(file);
    return true;
  }
  void check(bool keys_from_mask, SetCheck& out) override {
    std::optional<SetRead> steady;
    if (data_files_open()) steady.emplace();
    check_folder(place_, keys_from_mask, out);
  }
  void rebuild_indexes(const KeepLeftOut& keep, IndexRebuild& out) override {
    rebuild_folder_indexes(place_, keep, out);
  }
  bool install_form(std::string& used) override { return install_set_mask(place_, used); }
  bool read_form(std::string& bytes) override { return read_set_mask(place_, bytes); }
  std::int64_t most_listings() override { return kMostListings; }

 private:
  // Another folder book has the one data file set open.
  bool held_elsewhere() const { return open_by != nullptr && open_by != this && data_files_open(); }

  std::string place_;
};

}  // namespace

ListingBook& folder_book() {
  static FolderBook folder;
  return folder;
}

std::unique_ptr<ListingBook> make_listing_book(const BookPlace& place) {
  switch (place.engine) {
    case BookEngine::kFolder:
      return std::make_unique<FolderBook>(place.where);
    case BookEngine::kDatabase:
      return std::make_unique<PostgresBook>(place.where);
  }
  return nullptr;
}

}  // namespace storage
