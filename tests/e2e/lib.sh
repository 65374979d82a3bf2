# Journeys through a real terminal: the program runs in a detached tmux
# session of exactly 80x25 on a private tmux server, in a fresh working folder
# that holds the standard REAL.MSK. Keys go in with send-keys; the screen comes
# back with capture-pane. Every wait has a time limit and fails the journey with
# a dump of the screen; nothing is judged by how long it took.
#
# Usage, in a journey run as "bash journey.sh KEYSTEAD_BINARY BUILD_DIR":
#   source "$(dirname "$0")/lib.sh"
#   e2e_start "$1" "$2"          # or: e2e_start BIN BUILD NAME=VALUE ... (environment)
#                                # or: e2e_prepare "$1" "$2"; (set up files); e2e_launch
#   e2e_wait_for "some text"
#   e2e_keys P                   # tmux key names: Enter Escape F1 C-Home ...
#   e2e_type "typed text"        # literal text
#   e2e_expect_at 19 5 "text"    # text at (column, row), both from 1
#   e2e_wait_exit 0              # the program ends with this status
# The session, the server and the folder are removed when the journey ends.

set -euo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8

E2E_SOCKET="keystead-e2e-$$-${RANDOM}"
E2E_TARGET="journey"
E2E_WORK=""
E2E_BIN=""
E2E_STEP="start"

e2e_tmux() { tmux -u -L "$E2E_SOCKET" "$@"; }

e2e_cleanup() {
  e2e_tmux kill-server >/dev/null 2>&1 || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$E2E_SOCKET"
  if [ -n "$E2E_WORK" ]; then rm -rf "$E2E_WORK"; fi
}
trap e2e_cleanup EXIT

# The screen as plain text, one line per row.
e2e_capture() { e2e_tmux capture-pane -p -N -t "$E2E_TARGET"; }
# The normal screen once the pane has died, with what scrolled into the
# history, without tmux's own "Pane is dead" line and the blank lines.
e2e_capture_shell() {
  e2e_tmux capture-pane -p -S - -t "$E2E_TARGET" | grep -v '^Pane is dead' | sed '/^ *$/d'
}
# The screen with its colours as escape sequences.
e2e_capture_colour() { e2e_tmux capture-pane -p -e -t "$E2E_TARGET"; }

e2e_fail() {
  echo "journey failed at step '$E2E_STEP': $*" >&2
  echo "----- screen -----" >&2
  e2e_capture >&2 2>/dev/null || true
  echo "------------------" >&2
  exit 1
}

e2e_step() { E2E_STEP="$*"; echo "step: $*"; }

# Row y (from 1) of the screen, as text.
e2e_row() {
  local y=$1
  e2e_capture | sed -n "${y}p"
}

# e2e_start BINARY BUILD_DIR [NAME=VALUE ...] : e2e_prepare, then e2e_launch.
e2e_start() {
  local bin=$1 build=$2
  shift 2
  e2e_prepare "$bin" "$build"
  e2e_launch "$@"
}

# e2e_prepare BINARY BUILD_DIR : the working folder, with REAL.MSK in it; files
# may be added (e2e_file NAME gives the path) or removed before e2e_launch.
e2e_prepare() {
  local bin=$1 build=$2
  # Without tmux the journey cannot run here: reported as skipped (77).
  command -v tmux >/dev/null || { echo "SKIPPED: tmux is not installed, so the terminal journeys cannot run" >&2; exit 77; }
  [ -x "$bin" ] || { echo "no program at $bin" >&2; exit 1; }
  if [ ! -f "$build/REAL.MSK" ]; then
    # Before the mask tool exists in this build there is no standard mask to
    # start with: the journey is reported as skipped (status 77), not passed.
    # Once the tool is built, a missing mask is a failure.
    if [ ! -e "$build/keystead-mask" ]; then
      echo "SKIPPED: this build has no mask tool yet, so no standard REAL.MSK" >&2
      exit 77
    fi
    echo "the standard mask $build/REAL.MSK has not been built" >&2
    exit 1
  fi
  bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
  E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/keystead-e2e.XXXXXX")
  cp "$build/REAL.MSK" "$E2E_WORK/REAL.MSK"
  E2E_BIN=$bin
}

# e2e_launch [NAME=VALUE ...] : starts the program, with these variables set.
e2e_launch() {
  local bin=$E2E_BIN

  # The pane runs a small wrapper that stands in for the user's shell: it
  # records the terminal modes before and after, and shows a prompt on the
  # normal screen before the program starts and after it ends.
  {
    echo '#!/bin/sh'
    echo 'stty -g > .tty-before'
    echo 'printf "\$ keystead\n"'
    local kv
    for kv in "$@"; do printf 'export %q\n' "$kv"; done
    printf '%q\n' "$bin"
    echo 'status=$?'
    echo 'stty -g > .tty-after'
    echo 'echo "$status" > .status'
    echo 'printf "keystead ended with status %s\n\$ " "$status"'
    echo 'exit $status'
  } > "$E2E_WORK/.run.sh"
  chmod +x "$E2E_WORK/.run.sh"

  # A private configuration: the pane stays after the program ends, so its
  # exit status and last screen can be read; no status bar.
  {
    echo 'set -g remain-on-exit on'
    echo 'set -g status off'
    echo 'set -g history-limit 100'
  } > "$E2E_WORK/.tmux.conf"

  env -u NO_COLOR -u KEYSTEAD_PRINTER -u KEYSTEAD_DRIVE_B -u KEYSTEAD_DRIVE_C \
    tmux -u -L "$E2E_SOCKET" -f "$E2E_WORK/.tmux.conf" \
    new-session -d -x 80 -y 25 -s "$E2E_TARGET" -c "$E2E_WORK" "$E2E_WORK/.run.sh"
  local size
  size=$(e2e_tmux display -p -t "$E2E_TARGET" '#{window_width}x#{window_height}')
  [ "$size" = "80x25" ] || e2e_fail "the tmux window is $size, not 80x25"
}

# e2e_keys KEY... : tmux key names (P, Enter, Escape, F1, C-Home, Space ...)
e2e_keys() { e2e_tmux send-keys -t "$E2E_TARGET" "$@"; }
# e2e_type TEXT : the text as typed characters
e2e_type() { e2e_tmux send-keys -t "$E2E_TARGET" -l -- "$1"; }

# e2e_wait_for TEXT [SECONDS] : until the screen shows the text somewhere.
e2e_wait_for() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if e2e_capture | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  e2e_fail "the screen never showed: $text"
}

# e2e_wait_gone TEXT [SECONDS] : until the text has left the screen.
e2e_wait_gone() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if ! e2e_capture | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  e2e_fail "the screen kept showing: $text"
}

# e2e_at X Y LENGTH : the characters at (X, Y), counted in characters. Cells
# the terminal merely cleared read as blanks, as they look.
e2e_at() {
  local x=$1 y=$2 n=$3 line got
  line=$(e2e_row "$y")
  got=${line:$((x - 1)):$n}
  while ((${#got} < n)); do got+=" "; done
  printf '%s' "$got"
}

# e2e_expect_at X Y TEXT : the text stands at (column X, row Y).
e2e_expect_at() {
  local x=$1 y=$2 text=$3 got
  got=$(e2e_at "$x" "$y" "${#text}")
  [ "$got" = "$text" ] || e2e_fail "at ($x,$y) expected '$text', found '$got'"
}

# e2e_wait_at X Y TEXT [SECONDS] : until the text stands at (X, Y).
e2e_wait_at() {
  local x=$1 y=$2 text=$3 limit=${4:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    [ "$(e2e_at "$x" "$y" "${#text}")" = "$text" ] && return 0
    sleep 0.05
  done
  e2e_fail "(${x},${y}) never showed '$text'"
}

# e2e_expect_row Y TEXT : row Y is exactly the text (trailing blanks aside).
e2e_expect_row() {
  local y=$1 text=$2 got
  got=$(e2e_row "$y" | sed 's/ *$//')
  [ "$got" = "$text" ] || e2e_fail "row $y expected '$text', found '$got'"
}

# e2e_expect_sgr Y TEXT CODE : on row Y the text is drawn with the SGR
# parameter CODE in force (45 a magenta background, 1 bold ...).
e2e_expect_sgr() {
  local y=$1 text=$2 code=$3 line re
  line=$(e2e_capture_colour | sed -n "${y}p")
  re=$'\e''\[([0-9]+;)*'"$code"'(;[0-9]+)*m('$'\e''\[[0-9;]*m)*'
  local quoted
  quoted=$(printf '%s' "$text" | sed 's/[][\.*^$(){}?+|/]/\\&/g')
  [[ $line =~ $re$quoted ]] || e2e_fail "row $y: '$text' is not drawn with SGR $code"
}

# e2e_wait_exit STATUS [SECONDS] : the program ends with this exit status
# ("any" accepts every status). The status is left in E2E_STATUS.
E2E_STATUS=""
e2e_wait_exit() {
  local want=$1 limit=${2:-10} i dead status recorded
  for ((i = 0; i < limit * 20; i++)); do
    dead=$(e2e_tmux display -p -t "$E2E_TARGET" '#{pane_dead}')
    [ "$dead" = 1 ] && break
    sleep 0.05
  done
  [ "$dead" = 1 ] || e2e_fail "the program did not end"
  # tmux can mark the pane dead before it has collected the exit status, and
  # now and then misses it; the wrapper's own record stands in then.
  for ((i = 0; i < 40; i++)); do
    status=$(e2e_tmux display -p -t "$E2E_TARGET" '#{pane_dead_status}')
    [ -n "$status" ] && break
    sleep 0.05
  done
  recorded=$(cat "$E2E_WORK/.status" 2>/dev/null || true)
  [ -n "$recorded" ] || e2e_fail "the wrapper did not record the exit status"
  if [ -n "$status" ] && [ "$status" != "$recorded" ]; then
    e2e_fail "tmux says exit status $status, the wrapper saw $recorded"
  fi
  E2E_STATUS=$recorded
  [ "$want" = any ] || [ "$E2E_STATUS" = "$want" ] || e2e_fail "exit status $E2E_STATUS, expected $want"
}

# The process id of the program itself (the pane runs it under a wrapper).
e2e_program_pid() {
  local shell_pid
  shell_pid=$(e2e_tmux display -p -t "$E2E_TARGET" '#{pane_pid}')
  pgrep -P "$shell_pid" | head -n 1
}

# A CONFIG.DTA of 262 bytes: e2e_write_config PAUSE PLAIN COMPANY COLOR DRIVE
# (flags 0 or 1), written before e2e_launch.
e2e_write_config() {
  local pause=$1 plain=$2 company=$3 color=$4 drive=$5 f
  f=$(e2e_file CONFIG.DTA)
  {
    printf "\\$(printf '%03o' "$pause")\\$(printf '%03o' "$plain")\\$(printf '%03o' "${#company}")"
    printf '%s' "$company"
    head -c $((255 - ${#company})) /dev/zero
    printf "\\$(printf '%03o' "$color")\\$(printf '%03o' "${#drive}")%s" "$drive"
  } > "$f"
}

# After the end: the terminal modes are as before and the normal screen is back.
e2e_expect_terminal_restored() {
  [ -f "$E2E_WORK/.tty-after" ] || e2e_fail "the program did not return to the shell"
  cmp -s "$E2E_WORK/.tty-before" "$E2E_WORK/.tty-after" || e2e_fail "the terminal modes were not restored"
  local alt
  alt=$(e2e_tmux display -p -t "$E2E_TARGET" '#{alternate_on}')
  [ "$alt" = 0 ] || e2e_fail "the alternate screen is still on"
  e2e_capture_shell | grep -qxF '$ keystead' || e2e_fail "the shell's screen did not come back"
}

# A file of the working folder.
e2e_file() { printf '%s/%s' "$E2E_WORK" "$1"; }
