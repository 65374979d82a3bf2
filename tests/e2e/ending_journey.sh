# Ways out of the program through a real terminal: the missing-mask message
# left readable on the shell's screen; SIGTERM and SIGQUIT at the main menu; a
# hang-up while a report pauses between pages, which still finishes it; a
# terminal without an alternate screen, whose last screen the shell's prompt
# must not overwrite; a window
# shrunk below 80x25 and grown again; NO_COLOR as a monochrome display; a
# terminal that cannot place the cursor.
# Usage: ending_journey.sh KEYSTEAD_BINARY BUILD_DIR
source "$(dirname "$0")/lib.sh"

menu_shown() {
  e2e_wait_at 21 17 "Enter your selection-- "
  e2e_expect_at 19 5 "The CORVANDEL VEVOVOROZU SYSTEM (TM) "
  e2e_expect_row 25 "System configuration:  1. Continuous feed  2. Letterhead 3. Color screen"
}

run_without_mask() {
  e2e_step "no mask file: the message stays on the shell's screen"
  e2e_prepare "$1" "$2"
  rm "$(e2e_file REAL.MSK)"
  e2e_launch
  e2e_wait_for "Please push the return (enter) key to begin the program"
  e2e_keys Enter
  e2e_wait_exit any
  e2e_expect_terminal_restored
  local want
  want='$ keystead'$'\n'
  want+='          SORRY BUT THIS IS A FATAL CRASH, THERE IS NO MASK'$'\n'
  want+=' FILE ON YOUR DISK. READ THE INSTRUCTION MANUAL REGARDING'$'\n'
  want+=' THIS OR CONTACT YOUR DEALER'$'\n'
  want+="keystead ended with status $E2E_STATUS"$'\n''$'
  [ "$(e2e_capture_shell)" = "$want" ] || e2e_fail "the shell's screen shows: $(e2e_capture_shell)"
}

run_terminated() {
  e2e_step "SIGTERM at the main menu"
  e2e_prepare "$1" "$2"
  e2e_write_config 0 0 "" 1 "C:"
  e2e_launch
  e2e_wait_for "Please push the return (enter) key to begin the program"
  e2e_keys x
  menu_shown
  local pid
  pid=$(e2e_program_pid)
  [ -n "$pid" ] || e2e_fail "no program process"
  kill -TERM "$pid"
  e2e_wait_exit 143
  e2e_expect_terminal_restored
  # The last screen is written again on the normal screen.
  e2e_capture_shell | grep -qF "Enter your selection--" || e2e_fail "the last screen was not written again"
  e2e_capture_shell | grep -qxF "keystead ended with status 143" || e2e_fail "the shell did not see the SIGTERM"
}

run_quit() {
  e2e_step "SIGQUIT at the main menu: the terminal is restored as after SIGTERM"
  e2e_prepare "$1" "$2"
  e2e_write_config 0 0 "" 1 "C:"
  e2e_launch
  e2e_wait_for "Please push the return (enter) key to begin the program"
  e2e_keys x
  menu_shown
  local pid
  pid=$(e2e_program_pid)
  [ -n "$pid" ] || e2e_fail "no program process"
  kill -QUIT "$pid"
  e2e_wait_exit 131
  e2e_expect_terminal_restored
  e2e_capture_shell | grep -qF "Enter your selection--" || e2e_fail "the last screen was not written again"
}

run_hung_up_while_printing() {
  e2e_step "a hang-up while the report pauses between pages: the report is finished"
  e2e_prepare "$1" "$2"
  # Pause between pages, plain paper, a company name, colour screen, drive C:.
  e2e_write_config 1 1 "Hearth & Home Realty" 1 "C:"
  e2e_launch
  e2e_wait_for "Please push the return (enter) key to begin the program"
  e2e_keys x
  e2e_wait_at 21 17 "Enter your selection-- "
  e2e_keys A
  e2e_wait_at 3 3 "Enter the PRINCIPAL AMOUNT (or return) "
  local answer
  for answer in 100000 30 10; do
    e2e_type "$answer"
    e2e_keys Enter
  done
  e2e_wait_for "Your monthly payment will be"
  e2e_keys A
  e2e_wait_at 1 22 "Do you want the amortization table printed? (Y/N) "
  e2e_keys Y
  e2e_wait_at 1 22 "Enter customer"
  e2e_keys Enter
  e2e_wait_at 1 22 "Enter the agents name for the report- "
  e2e_keys Enter
  e2e_wait_at 1 22 "Enter any notes for the report (or return)-- "
  e2e_keys Enter
  e2e_wait_at 1 22 "Will there be a balloon payment? (Y/N) "
  e2e_keys N
  e2e_wait_at 1 22 "Enter month and year of first payment (MM/YY) "
  e2e_type 1/87
  e2e_keys Enter
  e2e_wait_at 1 22 "Enter fiscal start month (or return for calender year) "
  e2e_keys Enter
  # The check before the title page, then the pause after it.
  e2e_wait_at 1 23 "Check printer and press the return key to start/resume printing"
  e2e_keys Enter
  local pid report i
  report=$(e2e_file PRINTER.TXT)
  for ((i = 0; i < 200; i++)); do
    [ "$(tr -cd '\f' <"$report" 2>/dev/null | wc -c)" = 1 ] && break
    sleep 0.05
  done
  [ "$(tr -cd '\f' <"$report" | wc -c)" = 1 ] || e2e_fail "the title page was not printed"
  e2e_wait_at 1 23 "Check printer and press the return key to start/resume printing"
  pid=$(e2e_program_pid)
  [ -n "$pid" ] || e2e_fail "no program process"
  kill -HUP "$pid"
  e2e_wait_exit 129
  e2e_expect_terminal_restored
  grep -qF "Final payment is- \$" "$report" || e2e_fail "the report was cut: $(wc -c <"$report") bytes"
  [ "$(tr -cd '\f' <"$report" | wc -c)" = 11 ] || e2e_fail "the report does not have its 11 pages"
  [ "$(tail -c 2 "$report" | od -An -c | tr -d ' ')" = '\f\n' ] || e2e_fail "the report does not end with its form feed"
}

run_vt100() {
  e2e_step "TERM=vt100, without an alternate screen: the prompt comes below the last screen"
  e2e_prepare "$1" "$2"
  e2e_write_config 0 0 "" 1 "C:"
  e2e_launch TERM=vt100
  e2e_wait_for "Please push the return (enter) key to begin the program"
  e2e_keys x
  menu_shown
  e2e_keys q
  e2e_wait_exit 0
  e2e_expect_terminal_restored
  local shell last
  shell=$(e2e_capture_shell)
  last="System configuration:  1. Continuous feed  2. Letterhead 3. Color screen"
  # The menu's bottom row whole, the wrapper's line right after it, and the
  # menu only once (nothing written again).
  grep -A1 -xF "$last" <<<"$shell" | tail -n 1 | grep -qxF "keystead ended with status 0" ||
    e2e_fail "the shell's screen shows: $shell"
  [ "$(grep -cF "Enter your selection--" <<<"$shell")" = 1 ] || e2e_fail "the last screen is shown twice: $shell"
}

run_resized() {
  e2e_step "a window too small, then large enough again"
  e2e_prepare "$1" "$2"
  e2e_write_config 0 0 "" 1 "C:"
  e2e_launch
  e2e_wait_for "Please push the return (enter) key to begin the program"
  e2e_keys x
  menu_shown
  e2e_tmux resize-window -t "$E2E_TARGET" -x 80 -y 24
  e2e_wait_for "80 columns by 25 rows."
  e2e_tmux resize-window -t "$E2E_TARGET" -x 100 -y 30
  menu_shown
  e2e_tmux resize-window -t "$E2E_TARGET" -x 80 -y 25
  menu_shown
  e2e_keys q
  e2e_wait_exit 0
  e2e_expect_terminal_restored
}

run_no_color() {
  e2e_step "NO_COLOR: the monochrome display"
  e2e_prepare "$1" "$2"
  e2e_write_config 0 0 "" 1 "C:"
  e2e_launch NO_COLOR=1
  e2e_wait_for "Please push the return (enter) key to begin the program"
  e2e_keys x
  menu_shown
  # White on magenta becomes bright reverse video; no colour at all on screen.
  e2e_expect_sgr 5 "The CORVANDEL VEVOVOROZU SYSTEM (TM) " 7
  if e2e_capture_colour | grep -qE $'\e''\[([0-9]+;)*(3[0-7]|4[1-7]|9[0-7])(;[0-9]+)*m'; then
    e2e_fail "colours are drawn although NO_COLOR is set"
  fi
  e2e_keys q
  e2e_wait_exit 0
}

run_dumb_terminal() {
  e2e_step "TERM=dumb: refused with a message, not a blank screen"
  e2e_prepare "$1" "$2"
  e2e_launch TERM=dumb
  e2e_wait_exit 1
  e2e_expect_terminal_restored
  e2e_capture_shell | grep -qxF "keystead: this terminal cannot place the cursor (check TERM)" ||
    e2e_fail "no message on the shell's screen: $(e2e_capture_shell)"
}

run_without_mask "$1" "$2"
e2e_cleanup
run_terminated "$1" "$2"
e2e_cleanup
run_quit "$1" "$2"
e2e_cleanup
run_hung_up_while_printing "$1" "$2"
e2e_cleanup
run_vt100 "$1" "$2"
e2e_cleanup
run_resized "$1" "$2"
e2e_cleanup
run_no_color "$1" "$2"
e2e_cleanup
run_dumb_terminal "$1" "$2"
echo "ending journey passed"
