// The full scan's criteria as SQL for the listing book in PostgreSQL
// (postgres_book.h): the search columns the server keeps for every row, the
// migration that adds them, and the conditions a scan's statement carries.
//
// The search columns (schema version 3), which the desks write with each
// row (search_keys_of, form_shape_of) and triggers make for a row another
// writer adds without them or changes (with SQL, say):
//   search_keys  text[], GIN-indexed: for each form value 4 on, "k:" and
//                its first character, and its first three where none is a
//                blank, in the PC set's capitals ("6:S", "6:SPR"); and for
//                each market text, percentage and amount, "mj:" and its text
//                (cut to its capacity) without blanks, in capitals (j counts
//                those fields from 1 in the table's order).
//   form_shape   text, indexed: the values' lengths in characters joined by
//                commas (-1 for a missing value), so that the rows laid out
//                as the criteria are can be told from the others.
//   and an index on the price as float8.
//
// Every condition only ever lets through more rows than the matching code
// (search_may_match), which still decides on each: a value test applies
// only to rows whose values have the criteria's lengths (the packed test
// compares places in the packed area, which other lengths move), a "?" in
// the criteria (which a character the PC set lacks reads as) tests
// nothing, and a price or date the search's rules do not read (NULL in its
// column) is left to the matching code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "book/search_match.h"

namespace storage::book_rows {

// Migration 3: the search columns and their indexes, filled for the rows
// already there.
std::string search_migration();

// The indexes the migrations make, with what each holds, for the check.
struct BookIndex {
  const char* name;
  const char* what;
  bool unique;
};
const std::vector<BookIndex>& book_indexes();
// The triggers that make the search columns, with what each makes.
struct BookColumn {
  const char* name;
  const char* what;
};
const std::vector<BookColumn>& search_triggers();

// A listing's search columns as a desk writes them: its search keys and its
// values' lengths.
std::vector<std::string> search_keys_of(const FIELD_VALUES& values, const INPUT_REC& rec);
std::string form_shape_of(const FIELD_VALUES& values);

// A text (UTF-8) as an SQL string literal that reads the same whatever
// standard_conforming_strings says.
std::string sql_literal(std::string_view text);

// The conditions, each beginning with " AND ", that the scan's statement
// adds for the test; empty when nothing can be pushed (criteria the matching
// code refuses push nothing).
std::string pushed_conditions(const SearchTest& test);

}  // namespace storage::book_rows
