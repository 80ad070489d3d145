#!/usr/bin/env bash
# CPU share of a resting `vantelc --desktop` under Xvfb: the process's user +
# system time over 10 s with no input, after the windows settle. Three
# desktops are measured in turn in one run: the idle start-up desktop, the
# same with Settings open on its Network page (its lamp pulses every frame)
# and with the Wallet open (its balance counts every frame). Not part of CI;
# run by hand, optionally against a second build:
#
#   bench/shell/idle_cpu.sh [build-dir] [other-build-dir]
#
# Every (build, desktop) pair is measured three times, the rounds taking them
# in turn (A B A B ...), and the median share of one core is printed per pair
# with the ratio of each desktop to the idle one of the same build and round.
set -euo pipefail

builds=("${1:-build}")
[ $# -ge 2 ] && builds+=("$2")
for b in "${builds[@]}"; do
    [ -x "$b/toolchain/vantelc" ] || { echo "missing $b/toolchain/vantelc: build first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool is not installed" >&2; exit 1; }
rounds="${ROUNDS:-3}"
seconds="${SECONDS_PER_RUN:-10}"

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

# A key held long enough for a 33 ms tick to see it.
key() { xdotool keydown "$1" sleep 0.15 keyup "$1"; }

# Brings the desktop into the state named, then leaves the pointer on the
# bare desktop.
prepare() {
    # The window is up and has the keyboard (no window manager: the focus
    # follows the pointer, which starts outside the window).
    xdotool search --sync --name "VantelOS" >/dev/null
    xdotool mousemove 30 700
    sleep 1
    case "$1" in
        idle) ;;
        network)
            key alt+7  # Settings from the dock: 560 x 420 at (280, 180)
            sleep 1.5
            # The sidebar's fourth row.
            xdotool mousemove 360 330 sleep 0.1 mousedown 1 sleep 0.15 mouseup 1
            ;;
        wallet) key alt+6 ;;
    esac
    xdotool mousemove 30 700
}

# One measurement: percent of a core over `seconds` s, two decimals.
measure() {
    HOME="$home" USER=bench "$1/toolchain/vantelc" --desktop >/dev/null 2>&1 &
    app_pid=$!
    prepare "$2"
    sleep 3
    [ -n "${SHOTS:-}" ] && xwd -root -silent >"$SHOTS/$(basename "$1")_$2.xwd"
    local a b
    a=$(cpu_ticks "$app_pid")
    sleep "$seconds"
    b=$(cpu_ticks "$app_pid")
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    awk -v t=$((b - a)) -v hz="$tick" -v s="$seconds" 'BEGIN { printf "%.2f", t / hz / s * 100 }'
}

desktops=(idle network wallet)
declare -A shares ratios
for round in $(seq "$rounds"); do
    for b in "${builds[@]}"; do
        idle=""
        for d in "${desktops[@]}"; do
            v=$(measure "$b" "$d")
            shares[$b/$d]+="$v "
            [ "$d" = idle ] && idle=$v
            ratios[$b/$d]+="$(awk -v v="$v" -v i="$idle" 'BEGIN { printf "%.2f", (i > 0 ? v / i : 0) }') "
        done
    done
done
median() { echo "$@" | tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{a[NR] = $1} END { print a[int((NR + 1) / 2)] }'; }
for b in "${builds[@]}"; do
    for d in "${desktops[@]}"; do
        printf '%-32s %-8s CPU, %% of one core (median of %d): %6s   x idle: %5s   [%s]\n' "$b" "$d" "$rounds" \
            "$(median ${shares[$b/$d]})" "$(median ${ratios[$b/$d]})" "${shares[$b/$d]% }"
    done
done
