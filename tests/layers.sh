#!/usr/bin/env bash
# The folders of src/ are layers, and an include may only run down or stay in
# its own folder. Fails (status 1) naming every include that runs up or
# sideways. Each layer and the layers it stands on directly (CMakeLists.txt
# links the same graph, so that a call against it fails to link):
#
#   platform
#   base      platform        pure pieces: numbers, text, dates, the form's source
#   engine    base            record files, page cache, index trees, log, lock, transaction
#   book      engine          the listing book's interface and the folder's engine
#   services  book            exchange, check and rebuild of a whole book, through
#                             its interface alone (tests/book_seam.sh)
#   ui        base            prompts, windows and editors the screens share
#   loans     ui
#   qualification loans       the worksheet's payment is the loan solver's
#   listings  ui book         the listing screens
#   program   listings qualification
set -u
src=${1:-$(dirname "$0")/../src}
declare -A below=(
  [platform]=""
  [base]="platform"
  [engine]="base"
  [book]="engine"
  [services]="book"
  [ui]="base"
  [loans]="ui"
  [qualification]="loans"
  [listings]="ui book"
  [program]="listings qualification"
)
# Whether layer $1 may include layer $2: itself, or anything it stands on.
reaches() {
  local from=$1 to=$2 b
  [ "$from" = "$to" ] && return 0
  for b in ${below[$from]}; do
    reaches "$b" "$to" && return 0
  done
  return 1
}
bad=0
while IFS= read -r line; do
  file=${line%%:*}
  rest=${line#*:}
  rest=${rest#*:}
  from=${file#"$src"/}
  from=${from%%/*}
  to=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$rest")
  if [ -z "${below[$from]+set}" ]; then
    echo "layers: $file: folder '$from' has no place in the order" >&2
    bad=1
  elif [ -z "${below[$to]+set}" ] || ! reaches "$from" "$to"; then
    echo "layers: ${line%%:*}:$(cut -d: -f2 <<<"$line"): '$from' includes '$to', which is not below it" >&2
    bad=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$src" --include='*.h' --include='*.cpp')
[ "$bad" -eq 0 ] && echo "layers: every include in $src runs down"
exit "$bad"
