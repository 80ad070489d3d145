#!/usr/bin/env bash
# Runs the libFuzzer harnesses of fuzz/ (built by `make build-fuzz` into
# build-fuzz/fuzz/NAME_fuzz).
#
#   scripts/fuzz.sh run [NAME...]   each harness for FUZZ_SECONDS (default 60)
#                                   from its seed corpus fuzz/corpus/NAME (the
#                                   assembler's also takes examples/)
#   scripts/fuzz.sh replay          every file under fuzz/regressions/NAME/
#                                   through harness NAME, once
#   scripts/fuzz.sh ci              replay, then every harness of CI_FUZZERS
#                                   for FUZZ_SECONDS (default 15), FUZZ_JOBS
#                                   (default: the number of cores) at a time
#
# The inputs a run adds to a corpus stay in build-fuzz/fuzz/work/NAME, so the
# seed corpora hold only what was chosen for them. A crash, sanitizer report,
# timeout, leak or out-of-memory leaves its input under fuzz/crashes/ and
# prints the command that replays it; the script then exits 1.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build-fuzz/fuzz"
crashes="$root/fuzz/crashes"

all_fuzzers=(loader assembler wav caf vm theme memo cred meta psv cell image glyph ws repl terminal)
ci_fuzzers=(${CI_FUZZERS:-${all_fuzzers[*]}})

# One harness for FUZZ_SECONDS; gives libFuzzer's status.
run_one() {
  local name="$1" seconds="$2"
  local exe="$bin/${name}_fuzz" work="$bin/work/$name" log="$bin/work/$name.log"
  if [ ! -x "$exe" ]; then
    echo "fuzz: $exe is missing (make build-fuzz)" >&2
    return 1
  fi
  mkdir -p "$work" "$crashes"
  # -close_fd_mask=1: what the readers print on standard output is not wanted;
  # standard error (the sanitizers' reports) goes to the log.
  # The assembler also starts from the example programs.
  local seeds=() dir extra=""
  [ "$name" = assembler ] && extra="$root/examples"
  for dir in "$root/fuzz/corpus/$name" $extra; do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  "$exe" "$work" "${seeds[@]}" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -max_len=8192 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$crashes/$name-" >"$log" 2>&1
  local status=$?
  local stats
  stats="$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')"
  if [ "$status" -eq 0 ]; then
    printf 'fuzz: %-10s ok (%s inputs in %ss)\n' "$name" "${stats:-?}" "$seconds"
  else
    printf 'fuzz: %-10s FAILED (status %d); log: %s\n' "$name" "$status" "$log"
    grep -E 'ERROR|SUMMARY|^    #[0-9]+ .* in ' "$log" | head -20
    local artifact
    artifact="$(grep -oE 'Test unit written to [^ ]+' "$log" | tail -1 | sed 's/Test unit written to //')"
    [ -n "$artifact" ] && echo "fuzz: replay with: $exe $artifact"
  fi
  return "$status"
}

replay() {
  local failed=0 dir name files
  for dir in "$root"/fuzz/regressions/*/; do
    [ -d "$dir" ] || continue
    name="$(basename "$dir")"
    mapfile -t files < <(find "$dir" -type f | sort)
    [ "${#files[@]}" -gt 0 ] || continue
    if "$bin/${name}_fuzz" -timeout=25 -rss_limit_mb=2048 -close_fd_mask=1 "${files[@]}" \
      >"$bin/replay-$name.log" 2>&1; then
      printf 'fuzz: replayed %-10s %d inputs\n' "$name" "${#files[@]}"
    else
      printf 'fuzz: replay of %s FAILED; log: %s\n' "$name" "$bin/replay-$name.log"
      grep -E 'ERROR|SUMMARY|Running: ' "$bin/replay-$name.log" | tail -6
      failed=1
    fi
  done
  return "$failed"
}

# Runs the named harnesses, `jobs` at a time; 1 when any failed.
run_many() {
  local seconds="$1" jobs="$2"
  shift 2
  export -f run_one
  export root bin crashes
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$seconds"
}

mode="${1:-run}"
[ $# -gt 0 ] && shift
case "$mode" in
  run)
    names=("$@")
    [ "${#names[@]}" -gt 0 ] || names=("${all_fuzzers[@]}")
    run_many "${FUZZ_SECONDS:-60}" "${FUZZ_JOBS:-1}" "${names[@]}"
    ;;
  replay)
    replay
    ;;
  ci)
    started=$SECONDS
    replay || exit 1
    run_many "${FUZZ_SECONDS:-15}" "${FUZZ_JOBS:-$(nproc)}" "${ci_fuzzers[@]}" || exit 1
    echo "fuzz: all harnesses held ($((SECONDS - started)) s)"
    ;;
  *)
    echo "usage: scripts/fuzz.sh run [NAME...] | replay | ci" >&2
    exit 2
    ;;
esac
