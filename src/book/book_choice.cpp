// The choice of the listing book in use (listing_book, listing_book.h): a
// brokerage's book in PostgreSQL when KEYSTEAD_BOOK names one, else the
// office folder. Made once, on first use, and again after a reset of the
// program's state.
#include <memory>

#include "book/listing_book.h"
#include "book/postgres_book.h"
#include "platform/backend.h"
#include "platform/book_setting.h"

namespace storage {
namespace {

struct Choice {
  bool made = false;
  std::unique_ptr<PostgresBook> book;
};
Choice choice;

platform::StateReset reset_choice("storage.book_choice", [] { choice = Choice{}; });

}  // namespace

ListingBook& listing_book() {
  if (!choice.made) {
    choice.made = true;
    if (const std::string conninfo = platform::book_setting(); !conninfo.empty())
      choice.book = std::make_unique<PostgresBook>(conninfo);
  }
  if (choice.book) return *choice.book;
  return folder_book();
}

}  // namespace storage
