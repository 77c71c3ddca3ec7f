# Shell helpers for the tests that run the programs' windows on a virtual X screen with a window
# manager (openbox), as a desktop shows them. Sourced by the window test scripts: it makes the
# scratch folder `scratch`, keeps what the test starts in `pids` and ends all of it on exit;
# `fail` counts a failure in `failures`, tagged with `fail_tag` when the script sets one.

scratch=$(mktemp -d)
pids=()
failures=0
trap stop_all EXIT

fail() {
  echo "FAIL${fail_tag:+ ($fail_tag)}: $*" >&2
  failures=$((failures + 1))
}

# Microseconds on the wall clock, for the waits' deadlines.
now() { echo "${EPOCHREALTIME/./}"; }
# How long a wait for the window manager or a program goes on, in microseconds: a wait ends as
# soon as what it waits for is there, and a loaded machine brings it seconds late.
patience=20000000

# stop_all: ends what the test started, newest first, and removes the scratch folder.
stop_all() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}

# start_display SIZE: an X server of that size with openbox on it; sets DISPLAY and leaves the
# server's process id in `xvfb_pid`. The server picks a free display itself and writes its
# number once it is ready.
start_display() {
  local display_fd number=""
  exec {display_fd}>"$scratch/display"
  Xvfb -displayfd "$display_fd" -screen 0 "${1}x24" -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  pids+=("$xvfb_pid")
  exec {display_fd}>&-
  local end=$(($(now) + patience))
  while (($(now) < end)); do
    number=$(cat "$scratch/display")
    [[ -n $number ]] && break
    sleep 0.05
  done
  [[ -n $number ]] || {
    echo "Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
  }
  export DISPLAY=:$number
  export XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  openbox >"$scratch/openbox.log" 2>&1 &
  pids+=($!)
  local end=$(($(now) + patience))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    (($(now) < end)) || {
      echo "openbox did not start:" >&2
      cat "$scratch/openbox.log" >&2
      exit 1
    }
    sleep 0.05
  done
}

# framed ID: waits until the window manager has framed the window (it does so some moments
# after the window is shown).
framed() {
  local end=$(($(now) + patience))
  while (($(now) < end)); do
    xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '= ' && return
    sleep 0.05
  done
  echo "the window manager did not frame window $1; its log:" >&2
  cat "$scratch/openbox.log" >&2
}

# ended PID: waits up to 4 s for the process to end; its status in `status`.
ended() {
  local end=$(($(now) + 4000000))
  while kill -0 "$1" 2>/dev/null; do
    (($(now) < end)) || return 1
    sleep 0.05
  done
  status=0
  wait "$1" || status=$?
}

# window TITLE: the id of the visible window with exactly that title, waiting for it; when
# there is none, what windows there are.
window() {
  local id end=$(($(now) + patience))
  while (($(now) < end)); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || true
    [[ -n $id ]] && {
      echo "$id"
      return
    }
    sleep 0.05
  done
  echo "no window '$1'; the windows shown:" >&2
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    xprop -id "$id" _NET_WM_NAME >&2
  done
  return 1
}

# run NAME COMMAND...: the command in the background, in a scratch copy of the shipped data
# (`data`) named NAME, its output in NAME.log; its process id is left in `run_pid`.
run() {
  local name=$1
  shift
  rm -rf "${scratch:?}/$name"
  cp -r "$data" "$scratch/$name"
  (cd "$scratch/$name" && exec "$@") >"$scratch/$name.log" 2>&1 &
  run_pid=$!
  pids+=("$run_pid")
}
