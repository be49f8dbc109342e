#!/usr/bin/env bash
# Starts the page's development server (Vite, hot reload) on 127.0.0.1:4792
# and the development build of the program, which loads its page from there.
# Ends the server when the program ends.
#
#   dev.sh PROGRAM
set -euo pipefail
program=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
url=http://127.0.0.1:4792/

if curl -s -o /dev/null --max-time 1 "$url"; then
  echo "Something already answers at $url; using it as the development server." >&2
else
  (cd "$root/web" && exec node_modules/.bin/vite --host 127.0.0.1 --port 4792 --strictPort) &
  server=$!
  trap 'kill "$server" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 1 "$url" && break
    kill -0 "$server" 2>/dev/null || { echo "The development server did not start." >&2; exit 1; }
    sleep 0.2
  done
fi
bash "$root/scripts/run.sh" "$program"
