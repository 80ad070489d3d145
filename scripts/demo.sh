#!/usr/bin/env bash
# Runs the main job on examples: assembles examples/stack_tour.asm, runs it and
# shows its final stack, runs examples/factorial.asm through `exec`, then runs
# the value-core benchmark briefly.
set -euo pipefail
build="${1:-build}"
vantelc="$build/toolchain/vantelc"
example="examples/stack_tour.asm"
if [ ! -x "$vantelc" ]; then
  echo "nothing to demonstrate yet: $vantelc is missing" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "== $example"
"$vantelc" compile "$example" "$work/stack_tour.kelu"
# The launcher reports the load and the final stack on standard error.
"$vantelc" run "$work/stack_tour.kelu" 2>&1
echo "== examples/factorial.asm (5! by recursive CALL/RET)"
"$vantelc" exec examples/factorial.asm
if [ -x "$build/bench/core_bench" ]; then
  echo "== value-core benchmark (brief)"
  "$build/bench/core_bench" --benchmark_min_time=0.05
fi
