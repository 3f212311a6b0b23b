#!/usr/bin/env bash
# A new user's install of the Debian package: a fresh Debian 12 root made with mmdebstrap from this
# machine's package sources, the package installed there with apt (its dependencies and
# recommendations with it), and as an ordinary user of that root: the two list refreshes and a
# harvest against zbg-demo-site served on 127.0.0.1 from the build tree (the root shares the
# machine's network), the CSV the same as the build tree's zbg-harvest makes, the user's files in
# the per-user places and nowhere else. Then the window, offscreen, opens on the user's lists
# without the first-run question and, ended by SIGTERM, writes its settings into the user's config
# folder.
#
# The base root is kept in /var/cache/zbg-test, keyed by the package sources, the apt options taken
# over and the package's relations: apt installed the package there with what it depends on and
# recommends, then removed the package alone. A run with it there makes no root and downloads
# nothing; apt then installs the package on dependencies it resolved itself from the same fields.
# The test's root lives in memory, in the test's own mount namespace.
#   package_install_test.sh PACKAGE_BUILD_DIR DEMO_SITE BUILD_HARVEST DELIVERED_DB
# Exit status 77 (skipped) without root, mmdebstrap or the machine's package sources.
set -euo pipefail
package_dir="$1"
demo_site="$2"
build_harvest="$3"
delivered_db="$4"
sources=/etc/apt/sources.list.d/debian.sources
cache=/var/cache/zbg-test
suite=bookworm
user=zbguser

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ "$(id -u)" = 0 ] || skip "the new user's install needs root (mmdebstrap, chroot)"
command -v mmdebstrap >/dev/null || skip "mmdebstrap missing (scripts/install-deps.sh installs it)"
[ -f "$sources" ] || skip "no package sources at $sources"

# In a mount namespace of its own: the root's /proc goes with the test, however it ends.
if [ -z "${ZBG_PACKAGE_TEST_UNSHARED:-}" ]; then
    ZBG_PACKAGE_TEST_UNSHARED=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

debs=("$package_dir"/zbg_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "not one package in $package_dir"
deb="${debs[0]}"
deb_name="$(basename "$deb")"
started=$SECONDS

work="$(mktemp -d)"
root=""
site_pid=""
window_pid=""
cleanup() {
    [ -z "$window_pid" ] || kill -KILL "$window_pid" 2>/dev/null || true
    [ -z "$site_pid" ] || kill "$site_pid" 2>/dev/null || true
    if [ -n "$root" ]; then
        # Whatever this test started in the root goes with it.
        for proc in /proc/[0-9]*; do
            if [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ]; then
                kill -KILL "${proc#/proc/}" 2>/dev/null || true
            fi
        done
        umount "$root/proc" 2>/dev/null || true
        umount "$root" 2>/dev/null || true
        # Never into a file system mounted below it.
        rm -rf --one-file-system "$root"
    fi
    umount "$work/mmdebstrap" 2>/dev/null || true
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT

# The apt options of this machine that its sources need (a mirror's expired Release files, a
# proxy), handed to the root's apt as well.
aptopts=()
while IFS= read -r option; do
    aptopts+=("--aptopt=$option")
done < <(apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy) ' || true)

key="$({
    echo "zbg-test root 3 $suite variant=apt include=passwd dependencies=installed"
    cat "$sources"
    printf '%s\n' "${aptopts[@]}"
    dpkg-deb -f "$deb" Depends Recommends Pre-Depends
} | sha256sum | cut -c1-16)"
base="$cache/$suite-$key.tar"
if [ -f "$base" ]; then
    state=warm
else
    state=cold
    mkdir -p "$cache"
    # One base root at a time: one of another key is out of date.
    rm -rf --one-file-system "$cache/$suite"-*
    # mmdebstrap fills its root in memory before packing it.
    mkdir "$work/mmdebstrap"
    mount -t tmpfs -o size=6G zbg-base "$work/mmdebstrap"
    TMPDIR="$work/mmdebstrap" mmdebstrap --mode=root --variant=apt --include=passwd "${aptopts[@]}" \
        --customize-hook="copy-in $deb /tmp" \
        --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o APT::Install-Recommends=true /tmp/$deb_name" \
        --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q zbg" \
        --customize-hook="rm -f \"\$1/tmp/$deb_name\"" \
        "$suite" "$base.new.tar" "$sources" >"$work/mmdebstrap.log" 2>&1 || {
        tail -n 40 "$work/mmdebstrap.log" >&2
        rm -f "$base.new.tar"
        fail "mmdebstrap could not make the base root"
    }
    mv "$base.new.tar" "$base"
    umount "$work/mmdebstrap"
fi
root_made=$SECONDS

root="$(mktemp -d /var/tmp/zbg-root.XXXXXX)"
mount -t tmpfs -o size=6G,mode=755 zbg-root "$root"
tar -C "$root" --numeric-owner -xpf "$base"
mount -t proc proc "$root/proc"
# No service starts in the root.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

# As the new user would: apt installs the file with what it depends on and recommends.
cp "$deb" "$root/tmp/"
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$deb_name" >"$work/apt.log" 2>&1 || {
    tail -n 40 "$work/apt.log" >&2
    fail "apt could not install $deb_name"
}
rm "$root/tmp/$deb_name" "$root/usr/sbin/policy-rc.d"
for package in zbg xdg-utils fonts-ipafont-gothic qt6-translations-l10n libqt6svg6 ca-certificates; do
    [ "$(chroot "$root" dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = "install ok installed" ] ||
        fail "$package not installed with the package"
done
installed=$SECONDS

chroot "$root" useradd --create-home --shell /bin/bash "$user"
uid="$(chroot "$root" id -u "$user")"
home="$root/home/$user"

# A command run as the user in the root, from the home folder, with a login's plain environment.
as_user() {
    chroot --userspec="$uid:$uid" "$root" env -i HOME="/home/$user" USER="$user" LOGNAME="$user" \
        PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 sh -c 'cd "$HOME" && exec "$@"' sh "$@"
}

# The demo site, outside the root, on a free loopback port it prints first.
"$demo_site" --port 0 --shops 3 >"$work/site.txt" 2>&1 &
site_pid=$!
base_url=""
for _ in $(seq 100); do
    base_url="$(head -n 1 "$work/site.txt")"
    [[ "$base_url" == http://127.0.0.1:* ]] && break
    kill -0 "$site_pid" 2>/dev/null || fail "zbg-demo-site did not start: $(cat "$work/site.txt")"
    sleep 0.1
done
[[ "$base_url" == http://127.0.0.1:* ]] || fail "zbg-demo-site gave no address"

# Runs zbg-harvest as the user; its status, then its standard error in $work/last.txt.
harvest_status=0
user_harvest() {
    harvest_status=0
    as_user zbg-harvest "$@" >"$work/last.txt" 2>&1 || harvest_status=$?
}

# The first start: the delivered lists become the user's; no address is set yet.
user_harvest --refresh-areas
[ "$harvest_status" = 2 ] && [ "$(cat "$work/last.txt")" = "zbg-harvest: サイトのアドレスが設定されていません。管理者に確認してください。" ] ||
    fail "first start: status $harvest_status: $(cat "$work/last.txt")"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/zbg/zbg_data.db >"$work/delivered.db"
cmp -s "$home/.local/share/zbg/zbg_data.db" "$work/delivered.db" || fail "the user's lists are not the delivered ones"
[ "$(stat -c %u "$home/.local/share/zbg/zbg_data.db")" = "$uid" ] || fail "the user's lists are not the user's"

# The address, where the README says it goes; then the two refreshes and a harvest.
user_harvest --set-base-url "$base_url"
[ "$harvest_status" = 0 ] && [ ! -s "$work/last.txt" ] ||
    fail "--set-base-url as the user: status $harvest_status: $(cat "$work/last.txt")"
criteria=(--prefectures 13,27 --genres 1)
for refresh in --refresh-areas --refresh-genres; do
    user_harvest "$refresh"
    [ "$harvest_status" = 0 ] && [ "$(tail -n 1 "$work/last.txt")" = "完了" ] ||
        fail "$refresh as the user: status $harvest_status: $(tail -n 5 "$work/last.txt")"
done
user_harvest --out "/home/$user/demo.csv" "${criteria[@]}"
[ "$harvest_status" = 0 ] || fail "the user's harvest: status $harvest_status: $(tail -n 5 "$work/last.txt")"

# The same with the build tree's program in a portable folder of its own.
mkdir -p "$work/portable/db"
cp "$delivered_db" "$work/portable/db/zbg_data.db"
for refresh in --refresh-areas --refresh-genres; do
    "$build_harvest" --folder "$work/portable" --base-url "$base_url" "$refresh" 2>"$work/build.txt" ||
        fail "the build tree's $refresh: $(tail -n 5 "$work/build.txt")"
done
"$build_harvest" --folder "$work/portable" --base-url "$base_url" --out "$work/build.csv" "${criteria[@]}" 2>"$work/build.txt" ||
    fail "the build tree's harvest: $(tail -n 5 "$work/build.txt")"
rows="$(($(tr -cd '\n' <"$work/build.csv" | wc -c) - 1))"
[ "$rows" -ge 2 ] || fail "the build tree's harvest wrote $rows rows"
cmp "$home/demo.csv" "$work/build.csv" || fail "the installed program's CSV differs from the build tree's"

# The user's files where the installed layout puts them, and nowhere else.
lists="$home/.local/share/zbg/zbg_data.db"
for table in T02_GROUP T03_DISH; do
    count="$(sqlite3 "$lists" "SELECT count(*) FROM $table")"
    [ "$count" -gt 0 ] && [ "$count" = "$(sqlite3 "$work/portable/db/zbg_data.db" "SELECT count(*) FROM $table")" ] ||
        fail "$table of the user's lists holds $count rows, not the refreshed ones"
done
[ -d "$home/.cache/zbg" ] && [ -z "$(ls -A "$home/.cache/zbg")" ] || fail "page files left in the cache folder: $(ls -A "$home/.cache/zbg")"
cmp -s "$root/usr/share/zbg/zbg_data.db" "$work/delivered.db" || fail "the delivered lists were changed"
zbg_files="$(cd "$home" && find . -path '*zbg*' | sort | tr '\n' ' ')"
[ "$zbg_files" = "./.cache/zbg ./.config/zbg ./.config/zbg/zbg.ini ./.local/share/zbg ./.local/share/zbg/zbg_data.db " ] ||
    fail "the user's zbg files: $zbg_files"
[ "$(stat -c %a "$home/.local/share/zbg")" = 700 ] || fail "the user's data folder is not private"
strays="$(find "$root" -xdev -user "$uid" ! -path "$root/home/$user" ! -path "$root/home/$user/*" ! -path "$root/tmp/*")"
[ -z "$strays" ] || fail "files of the user outside the home folder: $strays"

# The window, offscreen, on the user's lists: no question holds it, SIGTERM ends it in order.
# Started as a plain command, so that its process id is the window's own.
chroot --userspec="$uid:$uid" "$root" env -i HOME="/home/$user" USER="$user" LOGNAME="$user" \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zbg-no-bus /usr/bin/zbg >"$work/window.txt" 2>&1 &
window_pid=$!
lock="$root/tmp/Zunbero_Search-$uid.lock"
for _ in $(seq 600); do
    [ -e "$lock" ] && break
    kill -0 "$window_pid" 2>/dev/null || fail "the window ended at its start: $(cat "$work/window.txt")"
    sleep 0.1
done
[ -e "$lock" ] || fail "the window did not take its lock: $(cat "$work/window.txt")"
kill -TERM "$window_pid"
for _ in $(seq 600); do
    kill -0 "$window_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$window_pid" 2>/dev/null; then
    fail "SIGTERM did not end the window: a box holds it: $(cat "$work/window.txt")"
fi
window_status=0
wait "$window_pid" || window_status=$?
window_pid=""
[ "$window_status" = 0 ] || fail "the window ended with status $window_status: $(cat "$work/window.txt")"
settings="$(tr -d '\r' <"$home/.config/zbg/zbg.ini")"
grep -qx "BaseUrl=$base_url" <<<"$settings" || fail "the window lost the site address: $settings"
nodes="$(sqlite3 "$lists" "SELECT count(*) FROM T03_DISH")"
marks="$(sed -n 's/^Ctgrlist=//p' <<<"$settings")"
[ "${#marks}" = "$nodes" ] || fail "the window's settings hold ${#marks} genre marks, the user's lists $nodes nodes: $settings"
grep -qx 'Arealist=0\{47\}' <<<"$settings" || fail "the window's settings hold no mark per prefecture: $settings"

# Removing the package leaves the user's own files alone.
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q zbg >"$work/purge.log" 2>&1 ||
    fail "apt could not remove zbg: $(tail -n 5 "$work/purge.log")"
[ ! -e "$root/usr/bin/zbg" ] && [ ! -e "$root/usr/share/zbg" ] || fail "the package left its files"
for file in .config/zbg/zbg.ini .local/share/zbg/zbg_data.db demo.csv; do
    [ -f "$home/$file" ] || fail "removing the package took the user's $file"
done

echo "package-install: $state base root ($((root_made - started)) s), apt install ($((installed - root_made)) s)," \
    "the user's refreshes, harvest ($rows rows, the build tree's bytes) and window ($((SECONDS - installed)) s);" \
    "$((SECONDS - started)) s in all"
