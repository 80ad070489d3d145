#!/usr/bin/env bash
# The assembly reference the build writes (vantel-asm(7)) against the
# assembler itself: it renders without warnings, every name it lists is one
# the assembler takes for the opcode it gives, it lists as many names as the
# assembler has, and its string example runs as it says.
set -uo pipefail
build="$(cd "$1" && pwd)"
page="$build/doc/vantel-asm.7"
vantelc="$build/toolchain/vantelc"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "$*"; fail=1; }

[ -f "$page" ] || { echo "no $page"; exit 1; }
# The page holds Hangul: in the POSIX locale a bare system or CI starts in,
# man renders for ASCII and warns about every syllable.
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" >"$work/page.txt" 2>"$work/man.err" || bad "man -l failed"
[ -s "$work/man.err" ] && { bad "man -l warned:"; cat "$work/man.err"; }

# Entries: ".TP", ".B NAME", then "NUMBER, family ...".
awk '/^\.TP$/ {getline n; getline d; sub(/^\.B /, "", n); split(d, a, ","); print n "\t" a[1]}' "$page" \
  | sed 's/\\-/-/g; s/\\&//g; s/\\e/\\/g' >"$work/names.tsv"
# Each entry names the interpreter source that registers the opcode.
unplaced="$(awk '/^\.TP$/ {getline n; getline d; if (d !~ /\(vm\/[a-z0-9_]+\/[a-z0-9_]+\.cpp\)/) print n}' "$page")"
[ -z "$unplaced" ] || bad "entries without the source of their handler: $(head -3 <<<"$unplaced")"
count="$(wc -l <"$work/names.tsv")"
[ "$count" -eq 342 ] || bad "the page lists $count names, the assembler has 342"

# All names in one source, one a line: none is unknown, and each assembles
# to the cubes of the opcode the page gives it: one instruction cube below
# 729, the number and MACRO from there on, the same as its other names.
cd "$work"
cut -f1 names.tsv >all.asm
"$vantelc" compile all.asm all.kelu >/dev/null 2>all.err
[ -s all.err ] && { bad "the assembler does not take names of the page:"; head -5 all.err; }
awk -F'\t' '
  NR == FNR { name[NR] = $1; op[NR] = $2 + 0; n = NR; next }
  { cube[++c] = $0 }
  END {
    at = 1
    for (i = 1; i <= n; i++) {
      k = op[i] >= 729 ? 2 : 1
      text = cube[at]; if (k == 2) text = text "|" cube[at + 1]
      at += k
      if ((op[i] in seen) && seen[op[i]] != text) { print "not the cubes of its opcode: " name[i]; bad = 1 }
      seen[op[i]] = text
    }
    if (at - 1 != c) { print "cube count " c ", the page makes " at - 1; bad = 1 }
    exit bad
  }' names.tsv <(fold -w 28 all.kelu) || bad "names and cubes disagree"

# The example of the Strings section.
sed -n '/^\.SS Strings/,/^\.SS Division/p' "$page" | sed -n '/^\.nf/,/^\.fi/p' | grep -v '^\.' >example.asm
out="$("$vantelc" exec example.asm 2>&1)"
grep -qx "Hi" <<<"$out" || bad "the string example printed: $out"

# The example of the collector's section: its last line's result.
sed -n '/^\.SS Strings and the collector/,/^\.SH/p' "$page" | sed -n '/^\.nf/,/^\.fi/p' | grep -v '^\.' \
  | sed 's/\\-/-/g' >collector.asm
printf 'HALT\n' >>collector.asm
out="$("$vantelc" exec collector.asm 2>&1)"
grep -qx '결과: 65' <<<"$out" || bad "the collector example left: $out"

# The examples of the Division section, each line on its own: the result
# its comment gives.
sed -n '/^\.SS Division/,/^\.SS Opcodes/p' "$page" | sed -n '/^\.nf/,/^\.fi/p' | grep -v '^\.' \
  | sed 's/\\-/-/g' >division.txt
[ "$(wc -l <division.txt)" -eq 4 ] || bad "the division example has $(wc -l <division.txt) lines, not 4"
while IFS= read -r line; do
  code="${line%%;*}"
  want="$(sed 's/^[^;]*; *//; s/ .*//' <<<"$line")"
  printf '%s\n' "$code" >division.asm
  out="$("$vantelc" exec division.asm 2>&1)"
  grep -qx "결과: $want" <<<"$out" || bad "'$code' gave '$out', the page says $want"
done <division.txt
exit "$fail"
