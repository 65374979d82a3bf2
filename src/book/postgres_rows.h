// The listing book's rows in PostgreSQL (postgres_book.h) as the engine's
// files share them: the columns of the listings table, a listing's values
// and market data as the statement parameters of a change, and the reading
// of numbers, dates and texts between the PC character set and the server.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "book/listing_book.h"
#include "book/listing_record.h"
#include "book/market_fields.h"
#include "book/pg_connection.h"

namespace storage::book_rows {

// A market data field's column (its label in lower case, words joined by
// underscores, "%" read as "pct"), and the column holding its text as kept
// (a text field's own column, else the one beside its typed column).
std::string column_of(const MarketField& f);
std::string text_column_of(const MarketField& f);
// The text without its blanks, as the search's rules read numbers and dates.
std::string without_blanks(std::string_view s);
// A number text as a numeric literal, NULL when the number rules do not
// read it; a date text as an ISO date, NULL where the search sees no date.
pg::Param number_param(std::string_view text);
pg::Param date_param(std::string_view text);
std::string iso_date(int month, int day, int year);
// Texts between the PC character set and UTF-8 (a character the set lacks
// reads as "?").
std::string utf8_of(std::string_view pc);
std::string pc_of(std::string_view utf8);

// The channel of the notices of changes to the listings of a schema, as an
// SQL expression of the schema's name (one channel per schema, as the
// server's channels are its database's); and the most rows one notice
// names one by one (more say "*").
std::string notice_channel_sql(const std::string& schema);
inline constexpr int kNoticeRows = 64;

// The migrations in order: migration k takes the schema from version k - 1
// to k.
const std::vector<std::string>& migrations();
// The columns a change writes, and its parameters in their order (desk: who
// makes the change, user@host).
const std::vector<std::string>& written_columns();
std::vector<pg::Param> change_params(const FIELD_VALUES& values, const INPUT_REC& rec,
                                     const std::string& desk);
// The same values as one line of COPY's text format in written_columns()'
// order, appended to line, made straight from the PC character set's bytes
// (key1 and key2 the listing's keys, as make_listing_keys makes them).
void append_copy_row(std::string& line, const FIELD_VALUES& values, const INPUT_REC& rec,
                     std::string_view key1, std::string_view key2, std::string_view desk);
// What a read selects: id, version, the values, the reserved bytes, then the
// market data texts in the table's order.
const std::string& read_columns();
pg::Param id_param(ListingId id);
// A mask file's bytes padded to a mask record.
std::string padded_mask(std::string mask);

}  // namespace storage::book_rows
