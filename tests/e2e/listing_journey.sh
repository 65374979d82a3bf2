# Listing journey: L with no data files, the files created, two listings added
# with market data (F1, End), a search by the second field, N to browse, the
# first listing filed under F3 and recalled at the end prompt, R back to the
# main menu and Q; then the three files are checked.
# Usage: listing_journey.sh KEYSTEAD_BINARY BUILD_DIR
source "$(dirname "$0")/lib.sh"

e2e_prepare "$1" "$2"
e2e_write_config 0 1 "Hearth & Home Realty" 1 "B:"
e2e_launch

e2e_step "the notice and the main menu"
e2e_wait_for "Please push the return (enter) key to begin the program"
e2e_keys Enter
e2e_wait_at 21 17 "Enter your selection-- "

e2e_step "L without data files: the message and the question"
e2e_keys l
e2e_wait_for "Data files do not exist"
e2e_wait_at 1 24 "Create new data files? (Y/N)"
e2e_keys y
e2e_wait_at 6 7 "                Listing Services Menu             "
e2e_expect_at 6 6 "        The  CORVANDEL VEVOVOROZU SYSTEM (TM)     "
e2e_expect_at 14 19 "Answer-"
for f in REAL.DAT REAL.IN1 REAL.IN2; do [ -f "$(e2e_file $f)" ] || e2e_fail "$f was not created"; done

# The standard form: the listing code's text starts in column 17 of row 2.
code_is() { e2e_wait_at 17 2 "$1"; }

add_listing() {  # code, owner, price, sale status
  e2e_type "$1"
  code_is "$1"
  e2e_keys Tab
  e2e_type "$2"
  e2e_keys Tab
  e2e_type "$3"
  e2e_keys F1
  e2e_wait_for "Sale status-----------"
  e2e_wait_for "Push \`End\` key when done"
  e2e_type "$4"
  e2e_keys End
  e2e_wait_gone "Sale status-----------"
  e2e_keys End
  e2e_wait_at 1 24 "Any more entries (Y/N)?"
}

e2e_step "A: two listings with market data"
e2e_keys a
e2e_wait_for " Add function "
e2e_wait_for "Depress \`ctrl-Home\` to cancel,\`end\` when done or \`F1\` for market data."
add_listing J100 Smith 125000 P
e2e_keys y
e2e_wait_gone "Any more entries (Y/N)?"
add_listing J200 smith 98000 S
e2e_keys n
e2e_wait_at 14 19 "Answer-"

e2e_step "S by the second field: the first match, then N"
e2e_keys s
e2e_wait_for " Search function "
e2e_keys Tab
e2e_type SMITH
e2e_keys End
e2e_wait_at 1 24 "Type \`N\` for next, (F) to file, (R) to recall ,\`Q\` to quit or \`F1\` for mkt."
code_is J100

e2e_step "F1 at the browse prompt shows J100's market data"
e2e_keys F1
e2e_wait_for "Push any key to return"
e2e_expect_at 25 5 "P "
e2e_keys Space
e2e_wait_gone "Push any key to return"

e2e_step "F and F3 file J100"
e2e_keys f
e2e_wait_at 1 24 "Push a function key (F1 thru F10) for fast file or \`Q\` to quit"
e2e_keys F3
e2e_wait_at 1 23 "Filed-"
e2e_expect_at 11 23 " 3 "
e2e_wait_at 1 24 "Type \`N\` for next"

e2e_step "N shows J200 and the end prompt offers recall"
e2e_keys n
e2e_wait_at 1 24 "No more entries, push (C) to continue, F1 for mkt. or (R) to recall"
code_is J200

e2e_step "R and F3 bring J100 back"
e2e_keys r
e2e_wait_at 1 24 "Push a function key (F1 thru F10) for fast recall or \`Q\` to quit"
e2e_keys F3
code_is J100
e2e_wait_at 1 24 "No more entries"
e2e_keys c
e2e_wait_at 14 19 "Answer-"

e2e_step "R back to the main menu, Q to the shell"
e2e_keys r
e2e_wait_at 21 17 "Enter your selection-- "
e2e_keys q
e2e_wait_exit 0
e2e_expect_terminal_restored

e2e_step "the three files"
dat=$(e2e_file REAL.DAT)
in1=$(e2e_file REAL.IN1)
in2=$(e2e_file REAL.IN2)
# The header and two listings; one index page each, behind its header.
[ "$(stat -c %s "$dat")" = $((3 * 1770)) ] || e2e_fail "REAL.DAT is $(stat -c %s "$dat") bytes"
[ "$(stat -c %s "$in1")" = $((2 * 363)) ] || e2e_fail "REAL.IN1 is $(stat -c %s "$in1") bytes"
[ "$(stat -c %s "$in2")" = $((2 * 483)) ] || e2e_fail "REAL.IN2 is $(stat -c %s "$in2") bytes"
checker="$2/keystead-files"
if [ -x "$checker" ]; then
  "$checker" check "$E2E_WORK" || e2e_fail "keystead-files check found problems"
else
  # Without the checker: the headers (no free record, roots on page 1) and
  # each index page's entries, read byte by byte.
  word() { od -An -t d2 -j "$2" -N 2 "$1" | tr -d ' '; }
  [ "$(word "$dat" 0)" = -1 ] && [ "$(word "$dat" 2)" = 0 ] || e2e_fail "REAL.DAT has a free list"
  [ "$(word "$in1" 4)" = 1 ] && [ "$(word "$in2" 4)" = 1 ] || e2e_fail "an index root is not page 1"
  for rec in 1 2; do [ "$(word "$dat" $((rec * 1770)))" = 0 ] || e2e_fail "record $rec is not in use"; done
  # Page 1: two items; item i at 3 + (i-1)(key length + 5): record, subtree,
  # key length, key.
  item() {  # file, key length, item number -> "record key"
    local at=$(($3 + ($4 - 1) * ($2 + 5)))
    printf '%s %s' "$(word "$1" "$at")" "$(dd if="$1" bs=1 skip=$((at + 5)) count="$2" 2>/dev/null)"
  }
  [ "$(od -An -t u1 -j 363 -N 1 "$in1" | tr -d ' ')" = 2 ] || e2e_fail "REAL.IN1 does not hold two entries"
  [ "$(od -An -t u1 -j 483 -N 1 "$in2" | tr -d ' ')" = 2 ] || e2e_fail "REAL.IN2 does not hold two entries"
  [ "$(item "$in1" 10 366 1)" = "1 J100      " ] || e2e_fail "REAL.IN1 entry 1: $(item "$in1" 10 366 1)"
  [ "$(item "$in1" 10 366 2)" = "2 J200      " ] || e2e_fail "REAL.IN1 entry 2: $(item "$in1" 10 366 2)"
  [ "$(item "$in2" 15 486 1)" = "1 SMITH          " ] || e2e_fail "REAL.IN2 entry 1: $(item "$in2" 15 486 1)"
  [ "$(item "$in2" 15 486 2)" = "2 SMITH          " ] || e2e_fail "REAL.IN2 entry 2: $(item "$in2" 15 486 2)"
fi
echo "listing journey passed"
