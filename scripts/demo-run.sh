#!/usr/bin/env bash
# The demo on an already built program folder: starts zbg-demo-site on a free loopback port, points
# the folder's db/zbg.ini at it, fetches both master lists from it with zbg-harvest, then opens the
# window. Without a screen (no DISPLAY or WAYLAND_DISPLAY, or the window cannot start) it harvests a
# small choice with zbg-harvest instead, into demo.csv beside the program folder, and shows the
# first rows. The file is a UTF-8 CSV, which keeps the characters Shift-JIS lacks that some demo
# shops carry. The demo site stops when the window closes or the harvest ends.
#
#   bash scripts/demo-run.sh build/bin
#   ZBG_DEMO_SHOPS=30            shops on every result page (default 10)
#   ZBG_DEMO_PREFECTURES=13,27   prefectures of the harvest without a screen (default Tokyo and Osaka)
#   ZBG_DEMO_GENRES=all          genre tree nodes of that harvest (default every genre)
set -euo pipefail

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: scripts/demo-run.sh PROGRAM_FOLDER" >&2
    exit 2
fi
program="$1"
for exe in zbg zbg-harvest zbg-demo-site; do
    if [ ! -x "$program/$exe" ]; then
        echo "demo: $program/$exe was not built" >&2
        exit 1
    fi
done
shops="${ZBG_DEMO_SHOPS:-10}"
prefectures="${ZBG_DEMO_PREFECTURES:-13,27}"
genres="${ZBG_DEMO_GENRES:-all}"
csv="$(dirname "$program")/demo.csv"

# The demo site picks a free port itself and prints its address as its first line.
site_out="$(mktemp)"
"$program/zbg-demo-site" --port 0 --shops "$shops" >"$site_out" &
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

# BaseUrl in section Site of the folder's db/zbg.ini, saved as the window saves it: every other line
# of the file (the window's settings) stays as it is.
"$program/zbg-harvest" --set-base-url "$base"

"$program/zbg-harvest" --refresh-areas
"$program/zbg-harvest" --refresh-genres

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    # Not exec: the demo site is stopped when the window closes. The window ends with status 2
    # only when it cannot reach the screen.
    status=0
    "$program/zbg" || status=$?
    if [ "$status" -ne 2 ]; then
        exit "$status"
    fi
    echo "demo: the window could not start; harvesting without it" >&2
else
    echo "demo: no screen here (neither DISPLAY nor WAYLAND_DISPLAY is set); harvesting without the window" >&2
fi

# With every genre chosen, one search per prefecture: its result page, then each shop page, with
# the program's pauses of 300 ms and 500 ms after them.
took=""
if [ "$genres" = all ] && [[ "$prefectures" =~ ^[0-9]+(,[0-9]+)*$ ]]; then
    searches=$(($(tr -cd , <<<"$prefectures" | wc -c) + 1))
    took=", about $((searches * (3 + 5 * shops) / 10 + 1)) s"
fi
echo "demo: zbg-harvest --prefectures $prefectures --genres $genres ($shops shops a search$took)" >&2
status=0
"$program/zbg-harvest" --out "$csv" --format utf8 --prefectures "$prefectures" --genres "$genres" || status=$?
if [ "$status" -ne 0 ]; then
    echo "demo: zbg-harvest ended with status $status" >&2
    exit "$status"
fi

# The file is UTF-8 with CR LF, its header led by a byte order mark; values are quoted, a quote
# inside doubled, and a value may hold a line break, so lines are joined until their quotes pair up.
sed '1s/^\xEF\xBB\xBF//' "$csv" | LC_ALL=C awk -v file="$csv" -v shown=5 '
    BEGIN {
        for (i = 1; i < 256; i++) {
            byte[sprintf("%c", i)] = i
        }
    }
    function quotes(text,    copy) {
        copy = text
        return gsub(/"/, "", copy)
    }
    # Splits one row into value[1..n]; returns n.
    function split_row(row,    n, i, c, inside, v) {
        n = 0
        v = ""
        inside = 0
        for (i = 1; i <= length(row); i++) {
            c = substr(row, i, 1)
            if (inside) {
                if (c == "\"" && substr(row, i + 1, 1) == "\"") {
                    v = v c
                    i++
                } else if (c == "\"") {
                    inside = 0
                } else {
                    v = v c
                }
            } else if (c == "\"") {
                inside = 1
            } else if (c == ",") {
                value[++n] = v
                v = ""
            } else {
                v = v c
            }
        }
        if (v != "") {
            value[++n] = v
        }
        return n
    }
    # The UTF-8 character at i: its bytes and its columns on a terminal, two for the wide ones,
    # one for ASCII and half-width katakana (U+FF61 to U+FF9F).
    function char_bytes(text, i,    b) {
        b = byte[substr(text, i, 1)]
        return b < 192 ? 1 : b < 224 ? 2 : b < 240 ? 3 : 4
    }
    function char_width(text, i, n,    second) {
        if (n < 3) {
            return 1
        }
        second = byte[substr(text, i + 1, 1)]
        if (n == 3 && byte[substr(text, i, 1)] == 239 &&
            (second == 189 && byte[substr(text, i + 2, 1)] >= 161 || second == 190)) {
            return 1
        }
        return 2
    }
    function width(text,    i, n, w) {
        w = 0
        for (i = 1; i <= length(text); i += n) {
            n = char_bytes(text, i)
            w += char_width(text, i, n)
        }
        return w
    }
    # The text cut to at most limit columns (".." marks a cut) and padded to limit.
    function cell(text, limit,    out, used, i, n, w) {
        gsub(/[\r\n\t]+/, " ", text)
        if (width(text) > limit) {
            out = ""
            used = 0
            for (i = 1; i <= length(text); i += n) {
                n = char_bytes(text, i)
                w = char_width(text, i, n)
                if (used + w > limit - 2) {
                    break
                }
                out = out substr(text, i, n)
                used += w
            }
            text = out ".."
        }
        for (w = width(text); w < limit; w++) {
            text = text " "
        }
        return text
    }
    # Shop name, genre, address, phone.
    function line(row) {
        split_row(row)
        return "  " cell(value[2], 26) "  " cell(value[4], 16) "  " cell(value[7], 34) "  " value[9]
    }
    {
        sub(/\r$/, "")
        row = pending ? row "\n" $0 : $0
        pending = quotes(row) % 2 == 1
        if (pending) {
            next
        }
        if (count == 0) {
            header = line(row)
        } else if (count <= shown) {
            table[count] = line(row)
        }
        count++
    }
    END {
        rows = count > 0 ? count - 1 : 0
        printf "demo: %s holds %d shop rows (UTF-8, 46 columns)\n", file, rows
        if (rows == 0) {
            exit
        }
        printf "demo: the first %d, decoded:\n%s\n", rows < shown ? rows : shown, header
        for (i = 1; i <= rows && i <= shown; i++) {
            print table[i]
        }
    }'
echo "demo: for the window, run bash scripts/demo.sh on a desktop (or start $program/zbg there): tick areas and genres, press 取得開始"
