#!/usr/bin/env bash
# Installs into a scratch DESTDIR and checks what lands there: both programs
# run, the desktop entries validate and name programs that were installed,
# the icons exist, and both manual pages render.
set -uo pipefail
src="$1"; build="$2"
dest="$(mktemp -d)"; trap 'rm -rf "$dest"' EXIT
prefix=/opt/vantel
fail=0
bad() { echo "$*"; fail=1; }

if ! DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >"$dest/install.log" 2>&1; then
  cat "$dest/install.log"; exit 1
fi
root="$dest$prefix"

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

for page in vantelc VantelSticky; do
  f="$root/share/man/man1/$page.1"
  [ -f "$f" ] || { bad "no manual page $page"; continue; }
  if command -v man >/dev/null; then
    text="$(MANWIDTH=80 man -l "$f" 2>"$dest/man.err")" || bad "man -l $page failed"
    [ -s "$dest/man.err" ] && { bad "man -l $page warned:"; cat "$dest/man.err"; }
    grep -q "^NAME" <<<"$text" || bad "manual page $page has no NAME section"
  fi
done
exit "$fail"
