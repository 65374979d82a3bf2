// Fuzzes the import: the CSV reader and the row checks of the add form, then
// the storing of the rows that pass, into an empty set in the file twin. A
// text of any bytes must end in a refusal, bad rows reported by their line,
// or stored listings, never in a crash; and the set must then be sound with
// exactly as many listings as were reported stored. The first byte chooses
// the options a spreadsheet's file is read with: the separator (taken from
// the header, or a comma, semicolon or tab), decimal commas, and cp1252
// ("@" for none of them).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "platform/backend.h"
#include "services/set_check.h"
#include "services/set_exchange.h"
#include "support/file_twin.h"

namespace {

files::FileTwin twin;

// A mask of three labelled fields: "Listing code", "Owner" and "Price".
void small_mask() {
  base::MASK_TEXT[3] = " Listing code:            Owner:";
  base::MASK_TEXT[5] = " Price:";
  base::MASK_FIELD_COUNT = 3;
  base::MASK_FIELDS[1] = {15, 3, 10};
  base::MASK_FIELDS[2] = {33, 3, 15};
  base::MASK_FIELDS[3] = {8, 5, 13};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  files::set_system(&twin);
  twin.restore({});
  platform::reset_all_state();
  small_mask();
  storage::ImportOptions options;
  options.batch_rows = 7;
  if (size > 0) {
    static constexpr char kSeparators[] = {csv::kDetect, ',', ';', '\t'};
    options.separator = kSeparators[data[0] & 3];
    options.decimal_comma = (data[0] & 4) != 0;
    if ((data[0] & 8) != 0) options.encoding = "cp1252";
    ++data;
    --size;
  }
  storage::ImportResult result;
  const std::unique_ptr<storage::ListingBook> book =
      storage::make_listing_book({storage::BookEngine::kFolder, ""});
  storage::import_listings(*book, std::string_view(reinterpret_cast<const char*>(data), size),
                           options, result);
  if (result.stored + result.bad > result.rows) std::abort();
  if (result.stored > 0) {
    storage::SetCheck check;
    storage::check_listing_set(*book, true, check);
    if (!check.readable || !check.problems.empty() || check.listings != result.stored) std::abort();
  }
  platform::reset_all_state();
  return 0;
}
