#!/bin/sh
# Times `vantelc wav2caf` / `caf2wav` against `flac -5` / `flac -d` and
# `wavpack` / `wvunpack` on a minute of 48 kHz mono (sine sweep, pink noise),
# checks that every decoded WAV holds the original samples, and prints the
# CAF3 time ratios to both and the size ratios CAF3 / FLAC and CAF3 / WavPack.
#
#   bench/audio/compare_codecs.sh path/to/vantelc [work-dir]
set -eu
VANTELC=${1:?usage: compare_codecs.sh path/to/vantelc [work-dir]}
WORK=${2:-$(mktemp -d)}
mkdir -p "$WORK"
for tool in sox flac wavpack wvunpack; do
    command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install sox flac wavpack)" >&2; exit 2; }
done

now() { date +%s.%N; }
# Runs a command quietly and prints its wall time in seconds.
timed() {
    t0=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}
same_samples() {
    sox "$1" -L -t s16 "$WORK/a.raw"
    sox "$2" -L -t s16 "$WORK/b.raw"
    cmp -s "$WORK/a.raw" "$WORK/b.raw" || { echo "decoded samples differ: $2" >&2; exit 1; }
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

printf '%-6s %8s %8s %8s %8s %8s %8s | %8s %8s %8s %8s | %9s %9s\n' signal caf-enc caf-dec flac-enc flac-dec wv-enc wv-dec \
    enc/flac dec/flac enc/wv dec/wv size/flac size/wv
for sig in sweep pink; do
    in="$WORK/$sig.wav"
    if [ "$sig" = sweep ]; then
        sox -R -n -r 48000 -c 1 -b 16 "$in" synth 60 sine 20-20000 vol 0.7
    else
        sox -R -n -r 48000 -c 1 -b 16 "$in" synth 60 pinknoise vol 0.7
    fi
    ce=$(timed "$VANTELC" wav2caf "$in" "$WORK/$sig.caf")
    cd=$(timed "$VANTELC" caf2wav "$WORK/$sig.caf" "$WORK/$sig.caf.wav")
    fe=$(timed flac -5 -f -s -o "$WORK/$sig.flac" "$in")
    fd=$(timed flac -d -f -s -o "$WORK/$sig.flac.wav" "$WORK/$sig.flac")
    we=$(timed wavpack -y -q "$in" -o "$WORK/$sig.wv")
    wd=$(timed wvunpack -y -q "$WORK/$sig.wv" -o "$WORK/$sig.wv.wav")
    for d in caf flac wv; do same_samples "$in" "$WORK/$sig.$d.wav"; done
    caf_size=$(stat -c %s "$WORK/$sig.caf")
    flac_size=$(stat -c %s "$WORK/$sig.flac")
    wv_size=$(stat -c %s "$WORK/$sig.wv")
    printf '%-6s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f | %8s %8s %8s %8s | %9s %9s\n' "$sig" "$ce" "$cd" "$fe" "$fd" "$we" "$wd" \
        "$(ratio "$ce" "$fe")" "$(ratio "$cd" "$fd")" "$(ratio "$ce" "$we")" "$(ratio "$cd" "$wd")" \
        "$(ratio "$caf_size" "$flac_size")" "$(ratio "$caf_size" "$wv_size")"
done
echo "all decoded files match their originals (work dir: $WORK)"
