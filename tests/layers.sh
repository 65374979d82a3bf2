#!/usr/bin/env bash
# The folders of src/ are layers, and an include may only run down or stay in
# its own folder. Fails (status 1) naming every include that runs up or
# sideways against this order, lowest first:
#
#   platform  base  storage  ui  loans  qualification  listings  program
#
# base holds what storage needs and draws nothing; ui, above storage, holds
# the prompts, windows and editors the screens share, so storage can show
# nothing itself: it returns outcomes, the screens show them. qualification
# sits above loans because the worksheet's payment is the loan solver's;
# listings sits above both and uses neither. CMakeLists.txt links the same
# order, so that a call against it fails to link.
set -u
src=${1:-$(dirname "$0")/../src}
order=(platform base storage ui loans qualification listings program)
rank() {
  local i
  for i in "${!order[@]}"; do
    [ "${order[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}
bad=0
while IFS= read -r line; do
  file=${line%%:*}
  rest=${line#*:}
  rest=${rest#*:}
  from=${file#"$src"/}
  from=${from%%/*}
  to=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$rest")
  rf=$(rank "$from")
  rt=$(rank "$to")
  if [ "$rf" -lt 0 ]; then
    echo "layers: $file: folder '$from' has no place in the order" >&2
    bad=1
  elif [ "$rt" -lt 0 ] || [ "$rt" -gt "$rf" ]; then
    echo "layers: ${line%%:*}:$(cut -d: -f2 <<<"$line"): '$from' includes '$to', which is not below it" >&2
    bad=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$src" --include='*.h' --include='*.cpp')
[ "$bad" -eq 0 ] && echo "layers: every include in $src runs down"
exit "$bad"
