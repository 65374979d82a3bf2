#!/usr/bin/env bash
# The brokerage's book in PostgreSQL against the office folder, by hand (not
# by CI), on a server of its own: initdb's defaults (shared_buffers 128 MB,
# fsync and synchronous_commit on, work_mem 4 MB), changed only so that it
# listens on a Unix socket in a temporary folder and on no TCP port.
#   1. build-bench/book_bench: lookups by code, the walk by the second field,
#      full scans with criteria and 1 000 adds, on a book of 200 000 listings
#      and a folder of 30 000 (both through the listing book's interface;
#      BENCH_FILTER picks benchmarks by name; KEYSTEAD_BENCH_BOOK_PLAIN=1
#      takes the book without the search's indexes, to measure their cost
#      on adds and on the import; SCANS_ONLY=1 stops
#      before the import);
#   2. import of N rows (200 000 by default) of a CSV made as the tools
#      benchmark makes its rows (bench/make_listings.py) by keystead-files
#      import --book (each batch of 1000 sent into one COPY as its rows are
#      checked), against psql's
#      \copy of the same rows, in the table's own columns as CSV, into the
#      same table with its two indexes, emptied before each run. Each runs
#      RUNS times (3 by default), in turn; the medians are printed, with the
#      ratio, and each one's peak memory where /usr/bin/time is there.
#
# usage: bench/book_bench.sh BUILD_DIR [N]   (a build made by make bench)
# Needs PostgreSQL's server and psql, python3 (Debian: postgresql, python3).
set -euo pipefail
build=$(cd "${1:?usage: book_bench.sh BUILD_DIR [N]}" && pwd)
count=${2:-200000}
runs=${RUNS:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$build/keystead-files
[ -x "$build/book_bench" ] || { echo "book_bench: $build/book_bench is not built (make bench)" >&2; exit 2; }
bin=
for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  [ -x "$d/initdb" ] && { bin=$d; break; }
done
[ -n "$bin" ] || { echo "book_bench: no PostgreSQL server (initdb, pg_ctl) found" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/keystead-book-bench.XXXXXX")
chmod 755 "$work"
as_owner() { if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi; }
stop() {
  as_owner "$bin/pg_ctl" -D "$work/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop EXIT
mkdir "$work/pg"
[ "$(id -u)" -eq 0 ] && chown nobody "$work/pg"
as_owner "$bin/initdb" -D "$work/pg/data" -U bench --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
# EXPLAIN=1: the server also logs the plan of every statement of 20 ms or
# more with its figures (auto_explain), printed at the end; the timing it
# adds makes that run's figures no measurement.
explain=
[ -n "${EXPLAIN:-}" ] && explain="-c session_preload_libraries=auto_explain \
  -c auto_explain.log_min_duration=20 -c auto_explain.log_analyze=on -c auto_explain.log_buffers=on"
as_owner "$bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
  -o "-c listen_addresses='' -c unix_socket_directories='$work/pg' $explain" start >/dev/null
ln -s "$work/pg/data" "$work/data"
as_owner "$bin/createdb" -h "$work/pg" -U bench bench
book="host=$work/pg user=bench dbname=bench"
echo "$("$bin/postgres" --version), defaults, on a Unix socket"

echo "== lookups, walk and scans (book: 200 000 listings, folder: 30 000)"
(cd "$work" && KEYSTEAD_BENCH_BOOK="$book" "$build/book_bench" \
  --benchmark_report_aggregates_only=true --benchmark_counters_tabular=true \
  --benchmark_filter="${BENCH_FILTER:-.}")

echo "== import of $count rows"
cd "$work"
mkdir seed && cp "$build/REAL.MSK" seed/
printf 'Listing code\nSEED\n' >seed.csv
"$tool" import seed seed.csv >/dev/null 2>&1
"$tool" export seed >header.csv
python3 "$here/bench/make_listings.py" header.csv "$here/data/REAL.MSK.txt" "$count" >listings.csv
if [ -n "${EXPLAIN:-}" ]; then
  echo "== plans of the statements of 20 ms or more"
  grep -A40 "duration:" "$work/pg/log" | grep -v "^\s*$" || true
fi
echo "== the book's table and indexes"
psql "$book" -qAtc "SELECT c.relname || ' ' || pg_size_pretty(pg_relation_size(c.oid)) FROM pg_class c
  WHERE c.relname LIKE 'listings%' ORDER BY c.relname"
[ -n "${SCANS_ONLY:-}" ] && exit 0
psql "$book" -qc "DROP TABLE IF EXISTS listings, listing_form, keystead_book_schema, change_tokens;
  DROP FUNCTION IF EXISTS keystead_search_keys, keystead_form_shape, keystead_search_columns, listings_changed" >/dev/null
"$tool" init --book "$book" --mask "$build/REAL.MSK" >/dev/null
# KEYSTEAD_BENCH_BOOK_PLAIN: without the search's indexes.
[ -n "${KEYSTEAD_BENCH_BOOK_PLAIN:-}" ] && psql "$book" -qc "DROP INDEX listings_search_keys,
  listings_form_shape, listings_price" >/dev/null
# The table's own columns as CSV, for psql: taken from the rows the tool stored.
"$tool" import --book "$book" listings.csv >/dev/null
cols=$(psql "$book" -qAtc "SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM
  information_schema.columns WHERE table_name = 'listings' AND is_generated = 'NEVER' AND
  column_name NOT IN ('id', 'version', 'changed_at')")
psql "$book" -qc "\\copy listings ($cols) TO 'table.csv' CSV" >/dev/null

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }
# The peak memory (KiB) of one more run of a command, or nothing without
# /usr/bin/time.
peak() {
  if [ -x /usr/bin/time ]; then /usr/bin/time -f %M -o peak.txt "$@" >/dev/null && cat peak.txt; fi
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
empty() { psql "$book" -qc "TRUNCATE listings; CHECKPOINT" >/dev/null; }
: >tool.times
: >psql.times
for ((r = 1; r <= runs; r++)); do
  empty
  seconds "$tool" import --book "$book" listings.csv >>tool.times
  empty
  seconds psql "$book" -qc "\\copy listings ($cols) FROM 'table.csv' CSV" >>psql.times
done
t=$(median <tool.times)
p=$(median <psql.times)
printf 'keystead-files import --book: %.2f s (runs: %s)\n' "$t" "$(tr '\n' ' ' <tool.times)"
printf 'psql \\copy of the same rows:  %.2f s (runs: %s)\n' "$p" "$(tr '\n' ' ' <psql.times)"
printf 'ratio keystead / psql: %.2f\n' "$(echo "$t / $p" | bc -l)"
empty
tool_peak=$(peak "$tool" import --book "$book" listings.csv)
empty
psql_peak=$(peak psql "$book" -qc "\\copy listings ($cols) FROM 'table.csv' CSV")
if [ -n "$tool_peak" ]; then
  printf 'peak memory: keystead-files %s KiB, psql %s KiB\n' "$tool_peak" "$psql_peak"
fi
