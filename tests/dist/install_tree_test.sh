#!/usr/bin/env bash
# Installs into a scratch DESTDIR as `make install` does (stripped) and checks
# what lands there: both programs run, the desktop entries validate and name
# programs that were installed, the icons exist, the manual pages render, the
# programs carry no debug information; then the uninstall target removes all
# of it, folders included, so the scratch DESTDIR is empty again.
set -uo pipefail
src="$1"; build="$2"
dest="$(mktemp -d)"; logs="$(mktemp -d)"
# An install writes its list of files into the build folder; the user's own
# list (from a real `make install`) is put back afterwards.
saved="$(mktemp -d)"
for f in install_manifest.txt install_folders.txt install_destdir.txt; do
  [ -f "$build/$f" ] && cp -p "$build/$f" "$saved/$f"
done
restore() {
  for f in install_manifest.txt install_folders.txt install_destdir.txt; do
    rm -f "$build/$f"
    [ -f "$saved/$f" ] && cp -p "$saved/$f" "$build/$f"
  done
  rm -rf "$dest" "$logs" "$saved"
}
trap restore EXIT
prefix=/opt/vantel
fail=0
bad() { echo "$*"; fail=1; }

if ! DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" --strip >"$logs/install.log" 2>&1; then
  cat "$logs/install.log"; exit 1
fi
root="$dest$prefix"

# Installed stripped: the debug information stays in the build tree.
for f in "$root/bin/vantelc" "$root/bin/VantelSticky" "$root"/lib*/vantel/*.so; do
  if readelf -S "$f" | grep -qE '\.debug_(info|line)'; then bad "$f was installed with debug information"; fi
done
readelf -S "$build/toolchain/vantelc" | grep -q '\.debug_info' || bad "the build tree's vantelc lost its debug information"

# The programs run from their installed place.
"$root/bin/vantelc" --help 2>&1 | grep -q "vantelc compile" || bad "installed vantelc gives no usage"
"$root/bin/VantelSticky" --selftest >/dev/null 2>&1 || bad "installed VantelSticky --selftest failed"

# The window, text and TLS modules are installed, and vantelc opens its own:
# window mode without a display still loads the window module first.
for m in vantel-window.so vantel-text.so vantel-tls.so; do
  [ -n "$(find "$root" -name "$m")" ] || bad "module $m was not installed"
done
trace="$(env -u DISPLAY LD_DEBUG=files "$root/bin/vantelc" --window run none.kelu 2>&1)"
grep -q "file=$root/[^ ]*/vantel-window.so" <<<"$trace" || bad "installed vantelc did not open its own window module"
grep -q "DISPLAY is not set" <<<"$trace" || bad "installed window module did not answer"

for entry in vantelos vantelsticky; do
  f="$root/share/applications/$entry.desktop"
  [ -f "$f" ] || { bad "no desktop entry $entry"; continue; }
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$f" || bad "desktop entry $entry does not validate"
  fi
  exe="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$f")"
  [ -x "$root/bin/$exe" ] || bad "$entry.desktop starts $exe, which was not installed"
  icon="$(sed -n 's/^Icon=//p' "$f")"
  [ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] || bad "$entry.desktop names icon $icon, not installed"
done

for page in man1/vantelc.1 man1/VantelSticky.1 man7/vantel-asm.7; do
  f="$root/share/man/$page"
  [ -f "$f" ] || { bad "no manual page $page"; continue; }
  if command -v man >/dev/null; then
    # Hangul on the pages: render for UTF-8 whatever locale the run started in.
    text="$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$f" 2>"$logs/man.err")" || bad "man -l $page failed"
    [ -s "$logs/man.err" ] && { bad "man -l $page warned:"; cat "$logs/man.err"; }
    grep -q "^NAME" <<<"$text" || bad "manual page $page has no NAME section"
  fi
done
# Uninstalling removes every file and every folder the install made.
if ! cmake --build "$build" --target uninstall >"$logs/uninstall.log" 2>&1; then
  bad "the uninstall target failed:"; tail -5 "$logs/uninstall.log"
fi
left="$(find "$dest" -mindepth 1 | head -20)"
[ -z "$left" ] || { bad "left behind after uninstall:"; echo "$left"; }
exit "$fail"
