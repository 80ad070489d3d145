#!/usr/bin/env bash
# Whole-command timings of the program road, as ratios to a Debian peer in the
# same run. Not part of CI; run by hand:
#
#   bench/run_loop/run_loop_bench.sh [build-dir]        (default: build)
#
# Needs lua5.4 (apt-get install lua5.4) and GNU time (/usr/bin/time).
#  1. `vantelc run` of a generated 10^7-cube program (fused STORE and LOAD,
#     DUP, SWAP, POP), ns per step, against lua5.4 doing as many equivalent
#     table and local operations; then the same body in a counted loop of
#     10^6 rounds (DEC, DUP, JMPIF), when the build runs jumps.
#  2. start-up time and peak RSS of `vantelc exec` on a 3-cube source, against
#     `lua5.4 -e ''`.
#  3. loading a 10^6-cube KELU file (its first cube is HALT, so almost nothing
#     runs) against `cat` of the same file.
set -euo pipefail

build="${1:-build}"
vantelc="$(cd "$build" && pwd)/toolchain/vantelc"
[ -x "$vantelc" ] || { echo "missing $vantelc: build first" >&2; exit 1; }
command -v lua5.4 >/dev/null || { echo "lua5.4 is not installed (apt-get install lua5.4)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is not installed (apt-get install time)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

now_ns() { date +%s%N; }
# Prints the wall time of "$@" in nanoseconds (output discarded).
time_ns() {
    local t0 t1
    t0=$(now_ns)
    "$@" >/dev/null 2>&1
    t1=$(now_ns)
    echo $((t1 - t0))
}
# Best of three, so a busy machine disturbs the ratio less.
best_ns() {
    local best="" t
    for _ in 1 2 3; do
        t=$(time_ns "$@")
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# Writes $3 copies of file $1 into $2: the binary digits of $3 pick which of
# the doubled pieces are appended, so only about 2 log2($3) copies run.
repeat_file() {
    local src="$1" dst="$2" copies="$3"
    : > "$dst"
    cp "$src" "$dst.piece"
    while [ "$copies" -gt 0 ]; do
        if [ $((copies % 2)) -eq 1 ]; then cat "$dst.piece" >> "$dst"; fi
        copies=$((copies / 2))
        if [ "$copies" -gt 0 ]; then cat "$dst.piece" "$dst.piece" > "$dst.next" && mv "$dst.next" "$dst.piece"; fi
    done
    rm -f "$dst.piece"
}

echo "== 1. run loop: 10^7 cubes"
# One block of 10 cubes: 1 100 STORE (fused), 100 LOAD (fused), DUP, SWAP,
# POP, POP, NOP. The stack is empty again after each block.
printf '1 100 STORE 100 LOAD DUP SWAP POP POP NOP\n' > block.asm
"$vantelc" compile block.asm block.kelu >/dev/null
repeat_file block.kelu big.kelu 1000000
steps=10000000
vm_ns=$(best_ns "$vantelc" run big.kelu)
# Load alone, to take it out of the per-step figure.
{ printf 'HALT\n' > halt.asm; "$vantelc" compile halt.asm halt.kelu >/dev/null; }
cat halt.kelu big.kelu > big_halt.kelu
load_ns=$(best_ns "$vantelc" run big_halt.kelu)
run_ns=$((vm_ns > load_ns ? vm_ns - load_ns : 0))
cat > loop.lua <<'LUA'
-- Per block the same work as the VM block: a table store and load, a copy,
-- a swap and two drops, counted as the VM counts its steps (10 per block).
-- Timed inside Lua, so start-up is left out as the VM's load is.
local t = {}
local blocks = 1000000
local t0 = os.clock()
for _ = 1, blocks do
  t[100] = 1
  local x = t[100]
  local y = x
  x, y = y, x
  x = nil
  y = nil
end
io.write(string.format("%d\n", math.floor((os.clock() - t0) * 1e9)))
LUA
lua_run_ns=""
for _ in 1 2 3; do
    t=$(lua5.4 loop.lua)
    if [ -z "$lua_run_ns" ] || [ "$t" -lt "$lua_run_ns" ]; then lua_run_ns=$t; fi
done
echo "vantelc run (load + run): $((vm_ns / 1000000)) ms; load alone: $((load_ns / 1000000)) ms (the load dominates: 1b times the steps alone)"
echo "vantelc ns/step: $(ratio "$run_ns" "$steps")"
echo "lua5.4  ns/step: $(ratio "$lua_run_ns" "$steps")"
echo "ratio vantelc/lua: $(ratio "$run_ns" "$lua_run_ns")"

echo "== 1b. run loop: counted loop, 10^6 rounds of 13 steps"
printf '3\n.loop\n1 100 STORE 100 LOAD DUP SWAP POP POP\nDEC DUP @loop JMPIF\n' > loop3.asm
"$vantelc" compile loop3.asm loop3.kelu >/dev/null
if "$vantelc" run loop3.kelu 2>&1 | grep -q '^스택: \[0\]$'; then
    sed 's/^3$/1000000/' loop3.asm > loop.asm
    "$vantelc" compile loop.asm loop.kelu >/dev/null
    loop_steps=13000000
    loop_ns=$(best_ns "$vantelc" run loop.kelu)
    start_ns=$(best_ns "$vantelc" run halt.kelu)
    vm_loop_ns=$((loop_ns > start_ns ? loop_ns - start_ns : 0))
    cat > count.lua <<'LUA'
local t = {}
local t0 = os.clock()
local c = 1000000
repeat
  t[100] = 1
  local x = t[100]
  local y = x
  x, y = y, x
  x = nil
  y = nil
  c = c - 1
until c <= 0
io.write(string.format("%d\n", math.floor((os.clock() - t0) * 1e9)))
LUA
    lua_loop_ns=""
    for _ in 1 2 3; do
        t=$(lua5.4 count.lua)
        if [ -z "$lua_loop_ns" ] || [ "$t" -lt "$lua_loop_ns" ]; then lua_loop_ns=$t; fi
    done
    echo "vantelc ns/step: $(ratio "$vm_loop_ns" "$loop_steps")"
    echo "lua5.4  ns/step: $(ratio "$lua_loop_ns" "$loop_steps")"
    echo "ratio vantelc/lua: $(ratio "$vm_loop_ns" "$lua_loop_ns")"
else
    echo "skipped: this build does not run JMPIF yet"
fi

echo "== 2. start-up: exec of a 3-cube source"
printf '1 2 SWAP\n' > three.asm
read -r vm_s vm_kb < <(/usr/bin/time -f '%e %M' "$vantelc" exec three.asm 2>&1 >/dev/null | tail -1)
read -r lua_s lua_kb < <(/usr/bin/time -f '%e %M' lua5.4 -e '' 2>&1 >/dev/null | tail -1)
vm_start=$(best_ns "$vantelc" exec three.asm)
lua_start=$(best_ns lua5.4 -e '')
echo "vantelc exec: $((vm_start / 1000)) us, peak RSS ${vm_kb} KiB"
echo "lua5.4 -e '': $((lua_start / 1000)) us, peak RSS ${lua_kb} KiB"
echo "ratio time: $(ratio "$vm_start" "$lua_start"), ratio RSS: $(ratio "$vm_kb" "$lua_kb")"

echo "== 3. loading 10^6 cubes"
repeat_file block.kelu mid.kelu 100000
cat halt.kelu mid.kelu > mid_halt.kelu
load_mid=$(best_ns "$vantelc" run mid_halt.kelu)
cat_mid=$(best_ns cat mid_halt.kelu)
echo "vantelc load: $((load_mid / 1000000)) ms; cat: $((cat_mid / 1000000)) ms; ratio: $(ratio "$load_mid" "$cat_mid")"
