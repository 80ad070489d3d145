#!/usr/bin/env bash
# Installs the packages of deps/packages.txt that are missing. Runs apt-get
# update at most once. While apt works, one line a package says where it is
# (fetched, then set up, counted against the total apt announced), so a long
# first install shows progress; apt's whole output goes to a log that is
# shown in full when it fails.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
missing=()
while read -r pkg; do
  pkg="${pkg%%#*}"; pkg="${pkg//[[:space:]]/}"
  [ -n "$pkg" ] || continue
  status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done < "$here/deps/packages.txt"
[ "${#missing[@]}" -eq 0 ] && exit 0
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  # A Debian installed with a root password has no sudo: say what to do
  # rather than fail inside apt's log.
  if ! command -v sudo >/dev/null; then
    echo "deps: ${#missing[@]} Debian package(s) missing and no sudo here; as root run:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
log="$(mktemp "${TMPDIR:-/tmp}/vantel-deps.XXXXXX")"
trap 'rm -f "$log"' EXIT
# sudo clears the environment: the setting goes through env.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
failed() {
  cat "$log" >&2
  echo "deps: apt-get $1 failed (its output above); packages wanted: ${missing[*]}" >&2
  exit 1
}
echo "deps: ${#missing[@]} Debian package(s) missing: ${missing[*]}"
echo "deps: updating the package lists"
"${apt[@]}" update -q >"$log" 2>&1 || failed update
echo "deps: installing (with what they need)"
# apt's lines, as they come: "N newly installed" gives the total, then a
# "Get:" line for each download and a "Setting up" line for each package.
if ! "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}" 2>&1 | tee -a "$log" | awk '
  / newly installed/ { total = $3; print "  " $0; fflush() }
  /^Need to get / { print "  " $0; fflush() }
  /^Get:[0-9]+ / { got++; printf "  fetched %d/%s: %s %s %s\n", got, total ? total : "?", $5, $8, $9; fflush() }
  /^Setting up / { done++; printf "  set up %d/%s: %s\n", done, total ? total : "?", $3; fflush() }
  /^(E|W): / { print "  " $0; fflush() }'; then
  failed install
fi
for pkg in "${missing[@]}"; do
  echo "  installed $pkg $(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null || true)"
done
