#!/usr/bin/env bash
# Installs the packages of deps/packages.txt that are missing. Runs apt-get
# update at most once. While apt works, one line a package says where it is
# (fetched, then set up, counted against the total apt announced: new
# packages and the ones it upgrades with them), so a long first install shows
# progress; apt's whole output goes to a log that is shown in full when it
# fails. When another apt or dpkg holds the package system's lock, it says so
# in one line and waits for it.
#
# apt's output is read by bash itself, a line at a time: awk would be mawk on
# a minimal Debian, and mawk reads a pipe in blocks, so every line arrived at
# once when apt had finished.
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
# How long to wait for another apt or dpkg (a second make, the machine's own
# update job) before giving up as apt does.
lock_wait="${VANTEL_APT_LOCK_WAIT:-3600}"
# sudo clears the environment: the setting goes through env.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$lock_wait")
failed() {
  cat "$log" >&2
  echo "deps: apt-get $1 failed (its output above); packages wanted: ${missing[*]}" >&2
  exit 1
}

# Seconds without a word from apt after which a line says what it is still
# doing (the tests shorten it).
quiet="${VANTEL_DEPS_QUIET:-30}"

# The one line said while another apt or dpkg holds the lock, from apt's
# "Could not get lock L. It is held by process N (NAME)".
waiting() {
  if [[ "$1" =~ lock\ ([^ ]+)\.\ It\ is\ held\ by\ (process\ [0-9]+( \([^\)]*\))?) ]]; then
    echo "deps: waiting for ${BASH_REMATCH[2]} to finish with the package system (${BASH_REMATCH[1]})"
  else
    echo "deps: waiting for another apt or dpkg to finish with the package system"
  fi
}

# Reads apt's output as it comes and prints the progress lines; "progress
# install" also counts the packages, and "progress MODE 1" says nothing more
# of a wait already announced. "N upgraded, M newly installed" gives the
# total, then a "Get:" line for each download and a "Setting up" line for each
# package. dpkg unpacks every package before it sets the first up, which takes
# minutes on a first install: a line at most every 10 s says how far it got.
progress() {
  local mode="$1" said_lock="${2:-0}" line="" part total=0 n got=0 unpacked=0 set_up=0 last="" shown=$SECONDS rc
  local -a f
  while :; do
    rc=0
    IFS= read -r -t "$quiet" part || rc=$?
    if [ "$rc" -gt 128 ]; then
      # Quiet a while; a line cut short by the wait is completed by the next read.
      line+="$part"
      [ -z "$last" ] || echo "  still working: $last"
      shown=$SECONDS
      continue
    fi
    line+="$part"
    [ "$rc" -eq 0 ] || [ -n "$line" ] || break
    case "$mode:$line" in
      install:*" newly installed"*)
        # "1 upgraded, 2 newly installed, 3 reinstalled, 0 to remove and 4 not upgraded."
        for n in upgraded "newly installed" reinstalled downgraded; do
          [[ "$line" =~ ([0-9]+)\ $n ]] && total=$((total + BASH_REMATCH[1]))
        done
        echo "  $line"; shown=$SECONDS ;;
      "install:Need to get "*) echo "  $line"; shown=$SECONDS ;;
      install:Get:[0-9]*)
        got=$((got + 1))
        # Get:N URI SUITE COMPONENT/ARCH? PACKAGE ARCH VERSION [SIZE]
        read -r -a f <<<"$line"
        echo "  fetched $got/$total: ${f[4]:-} ${f[7]:-} ${f[8]:-}"; shown=$SECONDS ;;
      "install:Unpacking "*)
        unpacked=$((unpacked + 1))
        if [ $((SECONDS - shown)) -ge 10 ]; then
          echo "  unpacked $unpacked/$total"; shown=$SECONDS
        fi ;;
      "install:Setting up "*)
        set_up=$((set_up + 1))
        read -r -a f <<<"$line"
        echo "  set up $set_up/$total: ${f[2]}"; shown=$SECONDS ;;
      *"Waiting for cache lock: "*)
        # apt repeats it every few seconds while it waits; one line is enough.
        [ "$said_lock" -eq 1 ] || waiting "$line"
        said_lock=1; shown=$SECONDS ;;
      *":E: Could not get lock "* | *":E: Unable to lock "*) ;;  # the caller waits or fails
      update:E:* | update:W:* | install:E:* | install:W:*) echo "  $line"; shown=$SECONDS ;;
    esac
    [ -z "$line" ] || last="$line"
    line=""
    [ "$rc" -eq 0 ] || break
  done
  return 0
}

echo "deps: ${#missing[@]} Debian package(s) missing: ${missing[*]}"
echo "deps: updating the package lists"
# apt-get update does not wait for the lists' lock as install waits for
# dpkg's: it is tried again until the other apt lets go.
try="$log.update"
trap 'rm -f "$log" "$try"' EXIT
deadline=$((SECONDS + lock_wait)); said_lock=0
until "${apt[@]}" update -q 2>&1 | tee "$try" | progress update; do
  cat "$try" >>"$log"
  lock="$(grep -m1 'E: Could not get lock ' "$try" || true)"
  [ -n "$lock" ] && [ "$SECONDS" -lt "$deadline" ] || failed update
  [ "$said_lock" -eq 1 ] || waiting "$lock"
  said_lock=1
  sleep 2
done
cat "$try" >>"$log"
echo "deps: installing (with what they need)"
if ! "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}" 2>&1 | tee -a "$log" | progress install "$said_lock"; then
  failed install
fi
for pkg in "${missing[@]}"; do
  echo "  installed $pkg $(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null || true)"
done
echo "deps: done"
