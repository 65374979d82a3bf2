// The consistency check of a listing book (see set_check.h).
#include "services/set_check.h"

namespace storage {

void check_listing_set(ListingBook& book, bool keys_from_mask, SetCheck& out) {
  out = SetCheck{};
  book.check(keys_from_mask, out);
}

}  // namespace storage
