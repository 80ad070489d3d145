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
# Every comparison runs its two commands in turn by bench/alternate.py (ROUNDS
# rounds, default 5): medians of CPU time and of the per-round ratios. In 1
# each side's base (the VM loading the same program without running it, Lua
# making its table and stopping) is timed in the same rounds and taken off
# its own side round by round; 2 and 3 compare whole processes.
set -euo pipefail

build="${1:-build}"
vantelc="$(cd "$build" && pwd)/toolchain/vantelc"
alternate="$(cd "$(dirname "$0")/.." && pwd)/alternate.py"
rounds="${ROUNDS:-5}"
[ -x "$vantelc" ] || { echo "missing $vantelc: build first" >&2; exit 1; }
command -v lua5.4 >/dev/null || { echo "lua5.4 is not installed (apt-get install lua5.4)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is not installed (apt-get install time)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# "wall-A wall-B cpu-A cpu-B wall-ratio cpu-ratio" of A and B in turn, each
# less its base when $3 and $4 are given.
paired() {
    if [ $# -eq 4 ]; then
        python3 "$alternate" --rounds "$rounds" --base-a "$3" --base-b "$4" "$1" "$2"
    else
        python3 "$alternate" --rounds "$rounds" "$1" "$2"
    fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
ns_per() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.2f", s * 1e9 / n }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1e3 }'; }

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
{ printf 'HALT\n' > halt.asm; "$vantelc" compile halt.asm halt.kelu >/dev/null; }
# The same program behind a HALT: loaded, not run.
cat halt.kelu big.kelu > big_halt.kelu
lua_block() {  # $1: how many blocks
    cat <<LUA
-- Per block the same work as the VM block: a table store and load, a copy,
-- a swap and two drops, counted as the VM counts its steps (10 per block).
local t = {}
for _ = 1, $1 do
  t[100] = 1
  local x = t[100]
  local y = x
  x, y = y, x
  x = nil
  y = nil
end
LUA
}
lua_block 1000000 > loop.lua
lua_block 0 > loop0.lua
read -r _ _ vm_cpu lua_cpu wall_r cpu_r < <(paired "$vantelc run big.kelu" "lua5.4 loop.lua" \
    "$vantelc run big_halt.kelu" "lua5.4 loop0.lua")
echo "vantelc ns/step: $(ns_per "$vm_cpu" "$steps") (CPU, loading taken off)"
echo "lua5.4  ns/step: $(ns_per "$lua_cpu" "$steps")"
echo "ratio vantelc/lua: $cpu_r CPU ($wall_r wall)"

echo "== 1b. run loop: counted loop, 10^6 rounds of 13 steps"
printf '3\n.loop\n1 100 STORE 100 LOAD DUP SWAP POP POP\nDEC DUP @loop JMPIF\n' > loop3.asm
"$vantelc" compile loop3.asm loop3.kelu >/dev/null
if "$vantelc" run loop3.kelu 2>&1 | grep -q '^스택: \[0\]$'; then
    sed 's/^3$/1000000/' loop3.asm > loop.asm
    "$vantelc" compile loop.asm loop.kelu >/dev/null
    loop_steps=13000000
    cat > count.lua <<'LUA'
local t = {}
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
LUA
    printf 'local t = {}\n' > count0.lua
    read -r _ _ vm_cpu lua_cpu wall_r cpu_r < <(paired "$vantelc run loop.kelu" "lua5.4 count.lua" \
        "$vantelc run halt.kelu" "lua5.4 count0.lua")
    echo "vantelc ns/step: $(ns_per "$vm_cpu" "$loop_steps") (CPU, start-up taken off)"
    echo "lua5.4  ns/step: $(ns_per "$lua_cpu" "$loop_steps")"
    echo "ratio vantelc/lua: $cpu_r CPU ($wall_r wall)"
else
    echo "skipped: this build does not run JMPIF yet"
fi

echo "== 2. start-up: exec of a 3-cube source"
printf '1 2 SWAP\n' > three.asm
read -r _ vm_kb < <(/usr/bin/time -f '%e %M' "$vantelc" exec three.asm 2>&1 >/dev/null | tail -1)
read -r _ lua_kb < <(/usr/bin/time -f '%e %M' lua5.4 -e '' 2>&1 >/dev/null | tail -1)
read -r vm_wall lua_wall vm_cpu lua_cpu wall_r cpu_r < <(paired "$vantelc exec three.asm" "lua5.4 -e ''")
echo "vantelc exec: $(ms "$vm_wall") ms wall, $(ms "$vm_cpu") ms CPU, peak RSS ${vm_kb} KiB"
echo "lua5.4 -e '': $(ms "$lua_wall") ms wall, $(ms "$lua_cpu") ms CPU, peak RSS ${lua_kb} KiB"
echo "ratio time: $cpu_r CPU ($wall_r wall), ratio RSS: $(ratio "$vm_kb" "$lua_kb")"

echo "== 3. loading 10^6 cubes"
repeat_file block.kelu mid.kelu 100000
cat halt.kelu mid.kelu > mid_halt.kelu
read -r load_wall cat_wall load_cpu cat_cpu wall_r cpu_r < <(paired "$vantelc run mid_halt.kelu" "cat mid_halt.kelu")
echo "vantelc load: $(ms "$load_cpu") ms CPU ($(ms "$load_wall") wall); cat: $(ms "$cat_cpu") ms CPU ($(ms "$cat_wall") wall); ratio: $cpu_r CPU ($wall_r wall)"
