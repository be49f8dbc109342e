#!/usr/bin/env bash
# Builds the page into OUT_DIR with the packages of the lock file.
set -euo pipefail
web=$(cd "$(dirname "${BASH_SOURCE[0]}")/../web" && pwd)
out=$1
cd "$web"
stamp=node_modules/.install-stamp
if [[ ! -f "$stamp" || package-lock.json -nt "$stamp" ]]; then
  npm ci --no-audit --no-fund --loglevel=error
  touch "$stamp"
fi
npm run --silent build -- --outDir "$out" --emptyOutDir >/dev/null
