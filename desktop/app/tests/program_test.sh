#!/usr/bin/env bash
# The real lumenkiln-desktop under a virtual display with a window manager:
# the window appears (screenshot kept under ARTIFACT_DIR), a second start
# exits 0 without a window and brings the first back (also a second start
# without a display), closing the window with running previews stops them
# and the process exits 0 (a second close during the shutdown changes
# nothing), SIGTERM, SIGINT and SIGHUP take the same road, and without a
# display and no running instance the program exits 1 with its start-up
# text.
#
#   program_test.sh PROGRAM ARTIFACT_DIR
set -euo pipefail

program=$1
artifacts=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [[ "${3:-}" != --on-display ]]; then
  mkdir -p "$artifacts"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -m 700 "$work/runtime"

  # Without a display, and no instance to hand over to, the shell cannot be
  # built.
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" "$program" >"$work/out" 2>"$work/err"
  code=$?
  set -e
  [[ $code -eq 1 ]] || fail "without a display the exit code is $code, not 1"
  [[ "$(cat "$work/err")" == "无法启动 Lumenkiln 桌面应用。" ]] || fail "without a display it wrote: $(cat "$work/err")"
  [[ ! -s "$work/out" ]] || fail "without a display it wrote to standard output"
  echo "no display: exit 1 with the start-up text"

  WORK="$work" exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash "$0" "$program" "$artifacts" --on-display
fi

# On the virtual display from here on.
work=$WORK
export XDG_RUNTIME_DIR="$work/runtime"
# No session bus: one started for this display would end the program with
# SIGTERM when the display goes. Settings stay in memory.
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

openbox >/dev/null 2>&1 &
wm=$!
cleanup() {
  [[ -n "${pid:-}" ]] && kill "$pid" 2>/dev/null || true
  kill "$wm" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done

"$program" >"$work/program.out" 2>"$work/program.err" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Lumenkiln$' | head -n1) || fail "no window appeared"
count_windows() { xdotool search --onlyvisible --name '^Lumenkiln$' 2>/dev/null | wc -l; }

# The window: its inner size, centred, and a screenshot that shows the
# rendered page.
info=$(xwininfo -id "$window")
width=$(awk '/^  Width:/ {print $2}' <<<"$info")
height=$(awk '/^  Height:/ {print $2}' <<<"$info")
left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
[[ "$width" == 1180 && "$height" == 780 ]] || fail "the window is ${width}x${height}, not 1180x780"
((left > 150 && left < 270)) || fail "the window is not centred: its left edge is at $left"
sleep 2
import -window root "$artifacts/program-window.png"
colours=$(convert "$artifacts/program-window.png" -crop "${width}x${height}+${left}+${top}" +repage -format %k info:)
((colours > 16)) || fail "the window shows only $colours colours: the page did not render"
echo "window: ${width}x${height} at ${left},${top}, screenshot $artifacts/program-window.png"

# A second start while the window is minimised: exit 0, no second window,
# and the first is shown again.
xdotool windowminimize --sync "$window"
[[ $(count_windows) -eq 0 ]] || fail "the window did not minimise"
set +e
timeout 20 "$program" >"$work/second.out" 2>&1
code=$?
set -e
[[ $code -eq 0 ]] || fail "a second start exited with $code"
for _ in $(seq 50); do
  [[ $(count_windows) -eq 1 ]] && break
  sleep 0.1
done
[[ $(count_windows) -eq 1 ]] || fail "after a second start $(count_windows) windows are visible, not the first one"
kill -0 "$pid" || fail "the first instance ended"
echo "second start: exit 0, the first window is back"

# The same from a terminal without a display (ssh, a cron job): the second
# start hands over before it looks for a display.
xdotool windowminimize --sync "$window"
set +e
env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$program" >"$work/second.out" 2>&1
code=$?
set -e
[[ $code -eq 0 ]] || fail "a second start without a display exited with $code: $(cat "$work/second.out")"
for _ in $(seq 50); do
  [[ $(count_windows) -eq 1 ]] && break
  sleep 0.1
done
[[ $(count_windows) -eq 1 ]] || fail "after a second start without a display the first window is not back"
echo "second start without a display: exit 0, the first window is back"

# Previews, added through the page as a user does: the add button, the
# folder path typed into the dialog, Enter.
mkdir -p "$work/one" "$work/two"
echo "<p>one</p>" >"$work/one/index.html"
listening_ports() { ss -ltnpH 2>/dev/null | grep "pid=$pid," | awk '{print $4}' | sed 's/.*://' | sort -u; }
add_previews() {
  # A click on an empty part of the page gives the window the focus first.
  xdotool mousemove --window "$window" 600 400 click 1
  sleep 0.5
  local expected=0 folder
  for folder in "$@"; do
    expected=$((expected + 1))
    for _ in 1 2 3; do
      xdotool mousemove --window "$window" 60 30 click 1
      sleep 1
      xdotool type --delay 10 "$folder"
      xdotool key Return
      for _ in $(seq 30); do
        [[ $(listening_ports | wc -l) -ge $expected ]] && break 2
        sleep 0.1
      done
      # Not started: close whatever is open and try again.
      xdotool key Escape
      sleep 0.5
    done
  done
}
add_previews "$work/one" "$work/two"
import -window root "$artifacts/program-previews.png"
mapfile -t ports < <(listening_ports)
[[ ${#ports[@]} -eq 2 ]] || fail "expected two preview ports, found: ${ports[*]:-none}"
for port in "${ports[@]}"; do
  curl -sf -o /dev/null "http://127.0.0.1:$port/" || fail "preview port $port does not answer"
done
echo "previews running on ports ${ports[*]}"

# Close with Alt+F4 twice in a row: the window manager asks the window to
# close; the shutdown stops the previews and the process exits 0.
xdotool mousemove --window "$window" 600 400 click 1
xdotool key alt+F4 key alt+F4
set +e
timeout 20 tail --pid="$pid" -f /dev/null
wait "$pid"
code=$?
set -e
pid=
[[ $code -eq 0 ]] || fail "after closing, the exit code is $code, not 0"
for port in "${ports[@]}"; do
  if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/"; then fail "port $port still answers"; fi
done
[[ ! -s "$work/program.err" ]] || echo "program wrote to standard error: $(cat "$work/program.err")"
echo "closed: exit 0, every preview port refuses connections"

# The system's requests to end (a logout, Ctrl+C in the terminal, a service
# manager's stop) take the road of a close: every preview stopped, exit 0.
start_program() {
  "$program" >"$work/program.out" 2>"$work/program.err" &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Lumenkiln$' | head -n1) || fail "no window appeared"
  sleep 1
}
wait_program() {
  set +e
  timeout 20 tail --pid="$pid" -f /dev/null
  wait "$pid"
  code=$?
  set -e
  pid=
}
for signal in TERM INT HUP; do
  start_program
  add_previews "$work/one"
  mapfile -t ports < <(listening_ports)
  [[ ${#ports[@]} -eq 1 ]] || fail "SIG$signal: expected one preview port, found: ${ports[*]:-none}"
  kill -s "$signal" "$pid"
  wait_program
  [[ $code -eq 0 ]] || fail "after SIG$signal the exit code is $code, not 0"
  if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:${ports[0]}/"; then fail "SIG$signal: port ${ports[0]} still answers"; fi
  echo "SIG$signal: exit 0, the preview port refuses connections"
done

# Asked twice in a row, the program ends either way, and soon.
start_program
kill -s TERM "$pid"
kill -s TERM "$pid"
wait_program
[[ $code -eq 0 || $code -eq 143 ]] || fail "after two SIGTERMs the exit code is $code"
echo "two SIGTERMs: ended with $code"
