#!/usr/bin/env bash
# Installs the Debian packages Ombrel needs to build and test, and only those
# that are missing. Safe to run again; never asks a question.
# dbus-daemon gives the tests a private session bus; dpkg-dev and file build
# the Debian package; groff-base, appstream, bash-completion, zsh and
# desktop-file-utils check the manual pages, metainfo and completion;
# fonts-noto-core is the font the interface asks for first, whose measures
# the layout tests check.
#   scripts/install-deps.sh          build and test dependencies
#   scripts/install-deps.sh fuzz     also what the fuzz targets need
#   scripts/install-deps.sh screenshot  also a virtual display and the fonts of the screenshots
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-svg-dev
  libssl-dev libplist-dev libsodium-dev libgtest-dev libfontconfig-dev
  xdg-utils openssl python3 desktop-file-utils git
  qt6-translations-l10n dbus-daemon fonts-noto-core
  dpkg-dev file gzip groff-base appstream bash-completion zsh
)
if [[ "${1:-}" == fuzz ]]; then
  packages+=(clang libclang-rt-dev)
fi
if [[ "${1:-}" == screenshot ]]; then
  packages+=(xvfb xauth fonts-noto-cjk)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
