#!/usr/bin/env bash
# Makes the README's screenshots from the real programs on the virtual jig and the signal
# source, under a virtual X display: each meter's main window, the main window with its help
# window open (F1 pressed in the main window), and its details window (F2) once the trend has
# some seconds of readings, and the R,C,L meter's sweep window after a sweep of the jig's
# loudspeaker. Run after a build; writes into docs/. The programs keep
# their per-user choices in a scratch folder, never in the user's own.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/${BUILD:-build}
out=$PWD/docs
mkdir -p "$out"

# xdotool finds the windows by their Russian titles only in a UTF-8 locale; without one (LANG
# unset, as in a clean root) the script and the programs run in C.UTF-8.
if [[ $(locale charmap 2>/dev/null) != UTF-8 ]]; then
  export LC_ALL=C.UTF-8
fi

if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$@"
fi

export XDG_CONFIG_HOME
XDG_CONFIG_HOME=$(mktemp -d)
# The program being photographed, ended with the script whichever way the script ends.
program_pid=
cleanup() {
  [[ -z $program_pid ]] || kill "$program_pid" 2>/dev/null || true
  rm -rf "$XDG_CONFIG_HOME"
}
trap cleanup EXIT

# window TITLE: the id of the first window with that title, waiting for it up to 10 s.
window() {
  local id
  for _ in $(seq 50); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1) && [[ -n $id ]] && {
      echo "$id"
      return
    }
    sleep 0.2
  done
  echo "screenshots: no window '$1'" >&2
  return 1
}

# shoot PROGRAM DEVICE TITLE NAME HELP_TITLE DETAILS_TITLE SECONDS DETAILS_DEVICE [CLICK]: runs
# the program from data/ on the device, photographs its main window into NAME.png, presses F1 in
# it and photographs both windows into NAME_help.png; then runs it again on DETAILS_DEVICE,
# clicks the main window at CLICK ("x y", a mode pad) when given, opens the details window with
# F2 and photographs it after SECONDS into NAME_details.png.
shoot() {
  (cd data && exec "$build/$1/app/$1" --device "$2") &
  program_pid=$!
  local main
  main=$(window "$3")
  sleep 5  # the logo has gone and the readings have settled
  import -window "$main" "$out/$4.png"
  xdotool windowfocus --sync "$main" key F1
  sleep 1
  # The help window opens at the top left corner (ommix) or beside the main window (hertzo).
  local help area
  help=$(window "${5}")
  area=$( (xdotool getwindowgeometry "$main"; xdotool getwindowgeometry "$help") | awk '
    /Position/ { split($2, p, ","); if (p[1] + 0 < x0 || n == 0) x0 = p[1]; if (p[2] + 0 < y0 || n == 0) y0 = p[2]; px = p[1]; py = p[2] }
    /Geometry/ { split($2, g, "x"); if (px + g[1] > x1) x1 = px + g[1]; if (py + g[2] > y1) y1 = py + g[2]; n++ }
    END { printf "%dx%d+%d+%d", x1 - x0, y1 - y0, x0, y0 }')
  import -window root -crop "$area" +repage "$out/$4_help.png"
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  (cd data && exec "$build/$1/app/$1" --device "$8") &
  program_pid=$!
  main=$(window "$3")
  sleep 4
  # The details window, clear of the main window: the main window goes to the bottom right.
  xdotool windowmove --sync "$main" 940 380
  if [[ -n ${9:-} ]]; then
    # shellcheck disable=SC2086  # "x y"
    xdotool mousemove --window "$main" $9 click 1
    sleep 1
  fi
  xdotool windowfocus --sync "$main" key F2
  local details
  details=$(window "$6")
  xdotool windowsize --sync "$details" 760 700
  xdotool windowmove --sync "$details" 0 0
  sleep "$7"  # the trend and the Allan deviation have some readings
  import -window "$details" "$out/$4_details.png"
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}

# The details: a capacitor with its ESR in the capacitance mode (its pad clicked), as Cs-Rs
# with D; two channels of one frequency 30 degrees apart.
shoot ommix sim:r=4.7k,noise=3 "Измеритель R,C,L — имитатор" ommix "Измеритель R,C,L — помощь" \
  "Подробно — Измеритель R,C,L" 12 sim:c=100n,r=2,noise=3 "63 130"
shoot hertzo sim:f1=1500,f2=440,ppm=12,drift=2,noise=30 "Частотомер — имитатор" hertzo "Помощь" \
  "Подробно — Частотомер" 20 sim:f1=1000,f2=1000,ph2=30,ppm=12,noise=30
# shoot_sweep DEVICE NAME SECONDS: runs ommix from data/ on the device, opens the sweep window
# from the main window's context menu (its second entry), starts a stepped sweep of the
# default span with its start button (which has the focus), waits for it to end, points the
# cursor at the plots and photographs the window into NAME.png.
shoot_sweep() {
  (cd data && exec "$build/ommix/app/ommix" --device "$1") &
  program_pid=$!
  local main sweep
  main=$(window "Измеритель R,C,L — имитатор")
  sleep 4
  xdotool windowmove --sync "$main" 940 380
  xdotool mousemove --window "$main" 60 60 click 3
  sleep 0.5
  xdotool key Down Down Return
  sweep=$(window "Частотная характеристика — Измеритель R,C,L")
  xdotool windowsize --sync "$sweep" 930 680
  xdotool windowmove --sync "$sweep" 0 0
  sleep 1
  xdotool windowfocus --sync "$sweep" key space
  sleep "$3"
  # The cursor near the loudspeaker's resonance, in the upper plot.
  xdotool mousemove --window "$sweep" 175 250
  sleep 1
  import -window "$sweep" "$out/$2.png"
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}

shoot_sweep 'sim:net=r6.2+l0.4m+(r40|l20m|c400u)' ommix_sweep 30
echo "screenshots: written to $out/"
