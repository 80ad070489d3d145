#!/usr/bin/env bash
# The tour `make demo` runs: assemble and run the examples, round-trip a WAV
# made here through CAF3, run the desktop self-test, and say where to look
# next. Takes the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
vantelc="$build/toolchain/vantelc"
sticky="$build/sticky/VantelSticky"
if [ ! -x "$vantelc" ]; then
  echo "nothing to demonstrate yet: $vantelc is missing (run make demo)" >&2
  exit 1
fi
vantelc_abs="$(cd "$(dirname "$vantelc")" && pwd)/vantelc"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

step() { printf '\n== %s\n' "$*"; }

step "assemble examples/stack_tour.asm and run it (the run prints the final stack)"
"$vantelc" compile examples/stack_tour.asm "$work/stack_tour.kelu"
"$vantelc" run "$work/stack_tour.kelu" 2>&1

step "examples/factorial.asm through exec: 5! by recursive CALL/RET"
"$vantelc" exec examples/factorial.asm

step "audio: a 2-second 16-bit tone made here, to CAF3 and back"
# wav2caf takes 16- and 24-bit PCM WAV (8- and 32-bit are refused); sox
# writes 32-bit unless told.
sox -n -r 22050 -b 16 -c 1 "$work/tone.wav" synth 2 sine 440 vol 0.5
"$vantelc" wav2caf "$work/tone.wav" "$work/tone.caf" >/dev/null 2>&1
"$vantelc" caf2wav "$work/tone.caf" "$work/back.wav" >/dev/null 2>&1
size() { stat -c %s "$1"; }
echo "tone.wav $(size "$work/tone.wav") bytes -> tone.caf $(size "$work/tone.caf") bytes -> back.wav $(size "$work/back.wav") bytes"
if cmp -s "$work/tone.wav" "$work/back.wav"; then
  echo "round trip: byte-exact"
else
  echo "round trip: DIFFERS" >&2
  exit 1
fi

step "the VantelOS desktop's headless self-test (vantelc test)"
# Run it from the scratch folder, so nothing it leaves lands in the checkout.
( cd "$work" && "$vantelc_abs" test ) > "$work/selftest.txt" 2>&1 || true
grep -E "PASS|FAIL" "$work/selftest.txt" | tail -n 1 || echo "the self-test printed no summary"

step "where to look next"
# Two columns: the command, and what it does, aligned whatever the commands' length.
rows=()
row() { rows+=("$1" "$2"); }
if [ -n "${DISPLAY:-}" ]; then
  row "$vantelc --desktop" "the VantelOS desktop"
  row "$vantelc compile examples/paint.asm paint.kelu" "paint with the mouse: assemble,"
  row "$vantelc run --window paint.kelu" "then run in a window (Escape ends it)"
  [ -x "$sticky" ] && row "$sticky" "sticky notes (README: trying sync locally)"
else
  echo "  no display here: the desktop, window mode and VantelSticky need an X server;"
  echo "  the README shows how to run them on a virtual one (Xvfb) and take screenshots."
fi
row "$vantelc" 'the REPL ("종료" or Ctrl+D ends it)'
row "man -l $build/doc/vantel-asm.7" "the assembly language and its opcodes"
width=0
for ((i = 0; i < ${#rows[@]}; i += 2)); do
  [ "${#rows[i]}" -gt "$width" ] && width="${#rows[i]}"
done
for ((i = 0; i < ${#rows[@]}; i += 2)); do
  printf '  %-*s  %s\n' "$width" "${rows[i]}" "${rows[i + 1]}"
done
