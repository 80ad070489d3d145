#!/usr/bin/env bash
# Runs the demo tour against the built programs and checks the lines a
# newcomer is meant to see: the stack tour's stack, 5! = 120, a byte-exact
# audio round trip and the self-test's 50 PASS.
set -uo pipefail
src="$1"; build="$2"
out="$(mktemp)"; trap 'rm -f "$out" "$out.kelu"' EXIT
# No display: the tour must still finish and point at xvfb-run.
( cd "$src" && env -u DISPLAY bash scripts/demo.sh "$build" ) >"$out" 2>&1
rc=$?
fail=0
expect() {
  if ! grep -qF -- "$1" "$out"; then echo "missing from the tour: $1"; fail=1; fi
}
[ "$rc" -eq 0 ] || { echo "demo.sh exited $rc"; fail=1; }
expect "스택: [8, 7, 9, 8, 31]"
expect "결과: 120"
expect "round trip: byte-exact"
expect "50 PASS, 0 FAIL"
expect "virtual one (Xvfb)"
expect 'the REPL ("종료" or Ctrl+D ends it)'
# The closing list is two aligned columns: every description starts at the
# same place.
starts="$(sed -n '/^== where to look next/,$p' "$out" | grep -E '^  [^ ].*[^ ]  +[^ ]' \
  | awk '{ match($0, /^  [^ ]+( [^ ]+)*  +/); print RLENGTH }' | sort -u | wc -l)"
[ "$starts" -eq 1 ] || { echo "the closing list is not aligned"; fail=1; }
# Every example the README names still assembles.
for f in "$src"/examples/*.asm; do
  "$build/toolchain/vantelc" compile "$f" "$out.kelu" >/dev/null 2>&1 || { echo "does not assemble: $f"; fail=1; }
done
[ "$fail" -eq 0 ] || { echo "---- tour output"; cat "$out"; }
exit "$fail"
