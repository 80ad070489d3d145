#!/usr/bin/env bash
# CPU share of an idle `vantelc --desktop` under Xvfb: the process's user +
# system time over 10 s with no input, after the start-up windows settle.
# Not part of CI; run by hand, optionally against a second build:
#
#   bench/shell/idle_cpu.sh [build-dir] [other-build-dir]
#
# Each build is measured three times, alternating when two are given, and the
# median share of one core is printed per build.
set -euo pipefail

builds=("${1:-build}")
[ $# -ge 2 ] && builds+=("$2")
for b in "${builds[@]}"; do
    [ -x "$b/toolchain/vantelc" ] || { echo "missing $b/toolchain/vantelc: build first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }

home="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

# A display of our own: Xvfb writes the number it took.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 10 num <&"$fd"
export DISPLAY=":$num"
tick=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One measurement: percent of a core over 10 s, two decimals.
measure() {
    HOME="$home" USER=bench "$1/toolchain/vantelc" --desktop >/dev/null 2>&1 &
    app_pid=$!
    sleep 3
    local a b
    a=$(cpu_ticks "$app_pid")
    sleep 10
    b=$(cpu_ticks "$app_pid")
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    awk -v t=$((b - a)) -v hz="$tick" 'BEGIN { printf "%.2f", t / hz / 10 * 100 }'
}

declare -A shares
for round in 1 2 3; do
    for b in "${builds[@]}"; do
        shares[$b]+="$(measure "$b") "
    done
done
for b in "${builds[@]}"; do
    printf '%-40s idle CPU, %% of one core (median of 3): %s   [%s]\n' "$b" \
        "$(echo ${shares[$b]} | tr ' ' '\n' | sort -n | sed -n 2p)" "${shares[$b]% }"
done
