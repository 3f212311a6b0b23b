#!/bin/bash
# The test build builds every benchmark: each bench/<name>_bench.cpp has its program
# bench/zbg_bench_<name> in the build tree, so a change that breaks a benchmark fails the build.
#   bench_build_test.sh <source root> <build tree>
set -u
root="$1"
build="$2"
failures=0
count=0
for source in "$root"/bench/*_bench.cpp; do
    name=$(basename "$source" _bench.cpp)
    count=$((count + 1))
    if [ ! -x "$build/bench/zbg_bench_$name" ]; then
        echo "FAIL: bench/$(basename "$source") has no program bench/zbg_bench_$name in $build"
        failures=$((failures + 1))
    fi
done
if [ "$count" -eq 0 ]; then
    echo "FAIL: no benchmark sources in $root/bench"
    failures=1
fi
exit $((failures > 0))
