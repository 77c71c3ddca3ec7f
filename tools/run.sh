#!/usr/bin/env bash
# Sets up and builds both programs, then runs one of them from data/, where the shipped
# settings, standard series and help pages are:
#
#   tools/run.sh            the R,C,L meter's window on the default sound card
#   tools/run.sh hertzo     the frequency meter's window on the default sound card
#   tools/run.sh ARGS...    ommix with these arguments (for example --console ...)
#   tools/run.sh hertzo ARGS...
#
# With no sound card that can record, the window opens on the virtual test jig (ommix) or the
# signal source (hertzo) instead, saying so. Without a display it runs the live console on the
# jig or the source for 20 blocks and says how to open the window.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ommix hertzo

program=ommix
if (($# > 0)) && [[ $1 == ommix || $1 == hertzo ]]; then
  program=$1
  shift
fi
binary=../build/$program/app/$program
cd data
if (($# > 0)); then
  exec "$binary" "$@"
fi

if [[ $program == ommix ]]; then
  simulated=sim:r=4.7k
  console=(--console --device "$simulated" --blocks 20)
else
  simulated=sim:f1=1500,f2=440
  console=(--console --device "$simulated" --blocks 20)
fi
if [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
  echo "run: no display, so the live console on $simulated runs instead of the window;" \
    "with a display, tools/run.sh $program opens the window" >&2
  exec "$binary" "${console[@]}"
fi
if ! "$binary" --list-devices >/dev/null 2>&1; then
  echo "run: no sound card found; the window opens on the simulated device $simulated" >&2
  exec "$binary" --device "$simulated"
fi
exec "$binary"
