#!/usr/bin/env bash
# Every command of the README's code blocks, as a newcomer would type them, in
# one shell, in a scratch folder that holds the examples and the build folder
# (under their own names) and a private HOME. Each command line of the README
# has a row below saying how it is tried: run as written (checking what it
# prints), mirrored where running it as written would need root, a real
# install or a person at the screen, or left to the test that already runs it.
# A README command without a row, or a row whose command left the README,
# fails the test, so the two cannot drift apart.
#
# Two things are substituted, as a person would choose them: the display
# number 42 becomes one that is free here, and the memo service's port 8787
# one that is free.
set -uo pipefail
src="$(cd "$1" && pwd)"; build="$(cd "$2" && pwd)"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  # The README's own background jobs, if a step failed before killing them.
  kill $(jobs -p) 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# ---- the README's command lines -----------------------------------------------
# Lines of indented code blocks, without their trailing comment (two blanks
# or more, then #: no command of the README holds that).
mapfile -t readme < <(sed -n 's/^    \([^ -].*\)$/\1/p' "$src/README.md" | sed 's/[[:space:]]\{2,\}#.*$//; s/[[:space:]]*$//')

# How each is tried: run[=TEXT] (as written; its output must hold TEXT),
# silent (as written; it must print nothing), mirror:FUNCTION, or
# elsewhere:WHERE.
declare -A how=(
  ['sudo apt-get install make']='mirror:install_make'
  ['make demo']='mirror:make_demo'
  ['make test']='mirror:make_test'
  ['export PATH="$PWD/build/toolchain:$PWD/build/sticky:$PATH"']='run'
  ['cmake build -DVANTEL_X86_LEVEL=x86-64']='mirror:x86_level'
  ['vantelc compile examples/stack_tour.asm out.kelu']='run=어셈블 완료'
  ['vantelc run out.kelu']='run=스택: [8, 7, 9, 8, 31]'
  ['vantelc exec examples/factorial.asm']='run=결과: 120'
  ['vantelc']='mirror:repl'
  ['man -l build/doc/vantel-asm.7']='run=OPCODES WITHOUT A NAME'
  ['vantelc compile examples/paint.asm paint.kelu && vantelc run --window paint.kelu']='mirror:paint'
  ['vantelc --desktop']='elsewhere:the Xvfb block of the README, run below with DISPLAY set'
  ['vantelc test']='run=50 PASS, 0 FAIL'
  ["xvfb-run -a -s \"-screen 0 1280x800x24\" sh -c 'vantelc --desktop & xdotool search --sync --onlyvisible --name VantelOS >/dev/null && until xwd -root -out desktop.xwd && cmp -s desktop.xwd last.xwd; do mv desktop.xwd last.xwd; sleep 0.2; done; rm last.xwd; kill \$!'"]='run'
  ['Xvfb :42 -screen 0 1280x800x24 -nolisten tcp &']='run'
  ['until DISPLAY=:42 xdpyinfo >/dev/null 2>&1; do sleep 0.2; done']='run'
  ['DISPLAY=:42 vantelc --desktop &']='run'
  ['DISPLAY=:42 xdotool search --sync --onlyvisible --name VantelOS >/dev/null']='silent'
  ['DISPLAY=:42 xdotool key alt+1']='run'
  ['until DISPLAY=:42 xwd -root -out desktop.xwd && cmp -s desktop.xwd last.xwd; do mv desktop.xwd last.xwd; sleep 0.2; done']='silent'
  ['rm last.xwd']='run'
  ['kill %2 %1']='run'
  ['build/sticky/VantelSticky']='mirror:sticky_plain'
  ['cmake --build build --target memo_fake_server']='run'
  ['build/tests/sticky/memo_fake/memo_fake_server --port 8787 &']='run'
  ['VANTEL_MEMO_HOST=127.0.0.1 VANTEL_MEMO_PORT=8787 VANTEL_MEMO_PLAIN=1 build/sticky/VantelSticky']='mirror:sticky_sync'
  ['make install PREFIX=/usr/local']='elsewhere:install_tree (the same install, into a scratch DESTDIR)'
  ['make install PREFIX=/usr DESTDIR=/tmp/stage']='elsewhere:install_tree (install into a DESTDIR, then uninstall)'
  ['make uninstall PREFIX=/usr DESTDIR=/tmp/stage']='elsewhere:install_tree (the later install removed first, the other left whole)'
  ['make uninstall PREFIX=/usr/local']='elsewhere:install_tree (the earlier install removed after a later one)'
)

declare -A seen=()
for cmd in "${readme[@]}"; do
  seen["$cmd"]=1
  [ -n "${how[$cmd]+x}" ] || bad "README command without a row here: $cmd"
done
for cmd in "${!how[@]}"; do
  [ -n "${seen[$cmd]+x}" ] || bad "row for a command the README no longer has: $cmd"
done
[ "$fail" -eq 0 ] || exit 1

# ---- the scratch folder and what the mirrors need -----------------------------
cd "$work"
ln -s "$src/examples" examples
ln -s "$build" build
mkdir home runtime
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
chmod 700 runtime
unset VANTEL_TOOL_DIR VANTEL_MODULE_DIR

free_display() {
  local n=$1
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  echo "$n"
}
# The README's own server claims its number by its lock file /tmp/.X<n>-lock,
# a moment after the number was chosen: two copies of this test (two work
# trees, or CI beside a developer) could choose the same one meanwhile, and
# the second would then drive the first one's desktop. Copies choose it, at
# the README's server command, under one lock held until their server has
# claimed the number, and the claim is checked to be the server started here
# (a server that is no copy of this test could still have taken it).
# The lock file stays for the next copy, perhaps another user's: it is made
# readable by all, and opened for reading, which is all flock needs.
lockfile=/tmp/vantel-readme-display.lock
[ -e "$lockfile" ] || (umask 022 && : >>"$lockfile") 2>/dev/null
exec {choosing}<"$lockfile"
display=
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

# A virtual screen of the test's own for the mirrors of GUI commands. The
# server picks a free display and names it once it listens: a number chosen
# here could be taken meanwhile by a parallel run, whose server would then
# answer for ours and vanish under the mirrors. Disowned, so that it is no job
# of this shell: the README's "kill %2 %1" counts only its own.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/own.display" >/dev/null 2>&1 </dev/null &
pids+=($!)
disown
for _ in $(seq 600); do [ -s "$work/own.display" ] && break; sleep 0.1; done
own="$(tr -d '[:space:]' <"$work/own.display")"
[ -n "$own" ] || { echo "FAIL: the test's own Xvfb named no display"; exit 1; }

# Waits (up to a minute) for a window of the class, on the display.
window_of() {
  DISPLAY="$1" timeout 60 xdotool search --sync --onlyvisible --class "$2" | head -1
}

install_make() {
  command -v make >/dev/null || { echo "make is not installed"; return 1; }
  apt-get install -s make >/dev/null || { echo "apt-get install -s make failed"; return 1; }
}
make_demo() {
  # What make demo runs after installing and building; the tour itself is
  # the demo_tour test.
  local plan
  plan="$(make -n -C "$src" demo 2>&1)" || { echo "$plan"; return 1; }
  grep -q "scripts/deps.sh" <<<"$plan" && grep -q "scripts/demo.sh build" <<<"$plan" \
    || { echo "make demo does not install, build and tour: $plan"; return 1; }
}
# How make configures the folder build/ on the way to a target.
configure_line() {
  make -n -C "$src" "$1" 2>&1 | grep -E '^cmake -S \. -B build ' | head -1
}
make_test() {
  local plan demo test
  plan="$(make -n -C "$src" test 2>&1)" || { echo "$plan"; return 1; }
  grep -q "scripts/fuzz.sh ci" <<<"$plan" && grep -q -- "-B build-asan" <<<"$plan" \
    || { echo "make test lacks the sanitizer build or the fuzz harnesses: $plan"; return 1; }
  # The demo's programs are the tests' programs: both configure build/ alike,
  # so the second of them rebuilds nothing the first built.
  demo="$(configure_line demo)"; test="$(configure_line test)"
  [ -n "$demo" ] && [ "$demo" = "$test" ] \
    || { echo "make demo and make test configure build/ differently: [$demo] [$test]"; return 1; }
}
# The README's option on a build folder configured as make configures one:
# by default x86-64-v2; after the option, plain x86-64.
x86_level() {
  local b="$work/configured" line
  line="$(configure_line configure)"
  line="${line/ -B build / -B \"$b\" }"
  line="${line/-S ./-S \"$src\"}"
  line="${line%>*}"
  eval "$line" >"$work/configure.log" 2>&1 || { echo "$line"; tail -5 "$work/configure.log"; return 1; }
  grep -q -- "-march=x86-64-v2 " "$b/compile_commands.json" || { echo "default is not x86-64-v2"; return 1; }
  grep -q -- "-mssse3\|-march=native" "$b/compile_commands.json" && { echo "default adds a host flag"; return 1; }
  (cd "$work" && cmake configured -DVANTEL_X86_LEVEL=x86-64 >"$work/configure.log" 2>&1) \
    || { tail -5 "$work/configure.log"; return 1; }
  grep -q -- "-march=x86-64 " "$b/compile_commands.json" || { echo "the option did not take"; return 1; }
  grep -q -- "-march=x86-64-v2" "$b/compile_commands.json" && { echo "x86-64-v2 is still used"; return 1; }
  return 0
}
repl() {
  local out
  out="$(printf '도움\n종료\n' | vantelc 2>&1)" || { echo "$out"; return 1; }
  grep -q "morunc_high" <<<"$out" || { echo "the REPL's first message does not name morunc_high: $out"; return 1; }
  grep -q "rpn" <<<"$out" || { echo "$out"; return 1; }
}
paint() {
  vantelc compile examples/paint.asm paint.kelu >/dev/null || return 1
  DISPLAY=":$own" vantelc run --window paint.kelu >"$work/paint.log" 2>&1 &
  local pid=$! win
  win="$(window_of ":$own" VantelOS)"
  [ -n "$win" ] || { echo "no paint window"; kill "$pid"; return 1; }
  # Escape ends the window's loop as its key press arrives.
  DISPLAY=":$own" xdotool mousemove --window "$win" 100 100 key Escape
  timeout 60 tail --pid="$pid" -f /dev/null || { echo "Escape did not end the paint program"; kill "$pid"; return 1; }
}
sticky() {
  DISPLAY=":$own" "$@" >"$work/sticky.log" 2>&1 &
  local pid=$!
  [ -n "$(window_of ":$own" VantelSticky)" ] || { echo "VantelSticky showed no window"; cat "$work/sticky.log"; kill "$pid"; return 1; }
  kill "$pid"; wait "$pid" 2>/dev/null
  return 0
}
sticky_plain() { sticky build/sticky/VantelSticky; }
sticky_sync() {
  VANTEL_MEMO_HOST=127.0.0.1 VANTEL_MEMO_PORT="$port" VANTEL_MEMO_PLAIN=1 sticky build/sticky/VantelSticky
}

# ---- the commands, in README order ---------------------------------------------
for cmd in "${readme[@]}"; do
  what="${how[$cmd]}"
  started=$SECONDS
  case "$what" in
    elsewhere:*) echo "elsewhere: $cmd -> ${what#elsewhere:}"; continue ;;
    mirror:*)
      log="$work/step.log"
      # In a subshell: the mirrors' own background programs are no jobs
      # of this shell either.
      ( "${what#mirror:}" ) >"$log" 2>&1 || { bad "$cmd (${what})"; cat "$log"; }
      ;;
    run* | silent)
      if [[ "$cmd" == "Xvfb :42 "* ]]; then
        flock "$choosing"
        display="$(free_display 142)"
      fi
      line="${cmd//:42/:$display}"
      line="${line//8787/$port}"
      # A log of its own: a background job keeps writing to the one it began with.
      steps=$((${steps:-0} + 1))
      log="$work/step.$steps.log"
      eval "$line" >"$log" 2>&1 </dev/null
      rc=$?
      # A background job's status is its start; the others must succeed.
      [ "$rc" -eq 0 ] || { bad "$cmd (exit $rc)"; cat "$log"; continue; }
      [[ "$cmd" == "Xvfb :42 "* ]] && readme_server=$!
      if [[ "$cmd" == "until DISPLAY=:42 xdpyinfo"* ]]; then
        claim="$(tr -d '[:space:]' <"/tmp/.X$display-lock" 2>/dev/null)"
        flock -u "$choosing"
        [ -n "${readme_server:-}" ] && [ "$claim" = "$readme_server" ] \
          || { bad "display :$display answers for another server (lock: ${claim:-none})"; exit 1; }
      fi
      want="${what#run}"; want="${want#=}"
      if [ "$what" = silent ]; then
        [ -s "$log" ] && { bad "$cmd printed what it should not:"; cat "$log"; }
      elif [ -n "$want" ] && ! grep -qF -- "$want" "$log"; then
        bad "$cmd did not print: $want"; cat "$log"
      fi
      ;;
  esac
  # The screenshots the README makes are whole screens of the size it asked for.
  if [[ "$cmd" == *"xwd -root -out desktop.xwd"* ]]; then
    size="$(od -An -tu1 -j16 -N8 desktop.xwd 2>/dev/null | awk '{print $3*256+$4 "x" $7*256+$8}')"
    [ "$size" = "1280x800" ] || bad "$cmd: desktop.xwd is ${size:-missing}, not 1280x800"
    rm -f desktop.xwd
  fi
  echo "tried ($((SECONDS - started)) s, ${what%%=*}): $cmd"
done
exit "$fail"
