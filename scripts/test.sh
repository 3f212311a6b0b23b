#!/usr/bin/env bash
# Builds the whole project with the tests and runs them.
#   scripts/test.sh          AddressSanitizer + UndefinedBehaviorSanitizer (the default, what CI runs)
#   scripts/test.sh tsan     ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

mode="${1:-asan}"
case "$mode" in
    asan) options=(-DZBG_SANITIZE=ON) ;;
    tsan) options=(-DZBG_TSAN=ON) ;;
    *) echo "usage: scripts/test.sh [asan|tsan]" >&2; exit 2 ;;
esac

build="build-$mode"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZBG_BUILD_TESTS=ON "${options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp}"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
