#!/usr/bin/env bash
# Times one zbg-harvest run with the program's fixed pauses against zbg-demo-site: one search
# whose result page lists SHOPS shops (default 200), next to the sum of the pauses it must wait
# (300 ms after the result page, 500 ms after every shop page).
#
#   bash bench/harvest_demo.sh [build folder] [shops]      default: build 200
set -euo pipefail
cd "$(dirname "$0")/.."

program="${1:-build}/bin"
shops="${2:-200}"
for exe in zbg-harvest zbg-demo-site; do
    if [ ! -x "$program/$exe" ]; then
        echo "bench: $program/$exe is missing; build first" >&2
        exit 1
    fi
done

work="$(mktemp -d)"
site_pid=""
cleanup() {
    if [ -n "$site_pid" ]; then
        kill "$site_pid" 2>/dev/null || true
        wait "$site_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/db"
cp "$program/db/zbg_data.db" "$work/db/"
"$program/zbg-demo-site" --port 0 --shops "$shops" >"$work/site.txt" &
site_pid=$!
for _ in $(seq 100); do
    base="$(head -n 1 "$work/site.txt")"
    [[ "$base" == http://127.0.0.1:* ]] && break
    sleep 0.1
done

"$program/zbg-harvest" --folder "$work" --base-url "$base" --refresh-areas >/dev/null 2>&1
"$program/zbg-harvest" --folder "$work" --base-url "$base" --refresh-genres >/dev/null 2>&1

start=$(date +%s.%N)
"$program/zbg-harvest" --folder "$work" --base-url "$base" --out "$work/out" --prefectures 13 --genres all 2>/dev/null
end=$(date +%s.%N)

rows=$(($(wc -l <"$work/out.csv") - 1))
awk -v s="$start" -v e="$end" -v rows="$rows" 'BEGIN {
    wall = e - s
    pauses = 0.3 + 0.5 * rows
    printf "shops written: %d\nwall time:     %.2f s\nfixed pauses:  %.2f s\nthe rest:      %.2f s (%.1f ms per page)\n",
           rows, wall, pauses, wall - pauses, 1000 * (wall - pauses) / (rows + 1)
}'
