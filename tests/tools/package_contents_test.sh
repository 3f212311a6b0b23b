#!/usr/bin/env bash
# The Debian package made by scripts/package.sh: every file in its place with its mode, the
# dependencies, no demo site, lintian without an error, the metainfo accepted by appstreamcli, the
# desktop entry valid, the man pages without a warning, the icons the same pictures as the window's.
#   package_contents_test.sh PACKAGE_BUILD_DIR SOURCE_DIR
set -euo pipefail
package_dir="$1"
source_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

debs=("$package_dir"/zbg_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "not one package in $package_dir: ${debs[*]}"
deb="${debs[0]}"
version="$(sed -n 's/^project(zbg VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")"
[ "$(basename "$deb")" = "zbg_${version}_$(dpkg --print-architecture).deb" ] || fail "package named $(basename "$deb")"

echo "== lintian"
lintian_out="$work/lintian.txt"
status=0
lintian --fail-on error --display-level '>=info' "$deb" >"$lintian_out" 2>&1 || status=$?
cat "$lintian_out"
[ "$status" = 0 ] || fail "lintian found errors (status $status)"
! grep -q '^E: ' "$lintian_out" || fail "lintian: error tags"

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -c "$deb" >"$work/listing.txt"

# Each file in its place, with its mode, owned by root.
expect_file() {
    local path="$1" mode="$2"
    local line
    line="$(awk -v p="./$path" '$6 == p' "$work/listing.txt")"
    [ -n "$line" ] || fail "$path not in the package"
    [ "$(awk '{ print $1 }' <<<"$line")" = "$mode" ] || fail "$path has mode $(awk '{ print $1 }' <<<"$line"), not $mode"
    [ "$(awk '{ print $2 }' <<<"$line")" = root/root ] || fail "$path not owned by root: $line"
}
expect_file usr/bin/zbg -rwxr-xr-x
expect_file usr/bin/zbg-harvest -rwxr-xr-x
expect_file usr/share/zbg/zbg_data.db -rw-r--r--
expect_file usr/share/applications/zbg.desktop -rw-r--r--
expect_file usr/share/icons/hicolor/scalable/apps/zbg.svg -rw-r--r--
for size in 16 24 32 48 64 128 256; do
    expect_file "usr/share/icons/hicolor/${size}x${size}/apps/zbg.png" -rw-r--r--
    cmp -s "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/zbg.png" "$source_dir/install/icons/zbg-$size.png" ||
        fail "the ${size}px icon is not the window's"
done
cmp -s "$work/root/usr/share/icons/hicolor/scalable/apps/zbg.svg" "$source_dir/install/zbg.svg" || fail "the svg is not the window's"
expect_file usr/share/metainfo/jp.example.zbg.metainfo.xml -rw-r--r--
expect_file usr/share/man/man1/zbg.1.gz -rw-r--r--
expect_file usr/share/man/man1/zbg-harvest.1.gz -rw-r--r--
expect_file usr/share/bash-completion/completions/zbg-harvest -rw-r--r--
expect_file usr/share/doc/zbg/copyright -rw-r--r--
expect_file usr/share/doc/zbg/changelog.gz -rw-r--r--
# Directories are 0755; nothing but these files and their folders.
! awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' "$work/listing.txt" | grep -q . || fail "a folder without mode 0755"
files="$(awk '$1 !~ /^d/ { print $6 }' "$work/listing.txt" | wc -l)"
[ "$files" = 18 ] || fail "$files files in the package, not 18: $(awk '$1 !~ /^d/ { print $6 }' "$work/listing.txt")"
! grep -q 'demo' "$work/listing.txt" || fail "the demo site is in the package"
[ "$(sqlite3 "$work/root/usr/share/zbg/zbg_data.db" "SELECT count(*) FROM T01_AREA")" = 47 ] ||
    fail "the delivered lists do not hold the 47 prefectures"

# The programs find the delivered lists of /usr, not a folder of their own.
grep -qx 'Exec=zbg' "$work/root/usr/share/applications/zbg.desktop" || fail "desktop entry does not start /usr/bin/zbg"
grep -qx 'Icon=zbg' "$work/root/usr/share/applications/zbg.desktop" || fail "desktop entry without the icon"
desktop-file-validate "$work/root/usr/share/applications/zbg.desktop" || fail "desktop entry not valid"

echo "== appstreamcli"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/jp.example.zbg.metainfo.xml" ||
    fail "appstreamcli refuses the metainfo"
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"/>" \
    "$work/root/usr/share/metainfo/jp.example.zbg.metainfo.xml" || fail "metainfo without the release $version"

# The man pages as lintian reads them: no warning from groff.
for page in zbg zbg-harvest; do
    warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
        "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "man page $page: $warnings"
done
zcat "$work/root/usr/share/doc/zbg/changelog.gz" | head -1 | grep -q "^zbg ($version) " || fail "changelog not of $version"

# Stripped programs that need no library of the build machine's own.
for exe in zbg zbg-harvest; do
    file "$work/root/usr/bin/$exe" | grep -q ', stripped' || fail "$exe not stripped"
done
depends="$(dpkg-deb -f "$deb" Depends)"
recommends="$(dpkg-deb -f "$deb" Recommends)"
echo "Depends: $depends"
echo "Recommends: $recommends"
for needed in libqt6widgets6 libqt6network6 libqt6dbus6 libsqlite3-0 libcurl4 libxlsxwriter4 libc6 libstdc++6 \
    fonts-ipafont-gothic libqt6svg6 qt6-translations-l10n ca-certificates; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed"
done
for wanted in xdg-utils qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme; do
    [[ ", $recommends," == *", $wanted"[\ ,]* ]] || fail "Recommends lacks $wanted"
done
echo "package-contents: $(basename "$deb"): 18 files in place, lintian without error, metainfo valid"
