#!/usr/bin/env bash
# Installs into a scratch DESTDIR as `make install` does (stripped) and checks
# what lands there: both programs run, the desktop entries validate and name
# programs that were installed, the icons exist, the manual pages render, the
# programs carry no debug information. Then installs to two places, removed
# in either order as `make uninstall PREFIX=... DESTDIR=...` removes them:
# each removal takes all of that install, folders included, and nothing of
# the other.
set -uo pipefail
src="$1"; build="$2"
dest="$(mktemp -d)"; dest2="$(mktemp -d)"; logs="$(mktemp -d)"
# An install records what it did in the build folder; the user's own records
# (of a real `make install`) are put back afterwards.
saved="$(mktemp -d)"
[ -f "$build/install_manifest.txt" ] && cp -p "$build/install_manifest.txt" "$saved/"
[ -d "$build/installs" ] && cp -a "$build/installs" "$saved/"
restore() {
  rm -rf "$build/install_manifest.txt" "$build/installs"
  [ -f "$saved/install_manifest.txt" ] && cp -p "$saved/install_manifest.txt" "$build/"
  [ -d "$saved/installs" ] && cp -a "$saved/installs" "$build/"
  rm -rf "$dest" "$dest2" "$logs" "$saved"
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
# A second install elsewhere, then removals in any order. `make uninstall`
# runs the same script with build/installs.
install_to() {  # DESTDIR PREFIX
  DESTDIR="$1" cmake --install "$build" --prefix "$2" --strip >"$logs/install.log" 2>&1 ||
    { bad "install to $1$2 failed:"; tail -5 "$logs/install.log"; }
}
uninstall_from() {  # DESTDIR PREFIX (empty: the one install under DESTDIR)
  local prefix=()
  [ -z "$2" ] || prefix=(-DPREFIX="$2")
  DESTDIR="$1" cmake -DRECORDS="$build/installs" "${prefix[@]}" -P "$src/cmake/uninstall.cmake" \
    >"$logs/uninstall.log" 2>&1
}
# The uninstall takes an empty DESTDIR itself away, as a folder the install made.
is_empty() { [ ! -e "$1" ] || [ -z "$(find "$1" -mindepth 1 | head -1)" ]; }
install_to "$dest2" /usr
uninstall_from "$dest" "$prefix" || { bad "uninstall of the first install failed:"; tail -5 "$logs/uninstall.log"; }
is_empty "$dest" || { bad "left behind after uninstall:"; find "$dest" -mindepth 1 | head -20; }
[ -x "$dest2/usr/bin/vantelc" ] || bad "removing the first install took the second's vantelc"
# Removed once: a second time says so and names what is left to remove.
if uninstall_from "$dest" "$prefix"; then bad "a second uninstall of the same install passed"; fi
grep -q "nothing to uninstall" "$logs/uninstall.log" || bad "second uninstall: $(cat "$logs/uninstall.log")"
grep -qF "make uninstall PREFIX=/usr DESTDIR=$dest2" "$logs/uninstall.log" ||
  bad "second uninstall does not name the install left: $(cat "$logs/uninstall.log")"
# Installed twice to one place (the prefix written two ways): one removal
# takes it, while the other install stays recorded.
install_to "$dest" "$prefix/"
install_to "$dest" "$prefix"
uninstall_from "$dest" "$prefix" || { bad "uninstall after two installs failed:"; tail -5 "$logs/uninstall.log"; }
is_empty "$dest" || { bad "left behind after two installs and an uninstall:"; find "$dest" -mindepth 1 | head; }
# The uninstall target, DESTDIR alone: the one install there.
if ! DESTDIR="$dest2" cmake --build "$build" --target uninstall >"$logs/uninstall.log" 2>&1; then
  bad "the uninstall target failed:"; tail -5 "$logs/uninstall.log"
fi
is_empty "$dest2" || { bad "left behind by the uninstall target:"; find "$dest2" -mindepth 1 | head; }
exit "$fail"
