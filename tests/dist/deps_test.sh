#!/usr/bin/env bash
# scripts/deps.sh, the first step of `make demo` and `make test`, on a
# packages list with comments and blank lines, against stubs of dpkg-query,
# apt-get, sudo and id: what it installs and how, as root, as a user with
# sudo and as one without, the line it prints for each package while apt
# works, and what it says when apt-get fails.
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
for c in dirname mktemp rm tail cat env tee awk; do ln -s "$(command -v "$c")" "$work/bin/$c"; done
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
# set up (the last argument stands for all of them).
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $* [${DEBIAN_FRONTEND:-interactive}]" >>"$STUB_CALLS"
[ "$1" = install ] || exit 0
echo "Reading package lists..."
[ -z "$STUB_APT_FAIL" ] || { echo "E: Unable to locate package sox"; exit 100; }
pkg="${!#}"
echo "0 upgraded, 2 newly installed, 0 to remove and 0 not upgraded."
echo "Get:1 http://deb.example/debian bookworm/main amd64 libdep amd64 1.0 [10 kB]"
echo "Get:2 http://deb.example/debian bookworm/main amd64 $pkg amd64 1.0 [20 kB]"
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

# name | uid | installed | sudo on PATH | apt fails | exit | calls (in order) | output holds
i="[noninteractive]"
cases=(
  "all installed|1000|cmake ninja-build sox|yes||0||"
  "root, two missing|0|cmake|yes||0|apt-get update -q $i;apt-get install -y -q --no-install-recommends ninja-build sox $i|  installed sox"
  "user with sudo|1000|cmake ninja-build|yes||0|sudo;apt-get update -q $i;sudo;apt-get install -y -q --no-install-recommends sox $i|1 Debian package(s) missing: sox"
  "progress|0|cmake ninja-build|yes||0|apt-get update -q $i;apt-get install -y -q --no-install-recommends sox $i|  fetched 2/2: sox [20 kB]"
  "progress|0|cmake ninja-build|yes||0|apt-get update -q $i;apt-get install -y -q --no-install-recommends sox $i|  set up 1/2: libdep:amd64"
  "user without sudo|1000|cmake ninja-build|no||1||apt-get install sox"
  "apt-get fails|0|cmake ninja-build|yes|1|1|apt-get update -q $i;apt-get install -y -q --no-install-recommends sox $i|Unable to locate package sox"
  "apt-get fails: its whole output|0|cmake ninja-build|yes|1|1|apt-get update -q $i;apt-get install -y -q --no-install-recommends sox $i|Reading package lists..."
)
for row in "${cases[@]}"; do
  IFS='|' read -r name uid installed with_sudo apt_fail want_rc want_calls want_out <<<"$row"
  calls="$work/calls"; : >"$calls"
  [ "$with_sudo" = yes ] || mv "$work/bin/sudo" "$work/sudo.off"
  out="$(PATH="$work/bin" STUB_UID="$uid" STUB_INSTALLED="$installed" STUB_CALLS="$calls" \
         STUB_APT_FAIL="$apt_fail" TMPDIR="$work" "$bash" "$work/tree/scripts/deps.sh" 2>&1)"
  rc=$?
  [ "$with_sudo" = yes ] || mv "$work/sudo.off" "$work/bin/sudo"
  got_calls="$(paste -sd';' "$calls")"
  [ "$rc" = "$want_rc" ] || bad "$name: exit $rc, want $want_rc: $out"
  [ "$got_calls" = "$want_calls" ] || bad "$name: ran [$got_calls], want [$want_calls]"
  [ -z "$want_out" ] && [ -n "$out" ] && bad "$name: printed when nothing was missing: $out"
  [ -z "$want_out" ] || grep -qF -- "$want_out" <<<"$out" || bad "$name: output lacks '$want_out': $out"
done
# apt's log is a scratch file: none may stay behind.
leftover="$(find "$work" -maxdepth 1 -name 'vantel-deps.*')"
[ -z "$leftover" ] || bad "apt's log stayed behind: $leftover"
[ "$fail" -eq 0 ] && echo "deps.sh: every case as expected"
exit "$fail"
