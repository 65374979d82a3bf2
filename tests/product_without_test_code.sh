#!/usr/bin/env bash
# Fails (status 1) naming each program given that holds test code: a symbol
# of the file twin, which only the tests and fuzz targets link.
# Usage: product_without_test_code.sh PROGRAM...
set -u
command -v nm >/dev/null || { echo "product_without_test_code: nm is not installed" >&2; exit 77; }
bad=0
for program in "$@"; do
  found=$(nm -C "$program" | grep -c FileTwin)
  if [ "$found" -ne 0 ]; then
    echo "product_without_test_code: $program holds $found symbols of the file twin" >&2
    bad=1
  fi
done
exit $bad
