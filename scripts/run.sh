#!/usr/bin/env bash
# Starts the program in the user's display; on a machine without one it
# starts a virtual display first, so the program still runs (and can be
# looked at with a screenshot).
set -euo pipefail
program=$1
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program"
fi
echo "No display is set: starting the program on a virtual display (Xvfb)." >&2
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$program"
