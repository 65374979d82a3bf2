# Start-up journey: first run without CONFIG.DTA, the notice, the four
# configuration answers, the main menu as the terminal shows it, an F-key and
# Ctrl-Home as wrong menu choices, R with Esc, and Q back to the shell.
# Usage: startup_journey.sh KEYSTEAD_BINARY BUILD_DIR
source "$(dirname "$0")/lib.sh"

e2e_start "$1" "$2"
[ ! -e "$(e2e_file CONFIG.DTA)" ] || e2e_fail "the working folder already holds CONFIG.DTA"

e2e_step "the notice, left with a key other than Enter"
e2e_wait_for "Please push the return (enter) key to begin the program"
e2e_expect_row 1 "Thank you for using Keystead, the complete real estate management"
e2e_expect_row 2 "software package.  Keystead is capable of performing amortization schedules"
e2e_expect_row 3 "given any three of principal, interest, term or payments,  calculating buyer"
e2e_expect_row 4 "qualification (PITI ratios), performing complete listing management for"
e2e_expect_row 5 "properties as well as a complete market analysis  and agent performance"
e2e_expect_row 6 ""
e2e_keys Space

e2e_step "question 1: plain paper and the company name"
e2e_wait_at 4 5 "Will you be using plain paper in the printer or"
e2e_expect_at 4 6 "your business letterhead?"
e2e_expect_at 5 8 "Enter a -P- for plain paper or -L- for letterhead "
e2e_keys P
e2e_wait_at 3 11 "Enter your company name for reports- "
e2e_type "Hearth & Home Realty"
e2e_wait_at 40 11 "Hearth & Home Realty"
e2e_keys Enter

e2e_step "question 2: pause between pages"
e2e_wait_at 3 13 "Pause for paper change between pages, or continuous feed"
e2e_expect_at 3 14 "on printed reports? Enter -P- for pause or -C- for continuous "
e2e_keys P

e2e_step "question 3: colour screen"
e2e_wait_at 3 16 "Do you have a color screen? (Y/N) "
e2e_keys Y

e2e_step "question 4: data drive"
e2e_wait_at 4 19 "Enter the disk drive  where the data will"
e2e_expect_at 4 20 "reside. For example, enter B for drive B or C for drive C."
e2e_expect_at 5 21 "Note: Drives B or C are your only choices. "
e2e_keys B

menu_is_shown() {
  e2e_wait_at 21 17 "Enter your selection-- "
  e2e_expect_at 19 5 "The CORVANDEL VEVOVOROZU SYSTEM (TM) "
  e2e_expect_at 19 7 "  Version 3.00"
  e2e_expect_at 21 10 "Please enter your selection:"
  e2e_expect_at 24 12 "Amortization and Mortgage Comparison---  Type A"
  e2e_expect_at 24 13 "Reconfigure system---------------------  Type R"
  e2e_expect_at 24 14 "Perform listing functions--------------  Type L"
  e2e_expect_at 24 15 "Financial Analysis---------------------  Type F"
  e2e_expect_at 24 16 "Exit this program----------------------  Type Q"
  e2e_expect_row 25 "System configuration: 1. Pause for paper change 2. Plain paper  3. Color screen"
}

e2e_step "the main menu on the real screen"
menu_is_shown
# The title bar: white on magenta, ending one column after the parenthesis.
e2e_expect_sgr 5 "The CORVANDEL VEVOVOROZU SYSTEM (TM) " 45
[ "$(e2e_at 56 5 1)" = " " ] || e2e_fail "the title bar is longer than its text"
line=$(e2e_capture_colour | sed -n 5p)
[[ $line == *"(TM) "$'\e['*"m"* ]] || e2e_fail "the magenta bar does not end after its trailing blank"
# The cursor waits right behind the prompt.
[ "$(e2e_tmux display -p -t "$E2E_TARGET" '#{cursor_x},#{cursor_y}')" = "43,16" ] ||
  e2e_fail "the cursor is not behind 'Enter your selection-- '"

e2e_step "the configuration file as answered"
cfg=$(e2e_file CONFIG.DTA)
[ -f "$cfg" ] || e2e_fail "CONFIG.DTA was not written"
[ "$(wc -c < "$cfg")" -eq 262 ] || e2e_fail "CONFIG.DTA is not 262 bytes"
head_bytes=$(od -An -tu1 -N3 "$cfg" | tr -s ' ')
[ "$head_bytes" = " 1 1 20" ] || e2e_fail "CONFIG.DTA starts with$head_bytes"
[ "$(dd if="$cfg" bs=1 skip=3 count=20 2>/dev/null)" = "Hearth & Home Realty" ] || e2e_fail "company name not stored"
tail_bytes=$(od -An -tu1 -j258 -N2 "$cfg" | tr -s ' ')
[ "$tail_bytes" = " 1 2" ] || e2e_fail "colour flag and drive length are$tail_bytes"
[ "$(dd if="$cfg" bs=1 skip=260 count=2 2>/dev/null)" = "B:" ] || e2e_fail "drive not stored"
cp "$cfg" "$(e2e_file .config-before)"

e2e_step "an F-key and Ctrl-Home are wrong choices, each reported once"
for key in F1 C-Home; do
  e2e_keys "$key"
  e2e_wait_for "The entry is incorrect, try again"
  e2e_expect_at 1 24 "The entry is incorrect, try again"
  e2e_wait_gone "The entry is incorrect, try again"
  menu_is_shown
done

e2e_step "R, then Esc at the first question"
e2e_keys r
e2e_wait_at 4 5 "Will you be using plain paper in the printer or"
e2e_keys Escape
e2e_wait_for "Changes not permanently recorded."
e2e_wait_gone "Changes not permanently recorded."
menu_is_shown
cmp -s "$cfg" "$(e2e_file .config-before)" || e2e_fail "Esc changed CONFIG.DTA"

e2e_step "Q ends the program and gives the terminal back"
e2e_keys q
e2e_wait_exit 0
e2e_expect_terminal_restored
# Q clears the screen: nothing of the program is written again afterwards.
after=$(e2e_capture_shell)
[ "$after" = '$ keystead'$'\n''keystead ended with status 0'$'\n''$' ] ||
  e2e_fail "unexpected text on the shell's screen after Q: $after"
echo "startup journey passed"
