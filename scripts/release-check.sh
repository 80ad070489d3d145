#!/usr/bin/env bash
# scripts/release-check.sh RELEASE [COMMIT]
#
# Tries the README's getting started on a fresh, minimal Debian RELEASE
# (bookworm, trixie): makes a root of it with debootstrap from the mirror the
# host's apt uses, puts a clean clone of COMMIT (default HEAD) in it, and as
# root there runs `apt-get install make`, then `make demo` and `make test`
# with JOBS=2 on two cores, as a newcomer with a 2-core machine would. Prints
# the time of each stage and the result; every line the commands printed goes,
# with the time it came, to a log beside the root.
#
# Run as root on a Debian host (debootstrap installed). Settings:
#   CPUS=0,1        the two cores the commands are pinned to
#   WORKDIR=/var/tmp/vantel-release-check   where the root and the logs go
#   MIRROR=URL      the Debian mirror, instead of the one the host's apt uses
#   KEEP=1          keep the root afterwards (for a look inside; rerunning
#                   needs it removed first)
# It takes about 40 minutes and downloads about 400 MB: not part of CI.
set -euo pipefail

release="${1:-}"
if [ -z "$release" ] || [ "$#" -gt 2 ]; then
  echo "usage: scripts/release-check.sh RELEASE [COMMIT]   (RELEASE: bookworm, trixie, ...)" >&2
  exit 2
fi
src="$(cd "$(dirname "$0")/.." && pwd)"
commit="$(git -C "$src" rev-parse --verify "${2:-HEAD}^{commit}")"
cpus="${CPUS:-0,1}"
workdir="${WORKDIR:-/var/tmp/vantel-release-check}"
root="$workdir/$release"
logs="$workdir/$release-logs"

[ "$(id -u)" -eq 0 ] || { echo "release-check: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "release-check: needs debootstrap (apt-get install debootstrap)" >&2; exit 1; }
if [ -e "$root" ]; then
  echo "release-check: $root exists (a kept root, or a run that was killed); remove it first" >&2
  exit 1
fi

# The host's Debian mirror: the URI of the first apt source for the host's
# own release, in the one-line format or the deb822 one; the security archive
# likewise, for the root's security updates.
host_suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$f" in
      *.sources)
        # deb822 stanzas: print "URI SUITE" for each pair.
        awk 'BEGIN { RS = ""; FS = "\n" }
             { uris = ""; suites = ""
               for (i = 1; i <= NF; i++) {
                 if ($i ~ /^URIs:/) uris = substr($i, 6)
                 if ($i ~ /^Suites:/) suites = substr($i, 8) }
               nu = split(uris, u, " "); ns = split(suites, s, " ")
               for (a = 1; a <= nu; a++) for (b = 1; b <= ns; b++) print u[a], s[b] }' "$f" ;;
      *) sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\)[[:space:]]\+\([^[:space:]]\+\).*/\2 \3/p' "$f" ;;
    esac
  done
}
mirror="${MIRROR:-$(sources | awk -v s="$host_suite" '$2 == s { print $1; exit }')}"
security="$(sources | awk -v s="$host_suite-security" '$2 == s { print $1; exit }')"
if [ -z "$mirror" ]; then
  echo "release-check: no apt source for $host_suite on this host; name a Debian mirror with MIRROR=" >&2
  exit 1
fi

mkdir -p "$workdir" "$logs"
rm -f "$logs"/*.log
mounted=()
cleanup() {
  local rc=$? pid i
  set +e
  # Whatever the commands left running in the root (a test's X server) would
  # keep its mounts busy.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "$pid" 2>/dev/null
    true
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"
  done
  if [ -d "$root" ] && [ -z "${KEEP:-}" ]; then
    # Never remove through a mount that is still there (/dev is the host's).
    if grep -q " $root/" /proc/mounts; then
      echo "release-check: $root still has mounts; left in place" >&2
    else
      rm -rf --one-file-system "$root"
    fi
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Each command's start and end, in seconds since the epoch, by its log's name.
declare -A started ended
clock() { printf '%(%s)T' -1; }
say() { printf '%(%T)T release-check: %s\n' -1 "$*"; }

# Runs COMMAND... in the root, pinned to the two cores, with the environment a
# root login has, each line of its output stamped with the time it came;
# the whole transcript in LOG. With own_net=1, in a network of its own with
# only the loopback: a root shares the host's network, so the X servers and
# ports of other work on the host (abstract sockets are per network) would
# answer the tests, as they never would on a machine of its own.
own_net=0
in_root() {
  local log="$1"; shift
  local net=()
  [ "$own_net" -eq 0 ] || net=(unshare --net sh -c 'ip link set lo up && exec "$@"' own_net)
  "${net[@]}" taskset -c "$cpus" chroot "$root" env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c 'cd /root/vantel && exec "$@"' in_root "$@" 2>&1 |
    while IFS= read -r line; do printf '%(%s %T)T %s\n' -1 "$line"; done >"$log"
  return "${PIPESTATUS[0]}"
}
# The time a line matching PATTERN (an extended regular expression on the
# command's own output) first came in LOG; empty when none did.
line_time() { sed -E 's/^([0-9]+) [0-9:]+ /\1 /' "$1" | grep -E -m1 "^[0-9]+ ($2)" | cut -d' ' -f1 || true; }
mmss() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }

say "Debian $release from $mirror, commit $commit, cores $cpus; logs in $logs"
t0=$(clock)
debootstrap --variant=minbase "$release" "$root" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
  { tail -20 "$logs/debootstrap.log"; say "debootstrap failed (log above)"; exit 1; }
t1=$(clock)
say "root made in $(mmss $((t1 - t0)))"

# A fresh machine's sources: the release, its updates and its security
# archive. Services that packages install are not started inside the root.
{
  echo "deb $mirror $release main"
  echo "deb $mirror $release-updates main"
  [ -z "$security" ] || echo "deb $security $release-security main"
} >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The installer writes /etc/hosts; debootstrap does not (Debian 13's netbase
# makes one, 12's does not), and without it "localhost" is not found.
if [ ! -s "$root/etc/hosts" ]; then
  printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' \
    "$(hostname)" >"$root/etc/hosts"
fi
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
mnt() { mount "$@"; mounted+=("${!#}"); }
mnt -t proc proc "$root/proc"
mnt -t sysfs sysfs "$root/sys"
mnt --bind /dev "$root/dev"
mnt -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mnt -t tmpfs tmpfs "$root/dev/shm"
mnt -t tmpfs tmpfs "$root/tmp"

git clone -q --no-hardlinks "$src" "$root/root/vantel"
git -C "$root/root/vantel" checkout -q --detach "$commit"

results=()
run_step() {
  local name="$1" step="$2" log="$logs/$2.log"; shift 2
  local a b rc=0
  say "$name: $*"
  a=$(clock)
  in_root "$log" "$@" || rc=$?
  b=$(clock)
  started[$step]=$a; ended[$step]=$b
  results+=("$name: $([ "$rc" -eq 0 ] && echo passed || echo "FAILED (exit $rc)") in $(mmss $((b - a)))")
  say "${results[-1]}"
  if [ "$rc" -ne 0 ]; then
    tail -40 "$log" | cut -d' ' -f2-
    say "$name failed; the whole transcript: $log"
  fi
  return "$rc"
}

overall=0
# A fresh machine has the package lists of its sources; debootstrap fetched
# only the release's own.
run_step "apt-get update (the machine's own)" apt-update apt-get update -q || overall=1
[ "$overall" -eq 0 ] && { run_step "apt-get install make" install-make apt-get install -y -q make || overall=1; }
[ "$overall" -eq 0 ] && { run_step "make demo" make-demo make demo JOBS=2 || overall=1; }
# make demo installed every package: make test needs no network.
own_net=1
[ "$overall" -eq 0 ] && { run_step "make test" make-test make test JOBS=2 || overall=1; }

# The stages, by the lines that begin them: deps.sh's last line ends the
# installing; make echoes each command it starts.
stage() {  # NAME STEP START-PATTERN END-PATTERN (empty: the command's start or end)
  local log="$logs/$2.log" a b
  if [ -n "$3" ]; then a=$(line_time "$log" "$3"); else a="${started[$2]:-}"; fi
  if [ -n "$4" ]; then b=$(line_time "$log" "$4"); else b="${ended[$2]:-}"; fi
  if [ -n "$a" ] && [ -n "$b" ]; then
    printf '  %-34s %s\n' "$1" "$(mmss $((b - a)))"
  else
    printf '  %-34s %s\n' "$1" "(not reached)"
  fi
}
echo
say "summary for Debian $release, commit $commit, cores $cpus"
printf '  %-34s %s\n' "debootstrap (not the README's)" "$(mmss $((t1 - t0)))"
for r in "${results[@]}"; do echo "  $r"; done
if [ -n "${started[make-demo]:-}" ]; then
  stage "make demo: apt (deps.sh)" make-demo "" "deps: done"
  stage "make demo: build of the programs" make-demo "deps: done" "== "
  stage "make demo: the tour" make-demo "== " ""
  # How a newcomer saw apt's progress: the first download, and the longest
  # time deps.sh said nothing while apt installed.
  sed -n '/deps: installing/,/deps: done/p' "$logs/make-demo.log" | awk '
    / fetched 1\// && !first { first = $2 }
    prev && $1 - prev > gap { gap = $1 - prev; from = prev_t; to = $2 }
    { prev = $1; prev_t = $2 }
    END { if (first) printf "  deps.sh: first download at %s; longest silence %d s (%s to %s)\n", first, gap, from, to }'
fi
if [ -n "${started[make-test]:-}" ]; then
  stage "make test: plain build" make-test "" "cd build && ctest"
  stage "make test: plain tests" make-test "cd build && ctest" "cmake -S . -B build-asan"
  stage "make test: sanitizer build" make-test "cmake -S . -B build-asan" "cd build-asan && "
  stage "make test: sanitizer tests" make-test "cd build-asan && " "cmake -S . -B build-fuzz"
  stage "make test: fuzz build" make-test "cmake -S . -B build-fuzz" "FUZZ_JOBS="
  stage "make test: fuzz runs" make-test "FUZZ_JOBS=" ""
  grep -E '^[0-9]+ [0-9:]+ ([0-9]+% tests passed|fuzz: all harnesses)' "$logs/make-test.log" | cut -d' ' -f3- |
    sed 's/^/  /'
fi
if [ "$overall" -eq 0 ]; then say "Debian $release: passed"; else say "Debian $release: FAILED"; fi
exit "$overall"
