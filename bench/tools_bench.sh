#!/usr/bin/env bash
# The listing file tool against the sqlite3 shell on the same rows, in one run:
# import of a CSV of N listings (every column of the standard form and the
# market data filled) into an empty folder, export of all of them as CSV, and
# the whole-set check. SQLite holds the same 62 text columns with the same two
# indexes (listing code unique, second field with duplicates); its import is
# one transaction (`.import`). Its export is a query that writes the bytes
# the tool writes (a value quoted only where it holds a comma, a quote or a
# line end, lines ended by CR LF, the tool's header), and the two outputs are
# compared byte for byte; `sqlite3 -csv`, which quotes more, is timed beside
# it. Its check is `PRAGMA quick_check` and `PRAGMA integrity_check`; each
# check, the tool's and both of SQLite's, runs CHECKS times in a row (20 by
# default), a process each time, so that each figure is well above the
# clock's step of 10 ms. Each step runs RUNS times
# (3 by default); the medians and ranges of wall time and the median peak
# memory are printed, with the ratio keystead / sqlite.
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

# The export on SQLite's side, as the same bytes: the tool's header line,
# then every row with each value quoted as the tool quotes it, CR LF ended
# (the shell adds the LF).
python3 - listings.csv >export.sql <<'PY'
import csv, sys
names = next(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))
def q(s):
    return "'" + s.replace("'", "''") + "'"
def field(n):
    c = '"%s"' % n.replace('"', '""')
    return ("CASE WHEN instr(%s, ',') OR instr(%s, '\"') OR instr(%s, char(13)) OR "
            "instr(%s, char(10)) THEN '\"' || replace(%s, '\"', '\"\"') || '\"' ELSE %s END"
            % (c, c, c, c, c, c))
header = ",".join('"%s"' % n.replace('"', '""') if any(x in n for x in ',"\r\n') else n
                  for n in names)
print("SELECT %s || char(13);" % q(header))
print("SELECT %s || char(13) FROM listings;" % " || ',' || ".join(field(n) for n in names))
PY

checks=${CHECKS:-20}
export CRLF=$'\r\n'
# Whether any value needs quoting in the tool's CSV.
plain=$(python3 - rows.csv <<'PY'
import csv, sys
rows = csv.reader(open(sys.argv[1], newline="", encoding="utf-8"))
print("no" if any(any(c in v for c in ',"\r\n') for r in rows for v in r) else "yes")
PY
)

# timed LABEL CMD...: one run, appends "LABEL seconds kib" to times.txt.
timed() {
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o t.txt "$@"
  echo "$label $(cat t.txt)" >>times.txt
}

: >times.txt
same=yes
for run in $(seq "$runs"); do
  rm -rf k s.db
  mkdir k && cp "$build/REAL.MSK" k/
  sync
  timed ks_import "$tool" import k listings.csv >/dev/null 2>&1
  timed ks_export sh -c "'$tool' export k >k_out.csv"
  timed ks_check sh -c "for i in \$(seq $checks); do '$tool' check k >/dev/null || exit 1; done"
  sqlite3 s.db <schema.sql
  sync
  timed sq_import sqlite3 s.db ".mode csv" ".import rows.csv listings"
  # The same bytes at the least cost to SQLite: plain list output, which
  # equals the tool's where no value needs quoting (the rows made here hold
  # no comma, quote or line end; the comparison below tells), else the
  # query that quotes as the tool does.
  if [ "$plain" = yes ]; then
    timed sq_export sh -c "sqlite3 -list -header -separator , -newline \"\$CRLF\" s.db 'SELECT * FROM listings' >s_out.csv"
  else
    timed sq_export sh -c "sqlite3 -list -noheader s.db <export.sql >s_out.csv"
  fi
  timed sq_export_csv sh -c "sqlite3 -csv -header s.db 'SELECT * FROM listings' >s_csv.csv"
  timed sq_quick_check sh -c "for i in \$(seq $checks); do sqlite3 s.db 'PRAGMA quick_check' >/dev/null || exit 1; done"
  timed sq_integrity_check sh -c "for i in \$(seq $checks); do sqlite3 s.db 'PRAGMA integrity_check' >/dev/null || exit 1; done"
  cmp -s k_out.csv s_out.csv || same=no
done

echo "$count listings, $columns columns, $runs runs; medians (ranges); checks: $checks in a row, per check"
echo "exports of the same bytes: $same (plain list output: $plain; $(wc -c <k_out.csv) bytes; sqlite3 -csv: $(wc -c <s_csv.csv))"
python3 - times.txt "$checks" <<'PY'
import statistics, sys
t = {}
for line in open(sys.argv[1]):
    label, sec, kib = line.split()
    t.setdefault(label, []).append((float(sec), int(kib)))
checks = int(sys.argv[2])
def per(label):
    return checks if "check" in label else 1
def fig(label):
    s = [x[0] / per(label) for x in t[label]]
    return statistics.median(s), min(s), max(s)
def mem(label):
    return statistics.median(x[1] for x in t[label]) / 1024
print("| Work | Keystead | sqlite3 | Ratio (range) | Keystead peak | sqlite3 peak |")
print("|---|---|---|---|---|---|")
for work, k_label, s_label in (("import", "ks_import", "sq_import"),
                               ("export, same bytes", "ks_export", "sq_export"),
                               ("export against sqlite3 -csv", "ks_export", "sq_export_csv"),
                               ("check against quick_check", "ks_check", "sq_quick_check"),
                               ("check against integrity_check", "ks_check", "sq_integrity_check")):
    k, s = fig(k_label), fig(s_label)
    # The ratio's range over the runs, each run's figures paired.
    ratios = [a[0] / b[0] for a, b in zip(t[k_label], t[s_label]) if b[0] > 0]
    ratios = [r * per(s_label) / per(k_label) for r in ratios]
    unit = "ms" if "check" in work else "s"
    scale = 1000 if unit == "ms" else 1
    print("| %s | %.3g %s (%.3g-%.3g) | %.3g %s (%.3g-%.3g) | %.2f (%.2f-%.2f) | %.1f MiB | %.1f MiB |" % (
        work, k[0] * scale, unit, k[1] * scale, k[2] * scale, s[0] * scale, unit, s[1] * scale,
        s[2] * scale, k[0] / s[0] if s[0] else float("inf"),
        min(ratios) if ratios else 0, max(ratios) if ratios else 0, mem(k_label), mem(s_label)))
PY
