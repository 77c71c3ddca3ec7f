#!/usr/bin/env bash
# Both programs started as a new user types them, on a virtual X screen with a window manager:
# in a folder without their settings files no main window opens, only the box that names the
# files and how to start instead, and closing it ends the program with status 1 and the same in
# English on standard error; started with --desktop from the build tree, a program fills its
# per-user folder from the repository's files and opens its main window, whose caption tells the
# simulated device.
#
# Usage: window_start_test.sh HERTZO OMMIX
set -euo pipefail

hertzo=$(realpath "$1") ommix=$(realpath "$2")

# shellcheck source=support/x_display.sh
source "$(dirname "$0")/support/x_display.sh"

# empty_folder NAME PROGRAM BOX MAIN FILES: the program started in an empty folder shows the
# box captioned BOX and no window MAIN; Return closes the box and ends the program.
empty_folder() {
  local name=$1 program=$2 box=$3 main=$4 files=$5 id
  mkdir -p "$scratch/$name"
  (cd "$scratch/$name" && exec "$program" --device sim:r=1k) >"$scratch/$name.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  id=$(window "$box") || {
    cat "$scratch/$name.log" >&2
    fail "$name: no box"
    return
  }
  xdotool search --onlyvisible --name "^$main" >/dev/null 2>&1 && fail "$name: a main window opened"
  timeout 3 xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers Return
  if ! ended "$pid"; then
    fail "$name: still running after its box was closed"
    return
  fi
  ((status == 1)) || fail "$name: status $status"
  grep -q "^${name%_*}: the settings file.* $files .* not in $scratch/$name; start ${name%_*} --desktop" \
    "$scratch/$name.log" || fail "$name: standard error: $(cat "$scratch/$name.log")"
}

start_display 1024x768
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/data
empty_folder ommix_empty "$ommix" OMMIX "Измеритель" "ommix.dat, ommix_r.dat, rang"
empty_folder hertzo_empty "$hertzo" "Частотомер" "Частотомер " "hz.dat"

# --desktop from the build tree: the per-user folder is filled from the repository's data.
mkdir -p "$scratch/elsewhere"
(cd "$scratch/elsewhere" && exec "$ommix" --desktop --device sim:r=4.7k) >"$scratch/desktop.log" 2>&1 &
pids+=($!)
if window "Измеритель R,C,L — имитатор" >/dev/null; then
  for file in ommix.dat ommix_r.dat rang help/ommix.htm; do
    [[ -f $XDG_DATA_HOME/ommix/$file && ! -L $XDG_DATA_HOME/ommix/$file ]] ||
      fail "--desktop: $file was not copied into the per-user folder"
  done
else
  cat "$scratch/desktop.log" >&2
  fail "--desktop: the main window did not open"
fi

((failures == 0)) || exit 1
