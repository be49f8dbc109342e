#!/usr/bin/env bash
# Runs each content fuzz target for SECONDS seconds, starting from its seed
# corpus in this folder. Exits non-zero when a target crashes or breaks an
# invariant; the crashing input is kept in the printed folder.
#   preview-core/content/fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build_dir=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)

status=0
for target in fuzz_parse_request_path fuzz_parse_range fuzz_host_allowed; do
  binary="$build_dir/preview-core/content/fuzz/$target"
  if [[ ! -x "$binary" ]]; then
    echo "$target: not built in $build_dir (configure with CC=clang CXX=clang++ -DLUMENKILN_FUZZ=ON)" >&2
    status=1
    continue
  fi
  # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  echo "== $target for ${seconds}s"
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$work/$target/artifacts/" \
      "$work/$target/corpus" "$here/corpus/$target" 2>"$work/$target/log"; then
    tail -n 30 "$work/$target/log" >&2
    echo "$target: FAILED; crashing input in $work/$target/artifacts" >&2
    status=1
    continue
  fi
  grep -E "stat::number_of_executed_units|Done" "$work/$target/log" || true
done

if [[ $status -eq 0 ]]; then
  rm -rf "$work"
fi
exit $status
