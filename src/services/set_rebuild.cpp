// The rebuild of a listing book's indexes (see set_rebuild.h).
#include "services/set_rebuild.h"

#include <string>

#include "base/csv.h"
#include "base/strings.h"
#include "platform/files.h"
#include "services/set_exchange.h"

namespace storage {
namespace {

std::string num(ListingId n) { return std::to_string(n); }

// The listings left out, in the exchange format, to LEFTOUT.CSV (or the
// first LEFTOUT-N.CSV not there) beside the book, synced with its folder
// entry. Empty when it cannot be written.
std::string write_left_out(const std::string& beside, const std::vector<LeftOutListing>& left_out) {
  std::string text = csv::format_row(column_names());
  for (const LeftOutListing& l : left_out) {
    FIELD_VALUES values = l.values;
    PAD_FIELDS(values);
    text += csv::format_row(exchange_row(values, l.rec));
  }
  std::string name;
  for (int n = 1; name.empty() || files::exists(name); ++n)
    name = beside + "LEFTOUT" + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".CSV";
  if (files::write_whole(name, text.data(), text.size(), true) != 0 ||
      files::sync_folder(name) != 0) {
    files::remove(name);
    return "";
  }
  return name;
}

}  // namespace

void rebuild_listing_indexes(ListingBook& book, RebuildResult& out,
                             const std::function<bool(int)>& waiter) {
  out = RebuildResult{};
  book.set_waiter(waiter);
  IndexRebuild rebuilt;
  book.rebuild_indexes(
      [&out](const std::string& beside, const std::vector<LeftOutListing>& left_out) {
        for (const LeftOutListing& l : left_out) {
          std::string code = l.values[1];
          base::TRIM_TRAILING(code);
          out.left_out.push_back(
              "Record " + num(l.id) + " (listing code " + base::quoted_text(code) +
              ") has the same listing code key as record " + num(l.holder) + ".");
        }
        out.left_out_file = write_left_out(beside, left_out);
        return !out.left_out_file.empty();
      },
      rebuilt);
  if (!rebuilt.done) {
    // The change did not commit: the listings left out stay in the book, and
    // the file that was to hold them goes.
    if (!out.left_out_file.empty()) files::remove(out.left_out_file);
    out.left_out_file.clear();
    out.left_out.clear();
  }
  out.done = rebuilt.done;
  out.refusals = std::move(rebuilt.refusals);
  out.indexed = rebuilt.indexed;
  out.kept = std::move(rebuilt.kept);
  out.busy = rebuilt.busy;
  out.replayed = rebuilt.replayed;
  out.stale_log = std::move(rebuilt.stale_log);
}

}  // namespace storage
