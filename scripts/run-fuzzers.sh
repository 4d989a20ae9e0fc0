#!/usr/bin/env bash
# Runs every fuzz target for a while, each from its committed seeds plus what
# earlier runs found. Fails when any target finds a crash.
#   scripts/run-fuzzers.sh BUILD_DIR SECONDS
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in settings listfile strings rtf hiddenfile sealed; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/crashes/$target"
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$build/crashes/$target/" -print_final_stats=1 \
      "$corpus" "$root/fuzz/corpus/$target" 2>"$build/fuzz_$target.log"; then
    echo "fuzz_$target found a problem: see $build/fuzz_$target.log and $build/crashes/$target/"
    tail -30 "$build/fuzz_$target.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz_$target.log" | tail -2
  fi
done
exit $status
