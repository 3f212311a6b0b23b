#!/usr/bin/env bash
# Tries the whole program offline: builds it, starts zbg-demo-site on a free loopback port, points
# the program folder's db/zbg.ini at it, fetches both master lists from it with zbg-harvest and
# opens the window, ready for a run. Closing the window stops the demo site.
#
#   bash scripts/demo.sh            build into build/ and start
#   ZBG_DEMO_SHOPS=30 bash scripts/demo.sh   more shops per result page (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZBG_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"

program=build/bin
for exe in zbg zbg-harvest zbg-demo-site; do
    if [ ! -x "$program/$exe" ]; then
        echo "demo: $program/$exe was not built" >&2
        exit 1
    fi
done

# The demo site picks a free port itself and prints its address as its first line.
site_out="$(mktemp)"
"$program/zbg-demo-site" --port 0 --shops "${ZBG_DEMO_SHOPS:-10}" >"$site_out" &
site_pid=$!
stop_site() {
    kill "$site_pid" 2>/dev/null || true
    wait "$site_pid" 2>/dev/null || true
    rm -f "$site_out"
}
trap stop_site EXIT

base=""
for _ in $(seq 100); do
    base="$(head -n 1 "$site_out")"
    if [[ "$base" == http://127.0.0.1:* ]]; then
        break
    fi
    if ! kill -0 "$site_pid" 2>/dev/null; then
        echo "demo: zbg-demo-site did not start" >&2
        exit 1
    fi
    sleep 0.1
done
if [[ "$base" != http://127.0.0.1:* ]]; then
    echo "demo: zbg-demo-site gave no address" >&2
    exit 1
fi
echo "demo: the demo site answers at $base" >&2

# BaseUrl in section Site of db/zbg.ini; every other line of the file (the window's settings in
# section Config) stays as it is. Section and key names match in any letter case, as the program
# reads them.
ini="$program/db/zbg.ini"
touch "$ini"
LC_ALL=C awk -v url="$base" '
    function put() { printf "BaseUrl=%s\r\n", url; done = 1 }
    {
        line = $0
        sub(/\r$/, "", line)
        name = line
        gsub(/^[ \t]+|[ \t]+$/, "", name)
        if (name ~ /^\[.*\]$/) {
            if (in_site && !done) put()
            in_site = !done && tolower(name) == "[site]"
        } else if (in_site && !done && tolower(name) ~ /^baseurl[ \t]*=/) {
            put()
            next
        }
        print
    }
    END {
        if (!done) {
            if (!in_site) printf "[Site]\r\n"
            put()
        }
    }' "$ini" >"$ini.new"
mv "$ini.new" "$ini"

"$program/zbg-harvest" --refresh-areas
"$program/zbg-harvest" --refresh-genres

# Not exec: the demo site is stopped when the window closes.
status=0
"$program/zbg" || status=$?
exit "$status"
