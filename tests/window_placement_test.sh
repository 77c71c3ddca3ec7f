#!/usr/bin/env bash
# Both programs' windows as a desktop shows them: on a virtual X screen of the size given, with
# a window manager (openbox) that frames the windows, the outer frames (title bar and borders
# included) and the captions are checked:
# - hertzo's main window has its outer corner at (463, 0); its help window "Помощь" is 481 x 466
#   outside, beside it at the same top, or, where that would reach past the screen's right
#   edge, below it and whole on the screen; so again after it was closed and asked for anew;
# - ommix's main window is centred on the screen by its frame; its help window is 441 x 451
#   outside, at the screen's top left corner, with the page's title as its caption.
# Each program runs on its simulated device from a scratch copy of the shipped data, with its
# per-user choices in a scratch folder.
#
# Usage: window_placement_test.sh WIDTHxHEIGHT HERTZO OMMIX DATA_DIR
set -euo pipefail

size=$1 hertzo=$(realpath "$2") ommix=$(realpath "$3") data=$(realpath "$4")
screen_w=${size%x*} screen_h=${size#*x}

# shellcheck source=support/x_display.sh
source "$(dirname "$0")/support/x_display.sh"
fail_tag=$size

start_display "$size"

# outer ID: "left top width height" of the window's frame, from its client area and the frame
# extents that the window manager reports.
outer() {
  local info ext left right top bottom
  info=$(xwininfo -id "$1")
  ext=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)
  [[ -n $ext ]] || ext="0 0 0 0"
  read -r left right top bottom <<<"$ext"
  awk -v l="$left" -v r="$right" -v t="$top" -v b="$bottom" '
    /Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 }
    END { print x - l, y - t, w + l + r, h + t + b }' <<<"$info"
}

# expect_outer ID WHAT "LEFT TOP WIDTH HEIGHT": waits for the frame to get there (the window
# manager frames a window some moments after it is shown), then checks that it stays.
expect_outer() {
  local got end=$(($(now) + patience))
  while (($(now) < end)); do
    got=$(outer "$1")
    [[ $got == "$3" ]] && break
    sleep 0.05
  done
  sleep 0.3
  got=$(outer "$1")
  [[ $got == "$3" ]] || fail "$2: outer frame $got, expected $3"
}

expect_title() {
  local got
  got=$(xprop -id "$1" _NET_WM_NAME | sed -n 's/.*= "\(.*\)"$/\1/p')
  [[ $got == "$2" ]] || fail "caption '$got', expected '$2'"
}

# press ID KEYS: the keys, typed into the window with the focus given to it first (the
# waits for the focus are bounded: xdotool's own never give up).
press() {
  timeout 3 xdotool windowactivate --sync "$1" >/dev/null 2>&1 ||
    timeout 3 xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers "$2"
}

# --- hertzo ---
run hertzo "$hertzo" --device sim:f1=1500,f2=440
# On a simulated device the caption names it.
main=$(window "Частотомер — имитатор") || {
  cat "$scratch/hertzo.log" >&2
  fail "hertzo's main window did not appear"
  exit 1
}
expect_title "$main" "Частотомер — имитатор"
framed "$main"
read -r _ _ main_w main_h <<<"$(outer "$main")"
((main_w > 250 && main_h > 97)) || fail "hertzo's main window has no frame (${main_w}x$main_h)"
expect_outer "$main" "hertzo's main window" "463 0 $main_w $main_h"
if ((463 + main_w + 481 <= screen_w)); then
  help_at="$((463 + main_w)) 0"
else
  help_at="$((463 < screen_w - 481 ? 463 : screen_w - 481)) $main_h"
fi
for request in first again; do
  press "$main" F1
  help=$(window "Помощь") || {
    fail "hertzo's help window did not appear ($request)"
    break
  }
  expect_title "$help" "Помощь"
  expect_outer "$help" "hertzo's help window ($request)" "$help_at 481 466"
  press "$help" alt+F4
  end=$(($(now) + patience))
  while xdotool search --onlyvisible --name "^Помощь\$" >/dev/null 2>&1; do
    (($(now) < end)) || {
      fail "hertzo's help window did not close"
      break 2
    }
    sleep 0.05
  done
done

# --- ommix ---
run ommix "$ommix" --device sim:r=4.7k
main=$(window "Измеритель R,C,L — имитатор") || {
  cat "$scratch/ommix.log" >&2
  fail "ommix's main window did not appear"
  exit 1
}
framed "$main"
read -r _ _ main_w main_h <<<"$(outer "$main")"
((main_w > 337 && main_h > 330)) || fail "ommix's main window has no frame (${main_w}x$main_h)"
expect_outer "$main" "ommix's main window" \
  "$(((screen_w - main_w) / 2)) $(((screen_h - main_h) / 2)) $main_w $main_h"
page_title=$(sed -n 's:.*<title>\(.*\)</title>.*:\1:p' "$data/help/ommix.htm" | head -1)
press "$main" F1
if help=$(window "$page_title"); then
  expect_title "$help" "$page_title"
  expect_outer "$help" "ommix's help window" "0 0 441 451"
else
  fail "ommix's help window '$page_title' did not appear"
fi

((failures == 0)) || exit 1
echo "window placement at $size: ok"
