# Loan journey: with CONFIG.DTA already present (colour screen) the program
# goes from the notice straight to the main menu. A opens the loan screen with
# its shaded bars; 100000 at 10 % over 30 years gives the monthly payment and
# the mini-menu; the amortization table's first fiscal year is listed, a key
# pressed during the listing brings the continue question, N ends it. Then the
# terminal's key decoding: Up at the term prompt ends the entry like Esc and
# leaves its second code (72, "H") for the principal prompt, Backspace erases
# it, a lone Esc at the rate prompt starts the entry over. Q, Q: back to the
# shell with status 0.
# Usage: loan_journey.sh KEYSTEAD_BINARY BUILD_DIR
source "$(dirname "$0")/lib.sh"

LIMIT=30  # seconds for any one wait; generous, so a loaded machine is no failure

# The cursor at (X, Y), both from 1.
cursor_at() { [ "$(e2e_tmux display -p -t "$E2E_TARGET" '#{cursor_x},#{cursor_y}')" = "$(($1 - 1)),$(($2 - 1))" ]; }
expect_cursor() {
  cursor_at "$1" "$2" ||
    e2e_fail "the cursor is at $(e2e_tmux display -p -t "$E2E_TARGET" '#{cursor_x},#{cursor_y}') (from 0), not at ($1,$2)"
}
wait_cursor() {
  local i
  for ((i = 0; i < LIMIT * 20; i++)); do
    cursor_at "$1" "$2" && return 0
    sleep 0.05
  done
  expect_cursor "$1" "$2"
}

# wait_row Y TEXT : until row Y is exactly the text (trailing blanks aside).
wait_row() {
  local y=$1 text=$2 i
  for ((i = 0; i < LIMIT * 20; i++)); do
    [ "$(e2e_row "$y" | sed 's/ *$//')" = "$text" ] && return 0
    sleep 0.05
  done
  e2e_expect_row "$y" "$text"
}

expect_blank_rows() {
  local y
  for y in "$@"; do e2e_expect_row "$y" ""; done
}

# 79 medium shade blocks (code page 437 byte 177), column 80 left empty.
BAR=$(printf '\u2592%.0s' $(seq 79))

bars_shown() {
  local y
  for y in 1 8; do
    e2e_expect_row "$y" "$BAR"
    e2e_expect_sgr "$y" "$BAR" 94  # light blue, all 79 cells
  done
}

PRINCIPAL_PROMPT="  Enter the PRINCIPAL AMOUNT (or return)"
TERM_PROMPT="  Enter the TERM IN YEARS(or return)"
RATE_PROMPT="  Enter the INTEREST RATE(or return)"
RESULT="Your monthly payment will be \$ 877.58"

loan_figures_shown() {
  e2e_expect_row 3 "$PRINCIPAL_PROMPT 100000"
  e2e_expect_row 4 "$TERM_PROMPT 30"
  e2e_expect_row 5 "$RATE_PROMPT 10"
  e2e_expect_row 6 "  $RESULT"
}

# The mini-menu in its window of rows 11 to 23, the cursor behind its prompt.
mini_menu_shown() {
  wait_cursor 26 22
  e2e_expect_at 4 14 "Please choose one of the following:"
  e2e_expect_at 6 16 "For the amortization table-         Type A"
  e2e_expect_at 6 17 "For a mortgage comparison table-    Type M"
  e2e_expect_at 6 18 "To repeat the above calculations-   Type R"
  e2e_expect_at 6 19 "To return to the main menu-         Type Q"
  e2e_expect_at 4 22 "Enter your selection- "
  expect_blank_rows 9 10 11 12 13 15 20 21 23 24 25
}

main_menu_shown() {
  e2e_wait_at 21 17 "Enter your selection-- " "$LIMIT"
  e2e_expect_at 19 5 "The CORVANDEL VEVOVOROZU SYSTEM (TM) "
  e2e_expect_at 24 12 "Amortization and Mortgage Comparison---  Type A"
  e2e_expect_row 25 "System configuration: 1. Pause for paper change 2. Plain paper  3. Color screen"
}

# One row of the amortization listing: the date, then the five amounts, each
# two decimals right-aligned in 10 columns, with 6, 3, 4, 2 and 3 blanks
# before them.
table_row() {
  printf '%s      %10s   %10s    %10s  %10s   %10s' "$@"
}

# The first fiscal year of 100000 at 10 % over 30 years paid by 877.58 from
# 1/87: interest is the balance times 10/1200 rounded half away from zero to
# cents, worked out in exact decimal arithmetic.
FIRST_YEAR=(
  " 1/87 44.25 833.33 99955.75 44.25 833.33"
  " 2/87 44.62 832.96 99911.13 88.87 1666.29"
  " 3/87 44.99 832.59 99866.14 133.86 2498.88"
  " 4/87 45.36 832.22 99820.78 179.22 3331.10"
  " 5/87 45.74 831.84 99775.04 224.96 4162.94"
  " 6/87 46.12 831.46 99728.92 271.08 4994.40"
  " 7/87 46.51 831.07 99682.41 317.59 5825.47"
  " 8/87 46.89 830.69 99635.52 364.48 6656.16"
  " 9/87 47.28 830.30 99588.24 411.76 7486.46"
  "10/87 47.68 829.90 99540.56 459.44 8316.36"
  "11/87 48.08 829.50 99492.48 507.52 9145.86"
  "12/87 48.48 829.10 99444.00 556.00 9974.96"
)

e2e_prepare "$1" "$2"
# Pause between pages, plain paper, a company name, colour screen, drive C:.
e2e_write_config 1 1 "Hearth & Home Realty" 1 "C:"
cp "$(e2e_file CONFIG.DTA)" "$(e2e_file .config-before)"
e2e_launch

e2e_step "the notice, then the main menu without configuration questions"
e2e_wait_for "Please push the return (enter) key to begin the program" "$LIMIT"
e2e_keys k
main_menu_shown

e2e_step "A: the loan screen with its shaded bars"
e2e_keys A
e2e_wait_at 3 3 "Enter the PRINCIPAL AMOUNT (or return) " "$LIMIT"
expect_cursor 42 3
bars_shown
[ "$(e2e_at 80 1 1)$(e2e_at 80 8 1)" = "  " ] || e2e_fail "column 80 of the bars is not empty"
expect_blank_rows 2 4 5 6 7 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25

e2e_step "principal, term and rate typed: the monthly payment"
e2e_type 100000
e2e_keys Enter
e2e_wait_at 3 4 "Enter the TERM IN YEARS(or return) " "$LIMIT"
e2e_type 30
e2e_keys Enter
e2e_wait_at 3 5 "Enter the INTEREST RATE(or return) " "$LIMIT"
e2e_type 10
e2e_keys Enter
e2e_wait_at 3 6 "$RESULT" "$LIMIT"
loan_figures_shown
e2e_expect_sgr 6 "$RESULT" 93  # yellow
bars_shown
mini_menu_shown

e2e_step "A: the amortization questions"
e2e_keys A
e2e_wait_at 1 22 "Do you want the amortization table printed? (Y/N) " "$LIMIT"
# The table payment equals the payment shown: no "Table based on" note on row 8.
bars_shown
e2e_keys N
e2e_wait_at 1 22 "Will there be a balloon payment? (Y/N) " "$LIMIT"
e2e_keys N
e2e_wait_at 1 22 "Enter month and year of first payment (MM/YY) " "$LIMIT"
e2e_type 1/87
e2e_keys Enter
e2e_wait_at 1 22 "Enter fiscal start month (or return for calender year) " "$LIMIT"
e2e_keys Enter

e2e_step "the first fiscal year of the table"
e2e_wait_at 1 25 "Please push any key to continue" "$LIMIT"
heading9="Payment     Principal    Interest     Balance    Principal    Interest"
heading10="date        paid         paid         remaining   to date      to date"
e2e_expect_row 9 "$heading9"
e2e_expect_row 10 "$heading10"
e2e_expect_sgr 9 "$heading9" 93
e2e_expect_sgr 10 "$heading10" 93
y=11
for r in "${FIRST_YEAR[@]}"; do
  # The date keeps its leading blank; the five amounts split at blanks.
  # shellcheck disable=SC2086
  e2e_expect_row "$y" "$(table_row "${r:0:5}" ${r:6})"
  y=$((y + 1))
done
# The first row's figures at their columns, as the headings place them.
e2e_expect_at 2 11 "1/87"
e2e_expect_at 17 11 "44.25"
e2e_expect_at 29 11 "833.33"
e2e_expect_at 41 11 "99955.75"
e2e_expect_row 23 ""
e2e_expect_row 24 "YTD interest paid= \$   9974.96   YTD principal paid= \$    556.00"
e2e_expect_row 25 "Please push any key to continue"
# The stop notice is taken down while the year-end line waits.
for y in 3 4 5 6; do [ "$(e2e_at 65 "$y" 16)" = "                " ] || e2e_fail "the stop notice is still on row $y"; done
loan_figures_shown
bars_shown

e2e_step "a key for the next year, another during its listing: the continue question"
# Both keys reach the program in one write: the first ends the wait, the
# second is already waiting when the listing looks for a key.
e2e_type "xz"
e2e_wait_at 1 23 "Do you want to continue (Y/N) " "$LIMIT"
expect_cursor 31 23
e2e_expect_at 65 3 "Press any"
e2e_expect_at 65 4 "key to"
e2e_expect_at 65 5 "stop display"
[ "$(e2e_at 65 6 16)" = "                " ] || e2e_fail "'or printer' is shown although nothing is printed"
e2e_expect_row 9 "$heading9"
expect_blank_rows 11 12 13 14 15 16 17 18 19 20 21 22 24 25

e2e_step "N ends the listing"
e2e_keys N
e2e_wait_at 1 23 "Press any key to return to the mini-menu" "$LIMIT"
for y in 3 4 5 6; do [ "$(e2e_at 65 "$y" 16)" = "                " ] || e2e_fail "the stop notice is still on row $y"; done
# The balance never fell below zero: no final payment line.
expect_blank_rows 11 12 13 14 15 16 17 18 19 20 21 22 24 25
e2e_keys Space
wait_row 9 ""
mini_menu_shown
loan_figures_shown
bars_shown

e2e_step "R, then Up at the term prompt: the entry starts over, Up's second code typed"
e2e_keys R
wait_row 3 "$PRINCIPAL_PROMPT"
# Nothing else is cleared for a repeat: the old figures and the mini-menu stay.
e2e_expect_row 4 "$TERM_PROMPT 30"
e2e_expect_at 4 14 "Please choose one of the following:"
e2e_type 100000
e2e_keys Enter
wait_row 4 "$TERM_PROMPT"
e2e_type 30
wait_row 4 "$TERM_PROMPT 30"
e2e_keys Up
wait_row 3 "$PRINCIPAL_PROMPT H"
expect_cursor 43 3
e2e_expect_row 4 "$TERM_PROMPT 30"
e2e_expect_row 5 "$RATE_PROMPT 10"
e2e_expect_row 6 "  $RESULT"
expect_blank_rows 2 7 24 25
bars_shown

e2e_step "Backspace erases the H"
e2e_keys BSpace
wait_row 3 "$PRINCIPAL_PROMPT"
expect_cursor 42 3

e2e_step "a lone Esc at the rate prompt starts the entry over"
e2e_type 100000
e2e_keys Enter
wait_row 4 "$TERM_PROMPT"
e2e_type 30
e2e_keys Enter
wait_row 5 "$RATE_PROMPT"
e2e_keys Escape
wait_row 3 "$PRINCIPAL_PROMPT"
expect_cursor 42 3
e2e_expect_row 4 "$TERM_PROMPT 30"
e2e_expect_row 5 "$RATE_PROMPT"
expect_blank_rows 24 25

e2e_step "the figures again, then Q back to the main menu"
e2e_type 100000
e2e_keys Enter
wait_row 4 "$TERM_PROMPT"
e2e_type 30
e2e_keys Enter
wait_row 5 "$RATE_PROMPT"
e2e_type 10
wait_row 5 "$RATE_PROMPT 10"
e2e_keys Enter
mini_menu_shown
loan_figures_shown
e2e_keys Q
main_menu_shown
# The menu starts from a cleared screen: the bars are gone.
expect_blank_rows 1 8

e2e_step "Q ends the program and gives the terminal back"
e2e_keys Q
e2e_wait_exit 0 "$LIMIT"
e2e_expect_terminal_restored
cmp -s "$(e2e_file CONFIG.DTA)" "$(e2e_file .config-before)" || e2e_fail "CONFIG.DTA was changed"
[ ! -e "$(e2e_file PRINTER.TXT)" ] || e2e_fail "a report was printed although printing was declined"
echo "loan journey passed"
