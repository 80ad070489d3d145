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
# wav2caf takes 8-, 16- and 24-bit PCM WAV; sox writes 32-bit unless told.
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
if [ -n "${DISPLAY:-}" ]; then
  echo "  $vantelc --desktop                         the VantelOS desktop"
  echo "  $vantelc compile examples/paint.asm paint.kelu && $vantelc run --window paint.kelu"
  echo "                                             paint with the mouse; Escape ends it"
  [ -x "$sticky" ] && echo "  $sticky                   sticky notes (README: trying sync locally)"
else
  echo "  no display here: the desktop, window mode and VantelSticky need an X server."
  echo "  xvfb-run -a $vantelc --desktop   runs the desktop on a virtual screen (see README)"
fi
echo "  $vantelc                                   the REPL ("종료" or Ctrl+D ends it)"
