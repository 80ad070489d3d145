#!/usr/bin/env bash
# Checks that every C and C++ source of the tree is as .clang-format lays it
# out. The layout differs between clang-format releases, so the check runs
# only with the release the tree is formatted with; another one says so in a
# line and passes. Format a change with:
#   git diff --name-only | grep -E '\.(cpp|h|c)$' | xargs clang-format-14 -i
set -euo pipefail
cd "$(dirname "$0")/.."
WANT=14
fmt=""
for c in "clang-format-$WANT" clang-format; do
    if command -v "$c" >/dev/null 2>&1 &&
       "$c" --version | grep -Eq "version $WANT\."; then
        fmt="$c"
        break
    fi
done
if [ -z "$fmt" ]; then
    echo "format check skipped: clang-format $WANT is not installed"
    exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
files=$(git ls-files '*.cpp' '*.h' '*.c')
if ! echo "$files" | xargs "$fmt" --dry-run --Werror 2>"$log"; then
    grep -E '^[^ ].*(warning|error):' "$log" | sed 's/: warning:.*//; s/: error:.*//' |
        cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
    echo "run: git ls-files '*.cpp' '*.h' '*.c' | xargs $fmt -i"
    exit 1
fi
echo "format check: $(echo "$files" | wc -l) files as .clang-format lays them out"
