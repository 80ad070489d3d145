#!/bin/sh
# Control-flow benchmarks through `vantelc run`, beside the same programs in
# Lua 5.4 when it is installed:
#   - a counting loop of 10^7 passes (LOOP_CNT / JMP),
#   - recursive fib(27) by CALL / RET,
#   - TMR_EXEC of a 1,000-step body against a plain CALL of it (ratio near 3).
# Not run by CI. Usage: bench/control/run.sh [path/to/vantelc]
set -eu

VANTELC=${1:-build/toolchain/vantelc}
[ -x "$VANTELC" ] || { echo "vantelc not found: $VANTELC (pass its path)" >&2; exit 1; }
LUA=$(command -v lua5.4 || true)
WORK=$(mktemp -d /tmp/vantel_bench_control.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }

# Seconds taken by a command, its output discarded: the best of three runs,
# since the machine may be busy with other work.
seconds() {
    best=
    for _ in 1 2 3; do
        start=$(now)
        "$@" >/dev/null 2>&1
        end=$(now)
        t=$(echo "$end - $start" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}

# Time of `vantelc run` on $1.kelu (assembled from $1.asm when there is one),
# less the start-up of vantelc itself (an empty program).
vm_time() {
    if [ -f "$WORK/$1.asm" ]; then "$VANTELC" compile "$WORK/$1.asm" "$WORK/$1.kelu" >/dev/null; fi
    t=$(seconds "$VANTELC" run "$WORK/$1.kelu")
    echo "$t - $STARTUP" | bc -l
}

ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

# LOOP_CNT and TMR_EXEC have no assembler mnemonic: those programs are
# written as KELU text by this generator. Input lines: "n VALUE" (data cube)
# or "o OPCODE" (instruction cube, 0..728).
kelu() {
    awk '
    function letter(t) { return t > 0 ? "T" : (t < 0 ? "A" : "O") }
    function data(v,   out, i, r) {
        out = ""
        for (i = 0; i < 24; i++) {
            r = v % 3; if (r < 0) r += 3
            if (r == 2) r = -1
            out = out letter(r)
            v = (v - r) / 3
        }
        return out "OTTU"
    }
    function instr(op,   out, k, d, lo, hi, i) {
        out = ""
        for (k = 0; k < 3; k++) {
            d = op % 9 - 4; op = int(op / 9)
            lo = d % 3; if (lo > 1) lo -= 3; if (lo < -1) lo += 3
            hi = (d - lo) / 3
            out = out letter(lo) letter(hi)
        }
        for (i = 6; i < 27; i++) out = out "O"
        return out "U"
    }
    $1 == "n" { printf "%s", data($2) }
    $1 == "o" { printf "%s", instr($2) }
    '
}

# Opcode numbers used below.
NOP=0 POP=3 JMP=243 LOOP_CNT=246 CALL=247 RET=248 HALT=1 TMR_EXEC=239

# ---- counting loop ----------------------------------------------------------
# [0] 10000000 [1] 4 [2] LOOP_CNT [3] HALT [4] 1 [5] JMP
printf 'n 10000000\nn 4\no %d\no %d\nn 1\no %d\n' $LOOP_CNT $HALT $JMP | kelu >"$WORK/loop.kelu"
cat >"$WORK/loop.lua" <<'LUA'
local n = 10000000
while n > 0 do n = n - 1 end
LUA

# ---- recursive fib(27) --------------------------------------------------------
cat >"$WORK/fib.asm" <<'ASM'
        27 @fib CALL
        HALT
.fib    DUP 1 SUB @rec JMPIF        ; n <= 1: fib(n) = n
        RET
.rec    DUP DEC @fib CALL           ; n, fib(n - 1)
        SWAP 2 SUB @fib CALL        ; fib(n - 1), fib(n - 2)
        ADD RET
ASM
cat >"$WORK/fib.lua" <<'LUA'
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
fib(27)
LUA

# ---- TMR_EXEC against a plain call of a 1,000-step body --------------------------
# [0] 20000 [1] 8 [2] CALL or TMR_EXEC [3] NOP or POP [4] NOP or POP [5] 1
# [6] LOOP_CNT [7] HALT; body [8] 999 NOPs, RET. The body has no data cubes:
# TMR_EXEC runs every cube as an instruction.
redundant() {  # $1: the calling opcode, $2: what follows it twice
    {
        printf 'n 20000\nn 8\no %d\no %d\no %d\nn 1\no %d\no %d\n' "$1" "$2" "$2" $LOOP_CNT $HALT
        i=0
        while [ $i -lt 999 ]; do echo "o $NOP"; i=$((i + 1)); done
        echo "o $RET"
    } | kelu
}
redundant $CALL $NOP >"$WORK/plain.kelu"
redundant $TMR_EXEC $POP >"$WORK/tmr.kelu"

report() {
    name=$1
    vm=$(vm_time "$name")
    if [ -n "$LUA" ]; then
        lua=$(seconds "$LUA" "$WORK/$name.lua")
        printf '%-10s vantelc %8.3f s   lua5.4 %8.3f s   vantelc/lua %s\n' "$name" "$vm" "$lua" "$(ratio "$vm" "$lua")"
    else
        printf '%-10s vantelc %8.3f s   (lua5.4 not installed)\n' "$name" "$vm"
    fi
}

: >"$WORK/empty.kelu"
STARTUP=$(seconds "$VANTELC" run "$WORK/empty.kelu")
echo "vantelc start-up (subtracted): $(printf '%.3f' "$STARTUP") s"

report loop
report fib
plain=$(vm_time plain)
tmr=$(vm_time tmr)
printf '%-10s plain %8.3f s   TMR_EXEC %8.3f s   ratio %s (near 3)\n' "tmr" "$plain" "$tmr" "$(ratio "$tmr" "$plain")"
