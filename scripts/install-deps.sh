#!/usr/bin/env bash
# Installs the Debian packages zbg needs to build, test and run. Only what is missing is installed;
# the package lists are refreshed once, and only when something has to be installed.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev libgl-dev
    libcurl4-openssl-dev libssl-dev libsqlite3-dev sqlite3
    libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
    fonts-ipafont-gothic dbus xvfb xauth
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
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
