#!/usr/bin/env bash
# The demo on a machine without a screen, on the built programs without building anything: the
# refreshes, then a harvest of one prefecture and one genre (two shops) instead of the window, its
# file and the table of its first rows; once with no display at all, once with a display that does
# not answer, where the window itself gives up.
#   demo_run_test.sh PROGRAM_FOLDER DELIVERED_DB DEMO_RUN_SCRIPT
set -euo pipefail
built="$1"
delivered_db="$2"
demo_run="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A display number nobody serves: neither its socket file nor its abstract socket exists.
display=4187
while [ -e "/tmp/.X11-unix/X$display" ] || grep -q "@/tmp/.X11-unix/X$display\$" /proc/net/unix; do
    display=$((display + 1))
done

# One search: Tokyo, the first genre node, two shops on its result page.
run_demo() {
    local case="$1"
    shift
    local program="$work/$case/bin"
    mkdir -p "$program/db"
    cp "$built/zbg" "$built/zbg-harvest" "$built/zbg-demo-site" "$program/"
    cp "$delivered_db" "$program/db/zbg_data.db"
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE \
        ZBG_DEMO_PREFECTURES=13 ZBG_DEMO_GENRES=1 ZBG_DEMO_SHOPS=2 "$@" \
        bash "$demo_run" "$program" >"$work/$case/out.txt" 2>"$work/$case/err.txt" </dev/null || status=$?
    [ "$status" = 0 ] || fail "$case: status $status: $(cat "$work/$case/err.txt")"
}

check_harvest() {
    local case="$1"
    local out="$work/$case/out.txt"
    local err="$work/$case/err.txt"
    local csv="$work/$case/demo.csv"
    [ -f "$csv" ] || fail "$case: no demo.csv beside the program folder"
    # The header and two rows, each ending in CR LF.
    [ "$(tr -cd '\n' <"$csv" | wc -c)" = 3 ] && [ "$(tr -cd '\r' <"$csv" | wc -c)" = 3 ] ||
        fail "$case: demo.csv does not hold a header and two rows"
    grep -qx "demo: $csv holds 2 shop rows (UTF-8, 46 columns)" "$out" ||
        fail "$case: no row count: $(cat "$out")"
    # A UTF-8 file: its byte order mark comes first.
    [ "$(head -c 3 "$csv" | od -An -tx1 | tr -d ' \n')" = efbbbf ] || fail "$case: demo.csv does not begin with a UTF-8 mark"
    grep -q '^\[1/1\] 東京都' "$err" || fail "$case: no progress of the search: $(cat "$err")"

    # The first row of the table shows the first shop's name, genre, address and phone, as the
    # file holds them.
    local first
    first="$(sed -n 2p "$csv" | tr -d '\r')"
    local name genre address phone
    name="$(awk -F'","' '{ print $2 }' <<<"$first")"
    genre="$(awk -F'","' '{ print $4 }' <<<"$first")"
    address="$(awk -F'","' '{ print $7 }' <<<"$first")"
    phone="$(awk -F'","' '{ print $9 }' <<<"$first")"
    [ -n "$name" ] && [ -n "$address" ] && [ -n "$phone" ] || fail "$case: first row without name, address or phone: $first"
    local header row
    header="$(grep -A1 '^demo: the first 2, decoded:$' "$out" | sed -n 2p)"
    row="$(grep -A2 '^demo: the first 2, decoded:$' "$out" | sed -n 3p)"
    [[ "$header" == "  店名 "*"電話番号1" ]] || fail "$case: no table header: $header"
    [[ "$row" == "  $name "* ]] || fail "$case: the table does not start with the shop name $name: $row"
    [[ "$row" == *" ${genre:0:4}"* ]] || fail "$case: the table does not show the genre $genre: $row"
    [[ "$row" == *" ${address:0:10}"* ]] || fail "$case: the table does not show the address $address: $row"
    [[ "$row" == *" $phone" ]] || fail "$case: the table does not end with the phone $phone: $row"
    grep -q '^demo: for the window, run bash scripts/demo.sh on a desktop' "$out" || fail "$case: no word on the window"

    # The demo site is gone with the script.
    local port
    port="$(sed -n 's|^demo: the demo site answers at http://127\.0\.0\.1:\([0-9]*\)$|\1|p' "$err")"
    [ -n "$port" ] || fail "$case: no demo site address"
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        fail "$case: the demo site still answers on $port"
    fi
}

run_demo no_display
check_harvest no_display
grep -q '^demo: no screen here' "$work/no_display/err.txt" || fail "no_display: no word on the missing screen"
! grep -q '^zbg:' "$work/no_display/err.txt" || fail "no_display: the window was started"

run_demo display_not_answering "DISPLAY=:$display"
check_harvest display_not_answering
[ "$(grep -c '^zbg: 画面に接続できません。デスクトップで起動するか zbg-harvest を使ってください。$' "$work/display_not_answering/err.txt")" = 1 ] ||
    fail "display_not_answering: the window did not give up with its line: $(cat "$work/display_not_answering/err.txt")"
grep -q '^demo: the window could not start; harvesting without it$' "$work/display_not_answering/err.txt" ||
    fail "display_not_answering: no word on the window"
echo "demo-run: headless harvest, its file and table checked without a display and with one that does not answer"
