#!/usr/bin/env bash
# Tries the whole program offline: builds it, then runs scripts/demo-run.sh on build/bin. That
# starts zbg-demo-site on a free loopback port, points db/zbg.ini at it, fetches both master lists
# from it with zbg-harvest and opens the window, ready for a run; closing the window stops the demo
# site. Without a screen it harvests two prefectures with zbg-harvest into build/demo.csv (a UTF-8
# CSV) instead and shows the first rows.
#
#   bash scripts/demo.sh            build into build/ and start
#   ZBG_DEMO_SHOPS=30 bash scripts/demo.sh   more shops per result page (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZBG_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"

exec bash scripts/demo-run.sh build/bin
