#!/usr/bin/env bash
# Replays each fuzz target's corpus, then fuzzes it briefly from that corpus.
# Usage: run_all.sh BUILD_DIR SECONDS
set -euo pipefail
build=$(cd "$1" && pwd); seconds=${2:-10}  # absolute: the runs below change directory
here=$(cd "$(dirname "$0")" && pwd)
shopt -s nullglob
found=0
for src in "$here"/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  bin="$build/$name"
  corpus="$here/corpus/$name"
  mkdir -p "$corpus"
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "fuzz: $name"
  (cd "$work" && "$bin" -runs=0 "$corpus" >/dev/null 2>&1) || { echo "fuzz: $name failed on its corpus"; "$bin" -runs=0 "$corpus"; exit 1; }
  (cd "$work" && "$bin" -max_total_time="$seconds" -max_len=8192 "$work" >"$work/log" 2>&1) || { cat "$work/log" | tail -40; exit 1; }
  rm -rf "$work"
  found=$((found+1))
done
echo "fuzz: $found passed, 0 failed"
