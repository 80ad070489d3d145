#!/usr/bin/env bash
# Installs the packages of deps/packages.txt that are missing, one line a
# package; apt's own output goes to a log that is shown only when it fails.
# Runs apt-get update at most once.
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
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  # A Debian installed with a root password has no sudo: say what to do
  # rather than fail inside apt's hidden log.
  if ! command -v sudo >/dev/null; then
    echo "deps: ${#missing[@]} Debian package(s) missing and no sudo here; as root run:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
log="$(mktemp "${TMPDIR:-/tmp}/vantel-deps.XXXXXX")"
trap 'rm -f "$log"' EXIT
echo "installing ${#missing[@]} Debian package(s) (apt's output: only on failure)"
if ! { $sudo apt-get update -q && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q \
        --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "deps: apt-get failed for: ${missing[*]}" >&2
  exit 1
fi
for pkg in "${missing[@]}"; do
  echo "  installed $pkg $(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null || true)"
done
