#!/bin/bash
# The build's layer check on copies of src/: it passes on the tree as it is and fails, naming the
# line, on each kind of include that crosses the layering.
#   layer_check_test.sh <source root>
set -u
root="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

check() { # check <src copy>: the check's exit status, its output in $scratch/out
    cmake -DZBG_SRC="$1" -DZBG_STAMP="$scratch/stamp" -P "$root/cmake/CheckLayers.cmake" >"$scratch/out" 2>&1
}

cp -r "$root/src" "$scratch/clean"
if ! check "$scratch/clean"; then
    echo "FAIL: the tree as it is was refused:"; cat "$scratch/out"; failures=$((failures + 1))
fi

# name | file that gets the line | the line | text the refusal must hold
cases=(
    "back edge quoted|store/refresh.h|#include \"shell/dialogs.h\"|includes shell/dialogs.h"
    "back edge angle|store/refresh.h|#include <shell/dialogs.h>|shell/dialogs.h"
    "up and over|harvest/worker.h|#include <../src/shell/run_view.h>|../src/shell/run_view.h"
    "macro include|common/text.h|#include ZBG_HEADER|ZBG_HEADER"
    "Qt in the core|common/text.h|#include <QString>|QString"
    "relative quoted|harvest/worker.h|#include \"../shell/run_view.h\"|../shell/run_view.h"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name file line expected <<<"$c"
    rm -rf "$scratch/bad"
    cp -r "$root/src" "$scratch/bad"
    printf '%s\n' "$line" >>"$scratch/bad/$file"
    if check "$scratch/bad"; then
        echo "FAIL: $name: the check passed with: $line"; failures=$((failures + 1))
    elif ! grep -qF -- "$expected" "$scratch/out" || ! grep -qF -- "src/$file" "$scratch/out"; then
        echo "FAIL: $name: the refusal does not name src/$file and $expected:"; cat "$scratch/out"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "layer check: all cases as expected"
exit $((failures > 0))
