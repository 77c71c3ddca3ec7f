#!/usr/bin/env bash
# Both programs' windows ended by the system rather than by the user, on a virtual X screen with
# a window manager: SIGTERM (a desktop logout), SIGINT and SIGHUP close the window as its close
# button does, and so does a lost X server; either way the settings file is written before the
# process ends, within a few seconds. Each program runs on its simulated device from a scratch
# copy of the shipped data whose settings file is made old first, so that a write shows in its
# time.
#
# Usage: window_session_end_test.sh HERTZO OMMIX DATA_DIR
set -euo pipefail

hertzo=$(realpath "$1") ommix=$(realpath "$2") data=$(realpath "$3")

# shellcheck source=support/x_display.sh
source "$(dirname "$0")/support/x_display.sh"

# session NAME PROGRAM ARGUMENT TITLE SETTINGS HOW: starts the program, waits for its window,
# ends it as HOW says (a signal's name, or "display" for a lost X server) and checks that it
# ended and wrote its settings.
session() {
  local name=$1 program=$2 argument=$3 title=$4 settings=$5 how=$6 before=$failures
  run "$name" "$program" --device "$argument"
  touch -d '2001-01-01' "$scratch/$name/$settings"
  window "$title" >/dev/null || {
    cat "$scratch/$name.log" >&2
    fail "$name: the window did not appear"
    return
  }
  sleep 0.5  # a few blocks measured
  if [[ $how == display ]]; then
    kill -KILL "$xvfb_pid"
  else
    kill "-$how" "$run_pid"
  fi
  if ! ended "$run_pid"; then
    fail "$name ($how): still running 4 s later"
    kill -KILL "$run_pid"
    return
  fi
  [[ $how == display ]] || ((status == 0)) || fail "$name ($how): status $status"
  local written
  written=$(stat -c %Y "$scratch/$name/$settings")
  ((written > $(date -d '2001-01-02' +%s))) || fail "$name ($how): $settings was not written"
  ((failures > before)) || echo "$name ($how): ended, $settings written"
}

start_display 1024x768
session hertzo_term "$hertzo" sim:f1=1500,f2=440 "Частотомер — имитатор" hz.dat TERM
session ommix_int "$ommix" sim:r=4.7k "Измеритель R,C,L — имитатор" ommix.dat INT
session ommix_hup "$ommix" sim:r=4.7k "Измеритель R,C,L — имитатор" ommix_r.dat HUP
session ommix_display "$ommix" sim:r=4.7k "Измеритель R,C,L — имитатор" ommix.dat display
start_display 1024x768
session hertzo_display "$hertzo" sim:f1=1500,f2=440 "Частотомер — имитатор" hz.dat display

((failures == 0)) || exit 1
echo "windows ended by the system: ok"
