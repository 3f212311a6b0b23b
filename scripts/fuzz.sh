#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them for a while.
#   scripts/fuzz.sh                 lists the targets
#   scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options...]
# New inputs go to build-fuzz-work/TARGET; the seeds in tests/fuzz/corpus are only read. An input
# worth keeping (a fixed crash) is copied into tests/fuzz/corpus/TARGET by hand.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=$(sed -n '/^set(ZBG_FUZZ_TARGETS/,/^)/p' tests/fuzz/targets.cmake | sed '1d;$d' | tr -d ' ')
if [ $# -eq 0 ]; then
    echo "usage: scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options...]"
    echo "targets:" $targets
    exit 2
fi
target="$1"
seconds="${2:-60}"
shift $(( $# >= 2 ? 2 : 1 ))
if ! grep -qx "$target" <<<"$targets"; then
    echo "unknown target: $target (targets: $(echo $targets))" >&2
    exit 2
fi

build=build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S tests/fuzz/libfuzzer -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "fuzz_$target" >/dev/null

work="build-fuzz-work/$target"
mkdir -p "$work"
seeds=()
[ -d "tests/fuzz/corpus/$target" ] && seeds+=("tests/fuzz/corpus/$target")
# The fixtures a reader has (libFuzzer takes folders only): copied in once.
for pattern in $(sed -n "s/^set(ZBG_FUZZ_FIXTURES_$target \(.*\))\$/\1/p" tests/fuzz/targets.cmake); do
    for fixture in tests/data/$pattern; do
        cp -n "$fixture" "$work/fixture-$(basename "$fixture")"
    done
done
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$build/fuzz_$target" -max_total_time="$seconds" -artifact_prefix="$work/" "$@" "$work" "${seeds[@]}"
