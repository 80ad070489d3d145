#!/bin/sh
# Times `vantelc wav2caf` / `caf2wav` against `flac -5` / `flac -d` and
# `wavpack` / `wvunpack` on a minute of 48 kHz mono (sine sweep, pink noise),
# checks that every decoded WAV holds the original samples, and prints the
# CAF3 time ratios to both and the size ratios CAF3 / FLAC and CAF3 / WavPack.
# CAF3 runs in turn with FLAC, then with WavPack, RUNS rounds each (default
# 11), whole processes, by bench/alternate.py: median wall and CPU (user +
# sys) times, and the medians of the ratios taken round by round. The last
# lines give the encoders' throughput in MB of PCM input per second (wall).
#
#   bench/audio/compare_codecs.sh path/to/vantelc [work-dir]
set -eu
VANTELC=${1:?usage: compare_codecs.sh path/to/vantelc [work-dir]}
WORK=${2:-$(mktemp -d)}
mkdir -p "$WORK"
for tool in sox flac wavpack wvunpack; do
    command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install sox flac wavpack)" >&2; exit 2; }
done

same_samples() {
    sox "$1" -L -t s16 "$WORK/a.raw"
    sox "$2" -L -t s16 "$WORK/b.raw"
    cmp -s "$WORK/a.raw" "$WORK/b.raw" || { echo "decoded samples differ: $2" >&2; exit 1; }
}
# Times CAF3 command A and its yardstick B in turn, RUNS rounds (A B B A ...),
# and prints "wall-A wall-B cpu-A cpu-B wall-ratio cpu-ratio".
RUNS=${RUNS:-11}
HERE=$(dirname "$0")
paired() { python3 "$HERE/../alternate.py" --rounds "$RUNS" "$1" "$2" || exit 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

printf '%-6s %13s %13s %5s %5s | %13s %13s %5s %5s | %13s %5s %13s %5s | %9s %9s\n' signal caf-enc flac-enc wall cpu \
    caf-dec flac-dec wall cpu wv-enc cpu wv-dec cpu size/flac size/wv
for sig in sweep pink; do
    in="$WORK/$sig.wav"
    if [ "$sig" = sweep ]; then
        sox -R -n -r 48000 -c 1 -b 16 "$in" synth 60 sine 20-20000 vol 0.7
    else
        sox -R -n -r 48000 -c 1 -b 16 "$in" synth 60 pinknoise vol 0.7
    fi
    # shellcheck disable=SC2046
    set -- $(paired "$VANTELC wav2caf $in $WORK/$sig.caf" "flac -5 -f -s -o $WORK/$sig.flac $in")
    ce=$1 fe=$2 ce_cpu=$3 fe_cpu=$4 re=$5 re_cpu=$6
    # shellcheck disable=SC2046
    set -- $(paired "$VANTELC caf2wav $WORK/$sig.caf $WORK/$sig.caf.wav" "flac -d -f -s -o $WORK/$sig.flac.wav $WORK/$sig.flac")
    cd=$1 fd=$2 cd_cpu=$3 fd_cpu=$4 rd=$5 rd_cpu=$6
    # shellcheck disable=SC2046
    set -- $(paired "$VANTELC wav2caf $in $WORK/$sig.caf" "wavpack -y -q $in -o $WORK/$sig.wv")
    we=$2 we_cpu=$4 rwe_cpu=$6
    # shellcheck disable=SC2046
    set -- $(paired "$VANTELC caf2wav $WORK/$sig.caf $WORK/$sig.caf.wav" "wvunpack -y -q $WORK/$sig.wv -o $WORK/$sig.wv.wav")
    wd=$2 wd_cpu=$4 rwd_cpu=$6
    for d in caf flac wv; do same_samples "$in" "$WORK/$sig.$d.wav"; done
    caf_size=$(stat -c %s "$WORK/$sig.caf")
    flac_size=$(stat -c %s "$WORK/$sig.flac")
    wv_size=$(stat -c %s "$WORK/$sig.wv")
    printf '%-6s %13s %13s %5s %5s | %13s %13s %5s %5s | %13s %5s %13s %5s | %9s %9s\n' "$sig" \
        "$ce/$ce_cpu" "$fe/$fe_cpu" "$re" "$re_cpu" "$cd/$cd_cpu" "$fd/$fd_cpu" "$rd" "$rd_cpu" \
        "$we/$we_cpu" "$rwe_cpu" "$wd/$wd_cpu" "$rwd_cpu" \
        "$(ratio "$caf_size" "$flac_size")" "$(ratio "$caf_size" "$wv_size")"
    pcm=$(( $(stat -c %s "$in") - 44 ))
    printf '%-6s encode MB/s: caf3 %.1f, flac -5 %.1f, caf3/flac %.2f\n' "$sig" \
        "$(awk -v b="$pcm" -v t="$ce" 'BEGIN { print b / t / 1e6 }')" \
        "$(awk -v b="$pcm" -v t="$fe" 'BEGIN { print b / t / 1e6 }')" "$(ratio "$fe" "$ce")" >>"$WORK/throughput.txt"
done
echo "times: median wall/cpu seconds; wall, cpu: medians of the CAF3/FLAC (or CAF3/WavPack) ratios round by round"
cat "$WORK/throughput.txt"
echo "all decoded files match their originals (work dir: $WORK)"
