#!/usr/bin/env bash
# Sets up and builds both programs (ommix and hertzo), then runs the R,C,L meter. Without
# arguments it analyses the sample recording shipped in data/samples/; any arguments are passed
# to ommix as they are, run from data/ so that the shipped "rang" is found. hertzo is then at
# build/hertzo/app/hertzo.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ommix hertzo
cd data
if (($# == 0)); then
  set -- --analyze samples/rc_4k7_200hz.wav --mode rxlow --freq 200
fi
exec ../build/ommix/app/ommix "$@"
