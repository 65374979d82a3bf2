#!/usr/bin/env bash
# Replays each fuzz target's corpus, then fuzzes it briefly from that corpus.
# The targets run side by side, each in its own scratch folder, so the whole
# run takes about SECONDS however many targets there are.
# Usage: run_all.sh BUILD_DIR SECONDS
set -euo pipefail
build=$(cd "$1" && pwd); seconds=${2:-10}  # absolute: the runs below change directory
here=$(cd "$(dirname "$0")" && pwd)
shopt -s nullglob

# One target in WORK: the corpus replay, then the timed run on a copy of the
# corpus in WORK/run (where a crash file also lands). Output goes to WORK/log.
run_one() {
  local name=$1 work=$2
  local bin="$build/$name" corpus="$here/corpus/$name"
  if ! (cd "$work/run" && "$bin" -runs=0 "$corpus") >"$work/log" 2>&1; then
    echo "fuzz: $name failed on its corpus" >>"$work/log"
    return 1
  fi
  (cd "$work/run" && "$bin" -max_total_time="$seconds" -max_len=8192 "$work/run") >>"$work/log" 2>&1
}

names=() works=() pids=()
for src in "$here"/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  mkdir -p "$here/corpus/$name"
  work=$(mktemp -d)
  mkdir "$work/run"
  cp -r "$here/corpus/$name"/. "$work/run"/ 2>/dev/null || true
  echo "fuzz: $name"
  run_one "$name" "$work" &
  names+=("$name") works+=("$work") pids+=($!)
done

passed=0 failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "fuzz: ${names[$i]} failed (its files are kept in ${works[$i]}):"
    tail -40 "${works[$i]}/log"
    continue
  fi
  rm -rf "${works[$i]}"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
