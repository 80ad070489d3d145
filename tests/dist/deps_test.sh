#!/usr/bin/env bash
# scripts/deps.sh, the first step of `make demo` and `make test`, on a
# packages list with comments and blank lines, against stubs of dpkg-query,
# apt-get, sudo and id: what it installs and how, as root, as a user with
# sudo and as one without, and what it says when apt-get fails.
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
for c in dirname mktemp rm tail cat; do ln -s "$(command -v "$c")" "$work/bin/$c"; done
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
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$STUB_CALLS"
[ -z "$STUB_APT_FAIL" ] || [ "$1" != install ] || { echo "E: Unable to locate package sox"; exit 100; }
EOF
cat >"$work/bin/sudo" <<'EOF'
#!/bin/bash
echo "sudo" >>"$STUB_CALLS"
exec "$@"
EOF
chmod +x "$work/bin/"*
bash="$(command -v bash)"

# name | uid | installed | sudo on PATH | apt fails | exit | calls (in order) | output holds
cases=(
  "all installed|1000|cmake ninja-build sox|yes||0||"
  "root, two missing|0|cmake|yes||0|apt-get update -q;apt-get install -y -q --no-install-recommends ninja-build sox|  installed sox"
  "user with sudo|1000|cmake ninja-build|yes||0|sudo;apt-get update -q;sudo;apt-get install -y -q --no-install-recommends sox|installing 1 Debian package"
  "user without sudo|1000|cmake ninja-build|no||1||apt-get install sox"
  "apt-get fails|0|cmake ninja-build|yes|1|1|apt-get update -q;apt-get install -y -q --no-install-recommends sox|Unable to locate package sox"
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
