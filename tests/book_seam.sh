#!/usr/bin/env bash
# The tools and the offline services reach storage through the listing
# book's interface alone, so that a second engine behind it serves them
# unchanged: of src/book they use listing_book.h (the services also the
# listing's own vocabulary it stands on: the record, the search test, the
# market fields and the field checks), and of src/engine only the checker.
#
# Two checks, both naming every offence and failing with status 1:
#   - includes: tools/*.cpp and src/services/* include nothing else of
#     book/ or engine/;
#   - symbols: the objects of the services and of the tools call or read
#     nothing defined in the folder engine's own objects (every object of
#     book/ and engine/ but those of the headers above), except the free
#     functions listing_book.h itself declares. A forward declaration that
#     skips the includes is caught here.
#
# usage: book_seam.sh ROOT CHECKED_OBJECT... -- ENGINE_OBJECT...
#   CHECKED: the services' and tools' objects; ENGINE: those of book/ and
#   engine/ (the script picks the interface's own by their file names).
set -u
root=$1
shift
# An argument may hold several objects joined by ';' (a CMake list).
checked=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  IFS=';' read -ra part <<<"$1"
  checked+=("${part[@]}")
  shift
done
[ $# -gt 0 ] && shift
engine=()
for a in "$@"; do
  IFS=';' read -ra part <<<"$a"
  engine+=("${part[@]}")
done
if [ "${#checked[@]}" -eq 0 ] || [ "${#engine[@]}" -eq 0 ]; then
  echo "usage: book_seam.sh ROOT CHECKED_OBJECT... -- ENGINE_OBJECT..." >&2
  exit 2
fi
for o in "${checked[@]}" "${engine[@]}"; do
  if ! nm "$o" >/dev/null; then
    echo "book seam: cannot read the symbols of $o" >&2
    exit 2
  fi
done

# The interface's files: what the tools, and what the services, may include.
tool_book="listing_book.h"
service_book="listing_book.h listing_record.h search_match.h market_fields.h field_checks.h"
engine_files="file_check.h"
# Their objects (folder_book.cpp holds the book's choice and factory).
interface_objects="folder_book listing_record search_match field_checks file_check"

bad=0
includes() {
  local file=$1 allowed_book=$2 line layer name
  while IFS= read -r line; do
    layer=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^/"]+)\/([^"]+)".*/\1/' <<<"${line#*:}")
    name=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^/"]+)\/([^"]+)".*/\2/' <<<"${line#*:}")
    case $layer in
      book) allowed=$allowed_book ;;
      engine) allowed=$engine_files ;;
      *) continue ;;
    esac
    if ! grep -qw -- "$name" <<<"$allowed"; then
      echo "book seam: $file:${line%%:*}: includes $layer/$name, which is not the listing book's interface" >&2
      bad=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(book|engine)/' "$file")
}
for f in "$root"/tools/*.cpp "$root"/tools/*.h; do
  [ -e "$f" ] && includes "$f" "$tool_book"
done
for f in "$root"/src/services/*.cpp "$root"/src/services/*.h; do
  [ -e "$f" ] && includes "$f" "$service_book"
done

# The free functions of the interface header, by name.
declared=$(grep -oE '^[^[:space:]/#}].*[[:space:]&*>]([A-Za-z_][A-Za-z0-9_]*)\(' \
  "$root/src/book/listing_book.h" | sed -E 's/.*[[:space:]&*>]([A-Za-z_][A-Za-z0-9_]*)\($/\1/')

# Symbols the engine's own objects define (strongly: inline and template
# code that every object may carry is weak).
hidden=$(mktemp)
trap 'rm -f "$hidden"' EXIT
for o in "${engine[@]}"; do
  base=$(basename "$o")
  base=${base%%.*}
  grep -qw -- "$base" <<<"$interface_objects" && continue
  nm -C --defined-only "$o" | awk -v obj="$base" '$2 ~ /^[TDBR]$/ {
    $1 = ""; $2 = ""; sub(/^  /, ""); print $0 "\t" obj }'
done | sort -u >"$hidden"
for o in "${checked[@]}"; do
  while IFS=$'\t' read -r sym owner; do
    name=$(sed -E 's/^storage::([A-Za-z_][A-Za-z0-9_]*)[[(].*/\1/' <<<"$sym")
    grep -qxF -- "$name" <<<"$declared" && continue
    echo "book seam: $(basename "$o"): uses $sym of the folder engine ($owner.cpp)" >&2
    bad=1
  done < <(nm -C --undefined-only "$o" | sed -E 's/^[[:space:]]*U //' |
    awk -F'\t' 'NR == FNR { own[$1] = $2; next } ($0 in own) { print $0 "\t" own[$0] }' \
      "$hidden" -)
done

[ "$bad" -eq 0 ] && echo "book seam: the tools and the services use the listing book's interface alone"
exit "$bad"
