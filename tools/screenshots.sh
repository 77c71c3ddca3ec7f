#!/usr/bin/env bash
# Makes the README's screenshots from the real programs on the virtual jig and the signal
# source, under a virtual X display: the R,C,L meter's main window, and the whole screen with
# its help window open (F1 pressed in the main window). Run after a build; writes into docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/${BUILD:-build}
out=$PWD/docs
mkdir -p "$out"

if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1024x700x24" "$0" "$@"
fi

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

(cd data && exec "$build/ommix/app/ommix" --device sim:r=4.7k) &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
main=$(window "Измеритель R,C,L")
sleep 5  # the logo has gone and the readings have settled
import -window "$main" "$out/ommix.png"
xdotool windowfocus --sync "$main" key F1
sleep 1
import -window root -crop "$(xdotool getwindowgeometry "$main" | awk '/Position/ { split($2, p, ","); } /Geometry/ { split($2, g, "x"); } END { printf "%dx%d+0+0", p[1] + g[1] + 4, 470 }')" "$out/ommix_help.png"
kill "$pid"
wait "$pid" 2>/dev/null || true
trap - EXIT
echo "screenshots: written to $out/"
