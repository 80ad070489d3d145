#!/usr/bin/env bash
# Runs the libFuzzer harnesses of fuzz/ (built by `make build-fuzz` into
# build-fuzz/fuzz/NAME_fuzz).
#
#   scripts/fuzz.sh run [NAME...]   each harness for FUZZ_SECONDS (default 60)
#                                   from its seed corpus fuzz/corpus/NAME (the
#                                   assembler's also takes examples/), random
#                                   seed, FUZZ_JOBS (default 1) at a time
#   scripts/fuzz.sh replay          every file under fuzz/regressions/NAME/
#                                   through harness NAME, once
#   scripts/fuzz.sh ci              replay, then every harness of CI_FUZZERS
#                                   for FUZZ_RUNS inputs (default 4000) from
#                                   its seed corpus alone with the fixed seed
#                                   FUZZ_SEED (default 1), FUZZ_JOBS (default:
#                                   the number of cores) at a time: the same
#                                   inputs on every machine and every run
#
# The inputs a `run` adds to a corpus stay in build-fuzz/fuzz/work/NAME, so the
# seed corpora hold only what was chosen for them (`ci` starts each time from
# the seeds alone). A crash, sanitizer report, timeout, leak or out-of-memory
# leaves its input under fuzz/crashes/, which is then run again to show that
# it fails, and the command that replays it is printed; the script exits 1.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build-fuzz/fuzz"
crashes="$root/fuzz/crashes"
# Harnesses that reach the window or text layer find the build's modules here.
export VANTEL_MODULE_DIR="$root/build-fuzz/toolchain"
# One allocation above the malloc limit is reported at once, by the input that
# asked for it; the slower memory watch (rss) then has only growth to catch.
limits=(-timeout=25 -rss_limit_mb=2048 -malloc_limit_mb=1024)

all_fuzzers=(loader assembler wav caf vm theme memo cred meta psv cell image glyph ws repl terminal)
ci_fuzzers=(${CI_FUZZERS:-${all_fuzzers[*]}})

# One harness, for a time ("time SECONDS": random seed, corpus kept in
# work/NAME) or for a number of inputs ("runs N": seed FUZZ_SEED, a fresh
# corpus of the seeds alone); gives libFuzzer's status.
run_one() {
  local name="$1" how="$2" amount="$3"
  local exe="$bin/${name}_fuzz" work="$bin/work/$name" log="$bin/work/$name.log"
  if [ ! -x "$exe" ]; then
    echo "fuzz: $exe is missing (make build-fuzz)" >&2
    return 1
  fi
  local budget=() norandom=()
  if [ "$how" = runs ]; then
    # Values the fuzzer picks up from comparisons may be addresses, which
    # differ from run to run; taken into inputs, they would lead two runs of
    # one seed apart. CI does without them (and with fixed addresses where
    # the system allows).
    setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
    work="$bin/ci-work/$name"
    rm -rf "$work"
    budget=(-runs="$amount" -seed="${FUZZ_SEED:-1}" -use_cmp=0 -use_memmem=0)
  else
    budget=(-max_total_time="$amount")
  fi
  mkdir -p "$work" "$bin/work" "$crashes"
  # -close_fd_mask=1: what the readers print on standard output is not wanted;
  # standard error (the sanitizers' reports) goes to the log.
  # The assembler also starts from the example programs.
  local seeds=() dir extra=""
  [ "$name" = assembler ] && extra="$root/examples"
  for dir in "$root/fuzz/corpus/$name" $extra; do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  "${norandom[@]}" "$exe" "$work" "${seeds[@]}" "${budget[@]}" "${limits[@]}" \
    -max_len=8192 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$crashes/$name-" >"$log" 2>&1
  local status=$?
  local stats
  stats="$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')"
  if [ "$status" -eq 0 ]; then
    printf 'fuzz: %-10s ok (%s inputs, %s %s)\n' "$name" "${stats:-?}" "$how" "$amount"
  else
    printf 'fuzz: %-10s FAILED (status %d); log: %s\n' "$name" "$status" "$log"
    grep -E 'ERROR|SUMMARY|^    #[0-9]+ .* in ' "$log" | head -20
    local artifact
    artifact="$(grep -oE 'Test unit written to [^ ]+' "$log" | tail -1 | sed 's/Test unit written to //')"
    if [ -n "$artifact" ]; then
      # The saved input must be the one that failed: run it alone again.
      if "$exe" "${limits[@]}" -close_fd_mask=1 "$artifact" >"$log.replay" 2>&1; then
        echo "fuzz: the saved input $artifact ($(stat -c %s "$artifact") bytes) does not fail on its own; log: $log"
      else
        echo "fuzz: the saved input fails on its own; replay with: $exe $artifact"
      fi
    fi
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
    if "$bin/${name}_fuzz" "${limits[@]}" -close_fd_mask=1 "${files[@]}" \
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

# Runs the named harnesses, `jobs` at a time, each as run_one's HOW AMOUNT;
# 1 when any failed.
run_many() {
  local how="$1" amount="$2" jobs="$3"
  shift 3
  export -f run_one
  export root bin crashes
  export limits_flat="${limits[*]}"
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c 'limits=($limits_flat); run_one "$1" "$2" "$3"' _ {} "$how" "$amount"
}

mode="${1:-run}"
[ $# -gt 0 ] && shift
case "$mode" in
  run)
    names=("$@")
    [ "${#names[@]}" -gt 0 ] || names=("${all_fuzzers[@]}")
    run_many time "${FUZZ_SECONDS:-60}" "${FUZZ_JOBS:-1}" "${names[@]}"
    ;;
  replay)
    replay
    ;;
  ci)
    started=$SECONDS
    replay || exit 1
    run_many runs "${FUZZ_RUNS:-4000}" "${FUZZ_JOBS:-$(nproc)}" "${ci_fuzzers[@]}" || exit 1
    echo "fuzz: all harnesses held ($((SECONDS - started)) s)"
    ;;
  *)
    echo "usage: scripts/fuzz.sh run [NAME...] | replay | ci" >&2
    exit 2
    ;;
esac
