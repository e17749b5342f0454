#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake g++ make pkg-config
  dpkg-dev file
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libicu-dev
  libsqlite3-dev sqlite3
  libpq-dev postgresql
  libzip-dev libpugixml-dev zlib1g-dev
  libreoffice-calc-nogui python3-openpyxl poppler-utils
  libcli11-dev
  libxlsxwriter-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev xvfb xauth
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
