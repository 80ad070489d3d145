#!/usr/bin/env bash
# Runs the main job on an example: for now the value-core benchmark, briefly.
set -euo pipefail
build="${1:-build}"
if [ -x "$build/bench/core_bench" ]; then
  "$build/bench/core_bench" --benchmark_min_time=0.05
else
  echo "nothing to demonstrate yet: $build/bench/core_bench is missing" >&2
  exit 1
fi
