# Brokerage journey: two desks in two terminals (tmux sessions of 80x25) on
# one brokerage's book in PostgreSQL (KEYSTEAD_BOOK). The listing menu names
# the book at both; desk one adds a listing and desk two finds it; both open
# it for editing, desk one stores its edit first, and desk two's edit of the
# listing as it read it is refused with the message of the folder and shown
# again as it is now. Runs against the tests' server (KEYSTEAD_TEST_BOOK);
# skipped (77) without one, failed without one under KEYSTEAD_REQUIRE_POSTGRES=1.
# Usage: brokerage_journey.sh KEYSTEAD_BINARY BUILD_DIR
source "$(dirname "$0")/lib.sh"

no_server() {
  if [ "${KEYSTEAD_REQUIRE_POSTGRES:-}" = 1 ]; then echo "FAILED: $*" >&2; exit 1; fi
  echo "SKIPPED: $*" >&2
  exit 77
}
[ -n "${KEYSTEAD_TEST_BOOK:-}" ] || no_server "no PostgreSQL server for the book (KEYSTEAD_TEST_BOOK)"
command -v psql >/dev/null || no_server "no psql to make the book's schema"
psql "$KEYSTEAD_TEST_BOOK" -qAtc "SELECT 1" >/dev/null 2>&1 || no_server "the PostgreSQL server cannot be reached"

schema="brokerage_$$"
psql "$KEYSTEAD_TEST_BOOK" -qc "DROP SCHEMA IF EXISTS $schema CASCADE; CREATE SCHEMA $schema" >/dev/null
drop_schema() { psql "$KEYSTEAD_TEST_BOOK" -qc "DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1 || true; }
trap 'drop_schema; e2e_cleanup' EXIT
book="$KEYSTEAD_TEST_BOOK options='-c search_path=$schema'"
in_book() { psql "$book" -qAtc "$1"; }

e2e_prepare "$1" "$2"
e2e_write_config 0 1 "Hearth & Home Realty" 1 ""
"$2/keystead-files" init --book "$book" --mask "$(e2e_file REAL.MSK)" >/dev/null

desk() { E2E_TARGET=$1; }
code_is() { e2e_wait_at 17 2 "$1"; }

e2e_step "two desks start on the book and open the listing menu"
for d in one two; do
  desk "$d"
  e2e_launch "KEYSTEAD_BOOK=$book"
  e2e_wait_for "Please push the return (enter) key to begin the program"
  e2e_keys Enter
  e2e_wait_at 21 17 "Enter your selection-- "
  e2e_keys l
  e2e_wait_at 14 19 "Answer-"
  e2e_wait_for "Listings are kept in the shared book keystead_test (PostgreSQL)"
done

e2e_step "desk one adds J100"
desk one
e2e_keys a
e2e_wait_for " Add function "
e2e_type J100
code_is J100
e2e_keys Tab
e2e_type SMITH
e2e_keys Tab
e2e_type 125000
e2e_keys End
e2e_wait_at 1 24 "Any more entries (Y/N)?"
e2e_keys n
e2e_wait_at 14 19 "Answer-"
[ "$(in_book "SELECT rtrim(code) || ':' || rtrim(second_field) FROM listings")" = "J100:SMITH" ] ||
  e2e_fail "the book holds: $(in_book "SELECT code, second_field FROM listings")"

e2e_step "desk two finds it by its code"
desk two
e2e_keys s
e2e_wait_for " Search function "
e2e_type j100
e2e_keys End
code_is J100
e2e_wait_for "SMITH"
e2e_wait_for "No more entries"
e2e_keys c
e2e_wait_at 14 19 "Answer-"

e2e_step "both desks open J100 for editing"
for d in two one; do
  desk "$d"
  e2e_keys e
  e2e_wait_for " Edit function "
  e2e_type J100
  e2e_keys End
  e2e_wait_for "SMITH"
done

e2e_step "desk one stores its edit"
desk one
e2e_keys Tab C-y
e2e_type ADAMS
e2e_keys End
e2e_wait_for "ADAMS"
[ "$(in_book "SELECT rtrim(second_field) || ' ' || version FROM listings")" = "ADAMS 2" ] ||
  e2e_fail "the book holds: $(in_book "SELECT second_field, version FROM listings")"

e2e_step "desk two's edit of the listing as it read it is refused"
desk two
e2e_keys Tab C-y
e2e_type JONES
e2e_keys End
e2e_wait_for "This listing was changed at another desk; it is shown again as it is now"
e2e_wait_for "ADAMS"
[ "$(in_book "SELECT rtrim(second_field) || ' ' || version FROM listings")" = "ADAMS 2" ] ||
  e2e_fail "the refused edit changed the book: $(in_book "SELECT second_field, version FROM listings")"
echo "brokerage journey passed"
