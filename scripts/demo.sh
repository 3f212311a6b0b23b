#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZBG_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"

if [ -x build/bin/zbg ]; then
    exec build/bin/zbg
fi
echo "Built into build/bin. The window is not part of this build yet." >&2
