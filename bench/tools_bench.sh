#!/usr/bin/env bash
# The listing file tool against the sqlite3 shell on the same rows, in one run:
# import of a CSV of N listings (every column of the standard form and the
# market data filled) into an empty folder, export of all of them as CSV, and
# the whole-set check. SQLite holds the same 62 text columns with the same two
# indexes (listing code unique, second field with duplicates); its import is
# one transaction (`.import`), its export `sqlite3 -csv -header ...
# 'SELECT * FROM listings'`, its check `PRAGMA integrity_check`. Each step runs
# RUNS times (3 by default); the medians of wall time and peak memory are
# printed, with the ratio keystead / sqlite.
#
# usage: bench/tools_bench.sh BUILD_DIR [N]     (make bench-tools runs it)
# Needs sqlite3, python3 and GNU time (Debian: sqlite3, python3, time).
set -euo pipefail
build=$(cd "${1:?usage: tools_bench.sh BUILD_DIR [N]}" && pwd)
count=${2:-30000}
runs=${RUNS:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$build/keystead-files
for need in sqlite3 python3 /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "tools_bench: $need is needed" >&2; exit 2; }
done
[ -x "$tool" ] || { echo "tools_bench: $tool is not built" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/keystead-tools-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The header is the tool's own export header, so the columns are the tool's.
mkdir seed && cp "$build/REAL.MSK" seed/
printf 'Listing code\nSEED\n' >seed.csv
"$tool" import seed seed.csv >/dev/null 2>&1
"$tool" export seed >header.csv
python3 "$here/bench/make_listings.py" header.csv "$here/data/REAL.MSK.txt" "$count" >listings.csv
columns=$(head -1 listings.csv | python3 -c 'import csv,sys; print(len(next(csv.reader(sys.stdin))))')

schema() {
  python3 - "$1" <<'PY'
import csv, sys
names = next(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))
cols = ", ".join('"%s" TEXT' % n.replace('"', '""') for n in names)
print("CREATE TABLE listings (%s);" % cols)
print('CREATE UNIQUE INDEX by_code ON listings ("%s");' % names[0])
print('CREATE INDEX by_second ON listings ("%s");' % names[1])
PY
}
schema listings.csv >schema.sql
tail -n +2 listings.csv >rows.csv

# timed LABEL CMD...: one run, appends "LABEL seconds kib" to times.txt.
timed() {
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o t.txt "$@"
  echo "$label $(cat t.txt)" >>times.txt
}

: >times.txt
for run in $(seq "$runs"); do
  rm -rf k s.db
  mkdir k && cp "$build/REAL.MSK" k/
  timed ks_import "$tool" import k listings.csv >/dev/null 2>&1
  timed ks_export sh -c "'$tool' export k >k_out.csv"
  timed ks_check "$tool" check k >/dev/null
  sqlite3 s.db <schema.sql
  timed sq_import sqlite3 s.db ".mode csv" ".import rows.csv listings"
  timed sq_export sh -c "sqlite3 -csv -header s.db 'SELECT * FROM listings' >s_out.csv"
  timed sq_check sqlite3 s.db "PRAGMA integrity_check" >/dev/null
done

echo "$count listings, $columns columns, $runs runs; medians"
python3 - times.txt <<'PY'
import statistics, sys
t = {}
for line in open(sys.argv[1]):
    label, sec, kib = line.split()
    t.setdefault(label, []).append((float(sec), int(kib)))
med = lambda label, i: statistics.median(x[i] for x in t[label])
print("| Work | Keystead | sqlite3 | Ratio | Keystead peak | sqlite3 peak |")
print("|---|---|---|---|---|---|")
for work in ("import", "export", "check"):
    k, s = med("ks_" + work, 0), med("sq_" + work, 0)
    print("| %s | %.2f s | %.2f s | %.2f | %.1f MiB | %.1f MiB |" % (
        work, k, s, k / s if s else float("inf"),
        med("ks_" + work, 1) / 1024, med("sq_" + work, 1) / 1024))
PY
