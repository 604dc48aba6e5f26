#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, but only those that are missing.
# Works as root or through sudo; otherwise names the packages to install and fails.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-image-formats-plugins
    libplist-dev libseccomp-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    bubblewrap xvfb xauth
    fonts-dejavu-core fonts-font-awesome
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    runner=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    runner=(sudo)
elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
    runner=(sudo)
else
    echo "Cannot install packages: run as root or with sudo, or install them yourself:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${runner[@]}" apt-get update -qq
"${runner[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
