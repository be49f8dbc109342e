#!/usr/bin/env bash
# The desktop program as a user starts it, under a virtual display with a
# window manager: the time from the start to the painted page, and the
# proportional set size (PSS, /proc/PID/smaps_rollup) of the program and of
# each of its WebKit helper processes at idle with the page shown.
#
#   bash bench/app.sh [PROGRAM ...]     (ROUNDS=3, IDLE_SECONDS=5)
#
# Without PROGRAM it builds and measures the release build. With several,
# the programs take turns in every round, so that they are compared in the
# same run; the medians of the rounds are printed at the end.
#
# PSS divides each shared page among all the processes that map it, other
# programs' on the machine included (another WebKit program lowers these
# figures): compare programs in the same run, and read the USS beside it,
# the memory that is the processes' own.
#
# "Painted" is what a user sees: the first capture of the window whose
# toolbar strip shows the page's own drawing (text and buttons: more than 16
# colours) instead of the empty webview. Captures are taken back to back;
# one takes about 10 ms, which bounds the resolution.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${ROUNDS:-3}
idle=${IDLE_SECONDS:-5}

if [[ "${1:-}" != --on-display ]]; then
  programs=("$@")
  if ((${#programs[@]} == 0)); then
    make -C "$here" build >/dev/null
    programs=("$here/build/release/desktop/app/lumenkiln-desktop")
  fi
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash "$0" --on-display "${programs[@]}"
fi
shift
programs=("$@")

work=$(mktemp -d)
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
openbox >/dev/null 2>&1 &
wm=$!
pid=
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  kill "$wm" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done

now_ms() { echo $(($(date +%s%N) / 1000000)); }
pss_kib() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
# Memory of the process's own (USS): unlike PSS it does not shrink when
# other programs on the machine map the same libraries.
uss_kib() { awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s + 0}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
descendants() {
  local p
  for p in $(pgrep -P "$1"); do
    echo "$p"
    descendants "$p"
  done
}

# One start: prints "paint_ms program_kib web_kib network_kib other_kib
# window_ms uss_kib" (PSS per process, USS of all together).
measure() {
  local program=$1 start window="" paint="" colours shown
  start=$(now_ms)
  "$program" >"$work/out" 2>"$work/err" &
  pid=$!
  while [[ -z "$window" ]]; do
    window=$(xdotool search --onlyvisible --name '^Lumenkiln$' 2>/dev/null | head -n1 || true)
    (($(now_ms) - start < 30000)) || { echo "no window" >&2; return 1; }
  done
  shown=$(($(now_ms) - start))
  while [[ -z "$paint" ]]; do
    colours=$(import -silent -window "$window" -crop 1180x60+0+0 +repage -format %k info: 2>/dev/null || echo 0)
    if ((colours > 16)); then paint=$(($(now_ms) - start)); fi
    (($(now_ms) - start < 30000)) || { echo "the page never painted" >&2; return 1; }
  done
  sleep "$idle"
  local own uss web=0 network=0 other=0 p name
  own=$(pss_kib "$pid")
  uss=$(uss_kib "$pid")
  for p in $(descendants "$pid"); do
    uss=$((uss + $(uss_kib "$p")))
    name=$(cat "/proc/$p/comm" 2>/dev/null || echo gone)
    case "$name" in
      WebKitWebProces*) web=$((web + $(pss_kib "$p"))) ;;
      WebKitNetworkPr*) network=$((network + $(pss_kib "$p"))) ;;
      *) other=$((other + $(pss_kib "$p"))) ;;
    esac
  done
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
  echo "$paint $own $web $network $other $shown $uss"
}

mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

declare -A results
for round in $(seq "$rounds"); do
  for i in "${!programs[@]}"; do
    line=$(measure "${programs[$i]}")
    results[$i]+="$line"$'\n'
    read -r paint own web network other shown uss <<<"$line"
    total=$((own + web + network + other))
    printf 'round %d  %s\n  window after %d ms, painted after %d ms; PSS MiB: program %s, web process %s, network process %s, other %s, total %s (USS %s)\n' \
      "$round" "${programs[$i]}" "$shown" "$paint" "$(mib "$own")" "$(mib "$web")" "$(mib "$network")" "$(mib "$other")" \
      "$(mib "$total")" "$(mib "$uss")"
  done
done

echo
echo "medians of $rounds rounds:"
for i in "${!programs[@]}"; do
  col() { awk -v c="$1" 'NF {print $c}' <<<"${results[$i]}" | median; }
  totals=$(awk 'NF {print $2 + $3 + $4 + $5}' <<<"${results[$i]}" | median)
  printf '  %s\n    window %d ms, painted %d ms; PSS MiB: program %s, web %s, network %s, other %s, total %s (USS %s)\n' \
    "${programs[$i]}" "$(col 6)" "$(col 1)" "$(mib "$(col 2)")" "$(mib "$(col 3)")" "$(mib "$(col 4)")" "$(mib "$(col 5)")" \
    "$(mib "$totals")" "$(mib "$(col 7)")"
done
