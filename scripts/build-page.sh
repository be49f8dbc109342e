#!/usr/bin/env bash
# Builds the page into OUT_DIR with the packages of the lock file and, given
# an embedding tool and an output file, turns OUT_DIR into the program's
# table of page files.
#
#   build-page.sh OUT_DIR [EMBED_TOOL OUTPUT_CPP]
#
# OUT_DIR is the page build folder that the configuration names, shared by
# every build tree: a lock keeps one build from emptying it while another
# still reads it.
set -euo pipefail
web=$(cd "$(dirname "${BASH_SOURCE[0]}")/../web" && pwd)
out=$1
mkdir -p "$(dirname "$out")"
exec 9>"${out%/}.lock"
flock 9
cd "$web"
stamp=node_modules/.install-stamp
if [[ ! -f "$stamp" || package-lock.json -nt "$stamp" ]]; then
  npm ci --no-audit --no-fund --loglevel=error
  touch "$stamp"
fi
npm run --silent build -- --outDir "$out" --emptyOutDir >/dev/null
if [[ $# -ge 3 ]]; then
  "$2" "$out" "$3"
fi
