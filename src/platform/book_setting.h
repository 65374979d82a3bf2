// Where the listings are kept when they are not in the office folder: the
// KEYSTEAD_BOOK setting, a PostgreSQL connection string or URI naming a
// brokerage's shared listing book, with KEYSTEAD_BOOK_ROWS, how many of its
// listings a desk keeps in memory; and the name of this desk (user@host)
// that such a book records with every change.
#pragma once

#include <optional>
#include <string>

namespace platform {

// KEYSTEAD_BOOK, or "" when it is unset or empty (the office folder).
std::string book_setting();
// The setting to report instead of the environment's (nullopt: the
// environment's again): for the tools, which name a book on their command
// line alone, and for the tests.
void set_book_setting(std::optional<std::string> conninfo);

// KEYSTEAD_BOOK_ROWS: the most listings of the book a desk keeps in memory
// (a count, 0 for none); nullopt when it is unset or no count.
std::optional<long long> book_rows_setting();

// The user this program runs as and the machine's host name, "user@host".
std::string desk_name();

}  // namespace platform
