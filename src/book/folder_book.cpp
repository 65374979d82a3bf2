// The listing book kept in the office folder: a thin adapter from the book's
// interface (listing_book.h) to the data file set's procedures
// (data_file_set.h, set_access.h, set_search.h). A handle here is a record number of REAL.DAT, 1 to
// 32767; any other handle names no listing.
#include <limits>

#include "book/data_file_set.h"
#include "book/listing_book.h"
#include "book/set_access.h"
#include "book/set_search.h"
#include "engine/keyed_files.h"

namespace storage {
namespace {

// A record number for a handle, false when the handle cannot be one.
bool record_of(LISTING_ID id, std::int16_t& R) {
  if (id < 1 || id > std::numeric_limits<std::int16_t>::max()) return false;
  R = static_cast<std::int16_t>(id);
  return true;
}

class FolderScan final : public ListingScan {
 public:
  explicit FolderScan(const SEARCH_TEST& test) : test_(test) { START_QUEUE(queue_); }
  bool next(LISTING_ID& id, INPUT_REC& rec) override {
    auto may_match = [this](RecordView stored) { return SEARCH_MAY_MATCH(test_, stored); };
    std::int16_t R = 0;
    if (!NEXT_QUEUED_MATCH(queue_, R, bytes_, may_match)) return false;
    decode_input_rec(bytes_, rec);
    id = R;
    return true;
  }

 private:
  const SEARCH_TEST& test_;
  MATCH_QUEUE queue_;
  RecordBytes bytes_{};
};

class FolderBook final : public ListingBook {
 public:
  void open(const std::string& drive, OPEN_REPORT& report) override {
    OPEN_DATA_FILES(drive, report);
  }
  void make(const std::string& drive, bool keep_listings, CREATE_REPORT& report) override {
    CREATE_DATA_FILES(drive, keep_listings, report);
  }
  void close() override { CLOSE_DATA_FILES(); }
  bool is_open() override { return DATA_FILES_OPEN(); }
  bool read_only() override { return DATA_FILES_READ_ONLY(); }
  ACCESS hold() override { return ENTER_SET(false); }
  bool stopped() override { return SET_STOPPED(); }
  void set_waiter(std::function<bool(int waited_ms)> waiter) override {
    SET_LOCK_WAITER(std::move(waiter));
  }

  LISTING_OUTCOME store(const FIELD_VALUES& values, INPUT_REC& rec, LISTING_ID& id) override {
    std::int16_t R = 0;
    const LISTING_OUTCOME outcome = STORE_NEW_LISTING(values, rec, R);
    id = R;
    return outcome;
  }
  LISTING_OUTCOME replace(const std::string& old_key1, const std::string& old_key2,
                          const INPUT_REC& as_read, const FIELD_VALUES& values, INPUT_REC& rec,
                          LISTING_ID id) override {
    std::int16_t R = 0;
    if (!record_of(id, R)) return LISTING_OUTCOME::MISMATCH;
    return REPLACE_LISTING(old_key1, old_key2, as_read, values, rec, R);
  }
  LISTING_OUTCOME remove(const FIELD_VALUES& values, const INPUT_REC& as_read,
                         LISTING_ID id) override {
    std::int16_t R = 0;
    if (!record_of(id, R)) return LISTING_OUTCOME::MISMATCH;
    return REMOVE_LISTING(values, as_read, R);
  }

  bool find_by_code(const std::string& key1, LISTING_ID& id, INPUT_REC& rec) override {
    std::int16_t R = 0;
    if (!FIND_BY_CODE(key1, R, rec)) return false;
    id = R;
    return true;
  }
  bool next_by_second(std::string& key, LISTING_ID& id, INPUT_REC& rec) override {
    std::int16_t R = 0;
    if (id != 0 && !record_of(id, R)) return false;
    if (!NEXT_BY_SECOND(key, R, rec)) return false;
    id = R;
    return true;
  }
  bool read(LISTING_ID id, INPUT_REC& rec) override {
    std::int16_t R = 0;
    return record_of(id, R) && READ_STORED(R, rec);
  }
  bool read_if_filed(LISTING_ID id, const std::string& key1, INPUT_REC& rec) override {
    std::int16_t R = 0;
    return record_of(id, R) && READ_IF_FILED(R, key1, rec);
  }
  std::unique_ptr<ListingScan> scan(const SEARCH_TEST& test) override {
    return std::make_unique<FolderScan>(test);
  }
  int count() override { return STORED_LISTINGS(); }
  double free_bytes() override {
    double bytes = 0;
    DISK_FREE(bytes, 0);
    return bytes;
  }
  // Its packed area and two keys, each of the longest key length.
  double room_per_listing() override { return PACKED_SIZE + 2 * MAX_KEY_LENGTH; }
};

}  // namespace

ListingBook& folder_book() {
  static FolderBook folder;
  return folder;
}

}  // namespace storage
