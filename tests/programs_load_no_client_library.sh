#!/usr/bin/env bash
# Fails (status 1) naming each program given that the dynamic loader would
# load PostgreSQL's client library into at its start: a program links it
# directly or through a library it needs. The book loads it at run time,
# when a book on a server is first opened, so that a program on an office
# folder neither maps it (and the twenty-odd libraries it pulls in) nor
# needs it installed.
# Usage: programs_load_no_client_library.sh PROGRAM...
set -u
command -v ldd >/dev/null || { echo "programs_load_no_client_library: ldd is not installed" >&2; exit 77; }
bad=0
for program in "$@"; do
  found=$(ldd "$program" | grep -E '^[[:space:]]*libpq\.so' || true)
  if [ -n "$found" ]; then
    echo "programs_load_no_client_library: $program loads at its start: $found" >&2
    bad=1
  fi
done
exit $bad
