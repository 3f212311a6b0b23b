#!/usr/bin/env bash
# cmake --install into a fresh prefix, then again over it: the first lays out the program folder and
# the desktop entry, the second keeps the master lists the user refreshed in the meantime.
#   install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

program="$prefix/lib/zbg"
for exe in zbg zbg-harvest zbg-demo-site; do
    [ -x "$program/$exe" ] || fail "$program/$exe missing"
    [ "$(readlink -f "$prefix/bin/$exe")" = "$(readlink -f "$program/$exe")" ] || fail "bin/$exe does not lead to the program folder"
done
db="$program/db/zbg_data.db"
[ "$(sqlite3 "$db" "SELECT count(*) FROM T01_AREA")" = 47 ] || fail "installed database does not hold the 47 prefectures"

# Started through its link, the program still finds its database in the program folder: it stops
# at the missing site address, not at a missing database.
status=0
message="$("$prefix/bin/zbg-harvest" --refresh-areas 2>&1)" || status=$?
[ "$status" = 2 ] && [[ "$message" == *サイトのアドレスが設定されていません* ]] ||
    fail "bin/zbg-harvest did not find its program folder: $status $message"

desktop="$prefix/share/applications/zbg.desktop"
grep -qx "Name=ズンベログルメ店舗情報取得ソフト" "$desktop" || fail "desktop entry without its Japanese name"
grep -qx "Icon=zbg" "$desktop" || fail "desktop entry without its icon"
grep -qx "Exec=\"$program/zbg\"" "$desktop" || fail "desktop entry does not start the installed window"
[ -f "$prefix/share/icons/hicolor/scalable/apps/zbg.svg" ] || fail "icon missing"
# Menus file the program under exactly one of the main categories.
main_categories="AudioVideo Audio Video Development Education Game Graphics Network Office Science Settings System Utility"
categories="$(sed -n 's/^Categories=//p' "$desktop")"
mains=0
for category in ${categories//;/ }; do
    [[ " $main_categories " == *" $category "* ]] && mains=$((mains + 1))
done
[ "$mains" = 1 ] || fail "desktop entry has $mains main categories: $categories"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop entry not valid"
fi

# A refresh changes the lists; installing again must not put the delivered ones back.
sqlite3 "$db" "UPDATE T01_AREA SET AreaName = 'refreshed' WHERE AreaNum = 1"
cmake --install "$build" --prefix "$prefix" >/dev/null
[ "$(sqlite3 "$db" "SELECT AreaName FROM T01_AREA WHERE AreaNum = 1")" = refreshed ] ||
    fail "a second install replaced the user's database"

# A folder without a database gets the delivered one again.
rm "$db"
cmake --install "$build" --prefix "$prefix" >/dev/null
[ "$(sqlite3 "$db" "SELECT count(*) FROM T01_AREA WHERE AreaName = 'refreshed'")" = 0 ] || fail "missing database not restored"
echo "install: program folder, desktop entry and kept database checked"
