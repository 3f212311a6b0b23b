#!/usr/bin/env bash
# Installs the Debian packages zbg needs to build, test and run. Only what is missing is installed;
# the package lists are refreshed once, and only when something has to be installed.
set -euo pipefail

packages=(
    # Build: CMake's default generator, pkg-config for the HTTP library of the test and demo sites.
    cmake g++ make pkg-config
    qt6-base-dev
    libcurl4-openssl-dev libsqlite3-dev libcpp-httplib-dev
    # The Excel workbook output.
    libxlsxwriter-dev
    # The seed database is made with the sqlite3 shell; the install test reads it back.
    sqlite3
    # Tests (TLS on the local test site), benchmarks.
    libgtest-dev libssl-dev libbenchmark-dev
    # The workbook tests: zlib to unzip what they read, and a real spreadsheet that reads it back.
    zlib1g-dev libreoffice-calc-nogui
    # The taskbar test starts a private session bus.
    dbus-daemon
    # The window's Japanese font, Qt's Japanese standard buttons and dialogs, its SVG icon drawn.
    fonts-ipafont-gothic qt6-translations-l10n libqt6svg6
    # The Debian package (scripts/package.sh) and its checks: the build flags and dpkg-shlibdeps,
    # lintian, the metainfo's validator, the desktop entry's, the man pages read as lintian reads
    # them, and the completion tried in bash.
    dpkg-dev lintian appstream desktop-file-utils man-db bash-completion
    # The new user's test: a fresh Debian root made from the machine's package sources.
    mmdebstrap
    # Window tests on a virtual display under a window manager.
    xvfb openbox xdotool xdg-utils
    # Draws the icon's PNG sizes from its svg (scripts/make-icons.sh).
    librsvg2-bin
    # A second start's activation speaks X11 itself.
    libxcb1-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
