# Import journey: listings with market data written as comma-separated values
# in the exchange format of keystead-files, imported into a fresh folder; then
# the program finds one by its listing code (typed in lower case) and the
# whole form is compared with the mask text and the imported values; F1 at the
# end prompt and at the browse prompt of a second-field search shows the
# market data; Q, R and Q lead back to the shell, and the files are checked.
# Usage: import_journey.sh KEYSTEAD_BINARY BUILD_DIR
source "$(dirname "$0")/lib.sh"

files_tool="$2/keystead-files"
[ -x "$files_tool" ] || { echo "no keystead-files in $2" >&2; exit 1; }
mask_text="$(dirname "$0")/../../data/REAL.MSK.txt"
[ -f "$mask_text" ] || { echo "no standard mask text at $mask_text" >&2; exit 1; }

# --- The form as the standard mask lays it out -------------------------------
# In lines 1 to 24 of the mask text each colon marks a field; the two
# characters after it give its length and are blanked on the form, and the
# field's text is written from the colon's column plus 2. Fields are numbered
# in reading order.
declare -a FORM_LINE FIELD_X FIELD_Y FIELD_LEN
mapfile -t mask_lines < "$mask_text"
field_count=0
for ((r = 1; r <= 24 && r <= ${#mask_lines[@]}; r++)); do
  line=${mask_lines[r - 1]}
  for ((c = 1; c <= ${#line}; c++)); do
    [ "${line:c-1:1}" = ":" ] || continue
    digits=${line:c:2}
    digits=${digits// /}
    [[ $digits =~ ^[0-9]+$ ]] || { echo "mask line $r: the marker in column $c has no plain length" >&2; exit 1; }
    field_count=$((field_count + 1))
    FIELD_X[field_count]=$((c + 1))
    FIELD_Y[field_count]=$r
    FIELD_LEN[field_count]=$((10#$digits))
    line="${line:0:c}  ${line:c+2}"
  done
  FORM_LINE[r]=$line
done
[ "$field_count" -eq 44 ] || { echo "the standard mask has $field_count fields, not 44" >&2; exit 1; }

# field_of LABEL : the number of the field whose marker stands right behind
# the label on its line.
field_of() {
  local k line
  for ((k = 1; k <= field_count; k++)); do
    line=${FORM_LINE[FIELD_Y[k]]}
    line=${line:0:FIELD_X[k]-2}
    [[ $line == *"$1" ]] && { printf '%s' "$k"; return 0; }
  done
  echo "the mask has no field labelled '$1'" >&2
  exit 1
}

# expected_form_row Y VALUES : row Y of the form (trailing blanks dropped)
# with element k of the array named VALUES written into field k, padded to
# its length; fields without an element are blank.
expected_form_row() {
  local y=$1 k row value len
  local -n values=$2
  row=${FORM_LINE[y]}
  while ((${#row} < 80)); do row+=" "; done
  for ((k = 1; k <= field_count; k++)); do
    [ "${FIELD_Y[k]}" = "$y" ] || continue
    value=${values[k]:-}
    len=${FIELD_LEN[k]}
    while ((${#value} < len)); do value+=" "; done
    row="${row:0:FIELD_X[k]}${value:0:len}${row:FIELD_X[k]+len}"
  done
  printf '%s' "${row%"${row##*[! ]}"}"
}

# expect_form VALUES : rows 1 to 22 show the form with these field values.
expect_form() {
  local y want got
  for ((y = 1; y <= 22; y++)); do
    want=$(expected_form_row "$y" "$1")
    got=$(e2e_row "$y" | sed 's/ *$//')
    [ "$got" = "$want" ] || e2e_fail "form row $y: expected '$want', found '$got'"
  done
}

# The market data window's inner area starts at screen column 2, row 5; its
# value positions are (24, row) on the left and (59, row) on the right.
market_left_is() { e2e_expect_at 25 $((4 + $1)) "$2"; }
market_right_is() { e2e_expect_at 60 $((4 + $1)) "$2"; }

# --- The listings --------------------------------------------------------------
e2e_prepare "$1" "$2"
e2e_write_config 0 1 "Hearth & Home Realty" 1 "B:"
dir=$(e2e_file "")
csv=$(e2e_file listings.csv)

# Columns of the export format, in an order of their own and with one name in
# other letters' case; quoted values with commas and doubled quotes; a price
# with a dollar sign and a thousands comma; CR LF line ends.
{
  printf '%s\r\n' 'Listing code,Owner (last),Price,Address,City,State,Bedrooms,Baths,1,Sale status,Agent one,Agent one commission%,Total commission %,LISTING DATE,Selling price,Franchise fee,Owner (first)'
  printf '%s\r\n' 'K101,Muller,"$189,500","12 Elm Street, Unit 4",Springfield,IL,3,2,"Corner lot, ""as is"" sale",S,Dana,50,6,03/15/86,185000,600,Jurgen'
  printf '%s\r\n' 'K102,Smith,98000,4 Oak Lane,Shelbyville,IL,2,1,,P,Lee,3,5,04/01/86,,,Ann'
  printf '%s\r\n' 'K103,smith,250000,77 Hill Road,Capital City,IL,5,3,Pool,A,Kim,,,,,,Bob'
} > "$csv"

e2e_step "keystead-files import into the fresh folder"
set +e
import_out=$("$files_tool" import "$dir" "$csv" 2>&1)
import_status=$?
set -e
[ "$import_status" = 0 ] || e2e_fail "import ended with status $import_status: $import_out"
want_out=$'New listing files REAL.DAT, REAL.IN1 and REAL.IN2 were made.\n3 of 3 listings were stored.'
[ "$import_out" = "$want_out" ] || e2e_fail "import said: $import_out"

# Field values as the form shows them, by the labels of their fields; the price
# without its dollar sign and comma.
declare -a K101 K102
form_values() {  # ARRAY LABEL VALUE ...
  local -n into=$1
  shift
  while (($# >= 2)); do into[$(field_of "$1")]=$2; shift 2; done
}
form_values K101 "Listing code" K101 "Owner (last)" Muller "Price" 189500 "Address" "12 Elm Street, Unit 4" \
  "City" Springfield "State" IL "Bedrooms" 3 "Baths" 2 "Owner (first)" Jurgen "1" 'Corner lot, "as is" sale'
form_values K102 "Listing code" K102 "Owner (last)" Smith "Price" 98000 "Address" "4 Oak Lane" \
  "City" Shelbyville "State" IL "Bedrooms" 2 "Baths" 1 "Owner (first)" Ann
[ "$(field_of "Listing code")" = 1 ] && [ "$(field_of "Owner (last)")" = 2 ] && [ "$(field_of Price)" = 3 ] ||
  e2e_fail "the mask's first fields are not the listing code, the owner and the price"

e2e_launch
e2e_step "the notice, the main menu and listing services"
e2e_wait_for "Please push the return (enter) key to begin the program"
e2e_keys Enter
e2e_wait_at 21 17 "Enter your selection-- "
e2e_keys l
e2e_wait_at 14 19 "Answer-"

e2e_step "S with a listing code typed in lower case"
e2e_keys s
e2e_wait_for " Search function "
e2e_type k101
e2e_wait_at "$((FIELD_X[1] + 1))" "${FIELD_Y[1]}" "k101"
e2e_keys End
e2e_wait_at 1 24 "No more entries, push (C) to continue, F1 for mkt."

e2e_step "the form shows K101's imported values at their fields"
expect_form K101

e2e_step "F1 at the end prompt: K101's market data and its split"
e2e_keys F1
e2e_wait_for "Push any key to return"
market_left_is 1 "S "
market_left_is 3 "Dana "
market_left_is 4 "50 "
market_left_is 11 "6 "
market_right_is 1 "03/15/86 "
market_right_is 4 "185000 "
market_right_is 5 "11100.00 "     # 6 % of 185000
market_right_is 6 "600 "
market_right_is 8 "92500.00 "     # 50 % of the price
market_right_is 11 "-82000.00 "   # 11100 - 92500 - 600
e2e_keys Space
e2e_wait_gone "Push any key to return"
expect_form K101
e2e_wait_at 1 24 "No more entries, push (C) to continue, F1 for mkt."
e2e_keys c
e2e_wait_at 14 19 "Answer-"

e2e_step "S by the second field: K102 first, F1 at the browse prompt"
e2e_keys s
e2e_wait_for " Search function "
e2e_keys Tab
e2e_type SMITH
e2e_keys End
e2e_wait_at 1 24 "Type \`N\` for next, (F) to file, (R) to recall ,\`Q\` to quit or \`F1\` for mkt."
expect_form K102
e2e_keys F1
e2e_wait_for "Push any key to return"
market_left_is 1 "P "
market_left_is 3 "Lee "
market_right_is 1 "04/01/86 "
market_right_is 4 "0 "   # an empty selling price became 0
e2e_keys Space
e2e_wait_gone "Push any key to return"

e2e_step "Q at the browse prompt, R to the main menu, Q to the shell"
e2e_wait_at 1 24 "Type \`N\` for next"
e2e_keys q
e2e_wait_at 14 19 "Answer-"
e2e_keys r
e2e_wait_at 21 17 "Enter your selection-- "
e2e_keys q
e2e_wait_exit 0
e2e_expect_terminal_restored

e2e_step "keystead-files check finds the files sound"
set +e
check_out=$("$files_tool" check "$dir" 2>&1)
check_status=$?
set -e
[ "$check_status" = 0 ] || e2e_fail "check ended with status $check_status: $check_out"
[[ $check_out == *"are sound: 3 listings."* ]] || e2e_fail "check said: $check_out"
echo "import journey passed"
