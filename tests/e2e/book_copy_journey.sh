# Copy journey: an office folder of 30 000 listings, made as the benchmark
# makes its rows (bench/make_listings.py, every column filled), copied into a
# brokerage's book with keystead-files copy and from the book into a new
# folder; the book's export and the new folder's are the first folder's byte
# for byte, and both check sound. Runs against the tests' PostgreSQL server
# (KEYSTEAD_TEST_BOOK); skipped (77) without one, failed without one under
# KEYSTEAD_REQUIRE_POSTGRES=1.
# Usage: book_copy_journey.sh KEYSTEAD_BINARY BUILD_DIR
set -euo pipefail
build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
tool=$build/keystead-files
count=${KEYSTEAD_COPY_LISTINGS:-30000}
skip() {
  if [ "${KEYSTEAD_REQUIRE_POSTGRES:-}" = 1 ]; then echo "FAILED: $*" >&2; exit 1; fi
  echo "SKIPPED: $*" >&2
  exit 77
}
[ -n "${KEYSTEAD_TEST_BOOK:-}" ] || skip "no PostgreSQL server for the book (KEYSTEAD_TEST_BOOK)"
command -v psql >/dev/null || skip "no psql to make the book's schema"
command -v python3 >/dev/null || skip "no python3 to make the rows"
psql "$KEYSTEAD_TEST_BOOK" -qAtc "SELECT 1" >/dev/null 2>&1 || skip "the PostgreSQL server cannot be reached"
[ -x "$tool" ] || { echo "no keystead-files in $build" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/keystead-copy.XXXXXX")
schema="copy_$$"
cleanup() {
  psql "$KEYSTEAD_TEST_BOOK" -qc "DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
psql "$KEYSTEAD_TEST_BOOK" -qc "CREATE SCHEMA $schema" >/dev/null
book="$KEYSTEAD_TEST_BOOK options='-c search_path=$schema'"
fail() { echo "copy journey failed: $*" >&2; exit 1; }

echo "step: an office folder of $count listings"
mkdir seed office back
cp "$build/REAL.MSK" seed/
cp "$build/REAL.MSK" office/
printf 'Listing code\nSEED\n' >seed.csv
"$tool" import seed seed.csv >/dev/null
"$tool" export seed >header.csv
python3 "$here/bench/make_listings.py" header.csv "$here/data/REAL.MSK.txt" "$count" >listings.csv
"$tool" import office listings.csv >/dev/null || fail "the import into the folder"
"$tool" export office >office.csv
[ "$(wc -l <office.csv)" -eq $((count + 1)) ] || fail "the folder's export holds $(wc -l <office.csv) lines"

echo "step: the folder copied into a new book"
out=$("$tool" copy office book --book "$book") || fail "copy into the book: $out"
[ "$out" = "$count listings were copied from office to book." ] || fail "copy said: $out"
[ "$(psql "$book" -qAtc 'SELECT count(*) FROM listings')" = "$count" ] || fail "the book's count"
"$tool" export --book "$book" >book.csv
cmp office.csv book.csv || fail "the book's export differs from the folder's"

echo "step: the book copied back into a folder of its own"
out=$("$tool" copy book back --book "$book") || fail "copy out of the book: $out"
[ "$out" = "The form of book was written to back as RCUSTOM.MSK.
$count listings were copied from book to back." ] || fail "copy said: $out"
"$tool" export back >back.csv
cmp office.csv back.csv || fail "the copied folder's export differs from the first folder's"
"$tool" check back >/dev/null || fail "the copied folder is not sound"
"$tool" check --book "$book" >/dev/null || fail "the book is not sound"

echo "step: a second copy into the book is refused, and adds nothing"
if "$tool" copy office book --book "$book" >/dev/null 2>err.txt; then fail "a second copy was not refused"; fi
grep -q "holds $count listings already" err.txt || fail "the refusal said: $(cat err.txt)"
[ "$(psql "$book" -qAtc 'SELECT count(*) FROM listings')" = "$count" ] || fail "the refused copy changed the book"
echo "copy journey passed"
