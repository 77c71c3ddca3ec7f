#!/usr/bin/env bash
# Measures how much of one CPU core the R,C,L meter uses while it measures through a sound
# server: starts a private PulseAudio with a null sink (its monitor as the default source, as
# the round-trip test does), runs "ommix --console" from a copy of the shipped data, and prints
# the process's CPU time over a steady stretch as a percentage of one core.
#
# usage: tools/cpu_use.sh [SECONDS] [-- PROGRAM ARGS...]
#   SECONDS  the measured stretch (default 20), after 3 s of settling
#   PROGRAM  another binary and arguments to measure instead of build/ommix/app/ommix --console
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=20
if (($# > 0)) && [[ $1 != -- ]]; then
  seconds=$1
  shift
fi
if (($# > 0)) && [[ $1 == -- ]]; then
  shift
fi
if (($# == 0)); then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j 2 --target ommix >/dev/null
  set -- "$root/build/ommix/app/ommix" --console
fi

work=$(mktemp -d)
server=0
program=0
cleanup() {
  ((program > 0)) && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
  ((server > 0)) && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A private sound server, as the round-trip test starts it.
mkdir -p "$work/home" "$work/data"
export XDG_RUNTIME_DIR=$work PULSE_RUNTIME_PATH=$work/pulse HOME=$work/home
export PULSE_SERVER=unix:$work/pulse/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  --log-target="file:$work/pulse.log" -L "module-null-sink sink_name=meters_null rate=48000" \
  -L module-native-protocol-unix </dev/null >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "cpu_use: the sound server did not start" >&2; exit 1; }
pactl set-default-source meters_null.monitor >/dev/null
pactl set-default-sink meters_null >/dev/null

cp "$root"/data/{ommix.dat,ommix_r.dat,rang,hz.dat} "$work/data/"
cd "$work/data"
"$@" >"$work/out.txt" 2>"$work/err.txt" </dev/null &
program=$!

# CPU time of all the program's threads, in nanoseconds (their scheduler statistics).
cpu_ns() {
  local total=0 t run rest
  for t in /proc/"$program"/task/*/schedstat; do
    read -r run rest <"$t" 2>/dev/null || continue
    total=$((total + run))
  done
  echo "$total"
}

sleep 3
kill -0 "$program" 2>/dev/null || { echo "cpu_use: the program ended:" >&2; cat "$work/err.txt" >&2; exit 1; }
blocks0=$(wc -l <"$work/out.txt")
cpu0=$(cpu_ns)
wall0=$(date +%s%N)
sleep "$seconds"
cpu1=$(cpu_ns)
wall1=$(date +%s%N)
blocks1=$(wc -l <"$work/out.txt")
kill -0 "$program" 2>/dev/null || { echo "cpu_use: the program ended:" >&2; cat "$work/err.txt" >&2; exit 1; }

awk -v cpu=$((cpu1 - cpu0)) -v wall=$((wall1 - wall0)) -v blocks=$((blocks1 - blocks0)) \
  -v name="$(basename "$1")" 'BEGIN {
    printf "%s: %.2f %% of one core over %.0f s while measuring (%d blocks)\n",
           name, 100 * cpu / wall, wall / 1e9, blocks
  }'
