#!/usr/bin/env bash
# Installs what building and testing Mnemora needs on Debian, non-interactively,
# and only when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ccache pkg-config lld
    qt6-base-dev qt6-svg-dev qt6-pdf-dev libgl-dev
    qt6-translations-l10n
    libsqlite3-dev libgtest-dev zlib1g-dev
    python3
    fonts-dejavu-core
)

missing=()
for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    run_as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null || [ -t 0 ]; then
    run_as_root=(sudo)
else
    echo "Mnemora needs these Debian packages: ${missing[*]}" >&2
    echo "Install them as root (apt-get install ${missing[*]}) or run this again where sudo works." >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${run_as_root[@]}" apt-get update -qq
"${run_as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
