#!/usr/bin/env bash
# scripts/deps.sh, the first step of `make demo` and `make test`, on a
# packages list with comments and blank lines, against stubs of dpkg-query,
# apt-get, sudo and id: what it installs and how, as root, as a user with
# sudo and as one without, the line it prints for each package while apt
# works (as apt prints, not when it ends; counted against the upgrades too),
# what it says while another apt holds the lock, and when apt-get fails.
set -uo pipefail
src="$(cd "$1" && pwd)"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

mkdir -p "$work/tree/scripts" "$work/tree/deps" "$work/bin"
cp "$src/scripts/deps.sh" "$work/tree/scripts/"
cat >"$work/tree/deps/packages.txt" <<'EOF'
# a comment line
cmake
  ninja-build   # trailing comment

sox
EOF
# Only these on PATH, so that the host's own sudo or apt-get is never reached.
# No awk: a minimal Debian's is mawk, which holds a pipe's lines back.
for c in dirname mktemp rm tail cat env tee grep sleep; do ln -s "$(command -v "$c")" "$work/bin/$c"; done
cat >"$work/bin/id" <<'EOF'
#!/bin/bash
echo "$STUB_UID"
EOF
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/bash
pkg="${!#}"
case " $STUB_INSTALLED " in
  *" $pkg "*) [[ "$*" == *Status* ]] && printf 'install ok installed' || printf '1.0' ;;
  *) exit 1 ;;
esac
EOF
# Talks as apt does: the total, a line for each download and each package
# set up (the last argument stands for all of them). STUB_UPGRADES: how many
# installed packages it upgrades besides. STUB_LOCKED: "lists=N" has update
# find the lists locked N times, "dpkg=N" has install say N times that it
# waits for dpkg's lock. STUB_HOLD: a file that install, after its first download,
# waits to see before it goes on.
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $* [${DEBIAN_FRONTEND:-interactive}]" >>"$STUB_CALLS"
[ "$1" = -o ] && shift 2
held="process 4242 (apt-get)"
lists=0 dpkg=0
for l in $STUB_LOCKED; do declare "$l"; done
if [ "$1" = update ]; then
  tries="$(cat "$STUB_CALLS.locked" 2>/dev/null || echo 0)"
  if [ "$tries" -lt "$lists" ]; then
    echo $((tries + 1)) >"$STUB_CALLS.locked"
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by $held"
    echo "E: Unable to lock directory /var/lib/apt/lists/"
    exit 100
  fi
  exit 0
fi
echo "Reading package lists..."
[ -z "$STUB_APT_FAIL" ] || { echo "E: Unable to locate package sox"; exit 100; }
for ((i = 0; i < dpkg; i++)); do
  echo "Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by $held..."
done
pkg="${!#}"
up="${STUB_UPGRADES:-0}"
echo "$up upgraded, 2 newly installed, 0 to remove and 0 not upgraded."
echo "Get:1 http://deb.example/debian bookworm/main amd64 libdep amd64 1.0 [10 kB]"
if [ -n "$STUB_HOLD" ]; then
  # Bounded, so that a reader that holds lines back fails rather than hangs.
  for ((i = 0; i < 600; i++)); do [ -e "$STUB_HOLD" ] && break; sleep 0.05; done
  [ -e "$STUB_HOLD" ] || { echo "E: nobody saw the first download"; exit 100; }
fi
echo "Get:2 http://deb.example/debian bookworm/main amd64 $pkg amd64 1.0 [20 kB]"
for ((i = 1; i <= up; i++)); do echo "Setting up old$i:amd64 (2.0) ..."; done
echo "Setting up libdep:amd64 (1.0) ..."
echo "Setting up $pkg (1.0) ..."
EOF
cat >"$work/bin/sudo" <<'EOF'
#!/bin/bash
echo "sudo" >>"$STUB_CALLS"
exec "$@"
EOF
chmod +x "$work/bin/"*
bash="$(command -v bash)"

# name | uid | installed | sudo on PATH | apt fails | upgrades | locked | exit | calls (in order) | output holds
i="[noninteractive]"
o="-o DPkg::Lock::Timeout=3600"
up="apt-get $o update -q $i"
in="apt-get $o install -y -q --no-install-recommends"
cases=(
  "all installed|1000|cmake ninja-build sox|yes||||0||"
  "root, two missing|0|cmake|yes||||0|$up;$in ninja-build sox $i|  installed sox"
  "user with sudo|1000|cmake ninja-build|yes||||0|sudo;$up;sudo;$in sox $i|1 Debian package(s) missing: sox"
  "progress|0|cmake ninja-build|yes||||0|$up;$in sox $i|  fetched 2/2: sox [20 kB]"
  "progress|0|cmake ninja-build|yes||||0|$up;$in sox $i|  set up 1/2: libdep:amd64"
  "upgrades count in the total|0|cmake ninja-build|yes||3||0|$up;$in sox $i|  set up 5/5: sox"
  "dpkg locked: one line|0|cmake ninja-build|yes|||dpkg=3|0|$up;$in sox $i|deps: waiting for process 4242 (apt-get) to finish with the package system (/var/lib/dpkg/lock-frontend)"
  "lists locked: update again|0|cmake ninja-build|yes|||lists=2|0|$up;$up;$up;$in sox $i|deps: waiting for process 4242 (apt-get) to finish with the package system (/var/lib/apt/lists/lock)"
  "both locked: one line|0|cmake ninja-build|yes|||lists=1 dpkg=2|0|$up;$up;$in sox $i|(/var/lib/apt/lists/lock)"
  "user without sudo|1000|cmake ninja-build|no||||1||apt-get install sox"
  "apt-get fails|0|cmake ninja-build|yes|1|||1|$up;$in sox $i|Unable to locate package sox"
  "apt-get fails: its whole output|0|cmake ninja-build|yes|1|||1|$up;$in sox $i|Reading package lists..."
)
for row in "${cases[@]}"; do
  IFS='|' read -r name uid installed with_sudo apt_fail upgrades locked want_rc want_calls want_out <<<"$row"
  calls="$work/calls"; : >"$calls"; rm -f "$calls.locked"
  [ "$with_sudo" = yes ] || mv "$work/bin/sudo" "$work/sudo.off"
  out="$(PATH="$work/bin" STUB_UID="$uid" STUB_INSTALLED="$installed" STUB_CALLS="$calls" \
         STUB_APT_FAIL="$apt_fail" STUB_UPGRADES="$upgrades" STUB_LOCKED="$locked" STUB_HOLD= \
         TMPDIR="$work" "$bash" "$work/tree/scripts/deps.sh" 2>&1)"
  rc=$?
  [ "$with_sudo" = yes ] || mv "$work/sudo.off" "$work/bin/sudo"
  got_calls="$(paste -sd';' "$calls")"
  [ "$rc" = "$want_rc" ] || bad "$name: exit $rc, want $want_rc: $out"
  [ "$got_calls" = "$want_calls" ] || bad "$name: ran [$got_calls], want [$want_calls]"
  [ -z "$want_out" ] && [ -n "$out" ] && bad "$name: printed when nothing was missing: $out"
  [ -z "$want_out" ] || grep -qF -- "$want_out" <<<"$out" || bad "$name: output lacks '$want_out': $out"
  # However often apt says it waits, and for whichever lock, one line says so.
  waits="$(grep -c '^deps: waiting' <<<"$out")"
  [ -z "$locked" ] || [ "$waits" = 1 ] || bad "$name: $waits lines about the lock, want 1: $out"
done

# The lines come as apt prints them: apt-get stops after its first download
# until the line for it was seen, and a pause in apt's output is told of.
calls="$work/calls"; : >"$calls"
fifo="$work/out"; mkfifo "$fifo"
PATH="$work/bin" STUB_UID=0 STUB_INSTALLED="cmake ninja-build" STUB_CALLS="$calls" STUB_APT_FAIL= \
  STUB_UPGRADES=0 STUB_LOCKED= STUB_HOLD="$work/seen" VANTEL_DEPS_QUIET=0.2 TMPDIR="$work" \
  "$bash" "$work/tree/scripts/deps.sh" >"$fifo" 2>&1 &
deps_pid=$!
seen_get=0 seen_pause=0 streamed=""
while IFS= read -r -t 60 line; do
  streamed+="$line"$'\n'
  case "$line" in
    "  fetched 1/2: libdep [10 kB]") seen_get=1 ;;
    "  still working: Get:1 "*) seen_pause=1; [ "$seen_get" = 1 ] && : >"$work/seen" ;;
  esac
done <"$fifo"
wait "$deps_pid" || bad "streaming: deps.sh failed: $streamed"
[ "$seen_get" = 1 ] && [ "$seen_pause" = 1 ] || bad "streaming: a line held back or no word of the pause: $streamed"
grep -qx '  set up 2/2: sox' <<<"$streamed" || bad "streaming: no line for sox set up: $streamed"
# apt's log is a scratch file: none may stay behind.
leftover="$(find "$work" -maxdepth 1 -name 'vantel-deps.*')"
[ -z "$leftover" ] || bad "apt's log stayed behind: $leftover"
[ "$fail" -eq 0 ] && echo "deps.sh: every case as expected"
exit "$fail"
