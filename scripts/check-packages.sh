#!/bin/bash
# check-packages.sh [BUILD]: checks the Debian packages of `make package` (BUILD/packages/*.deb,
# BUILD defaults to build): apt resolves their dependencies against the archive (a simulated
# install, nothing is changed), and unpacked together into a temporary root (dpkg -x) the
# installed command runs the sample, the designer loads its plug-in and the examples build
# against the packaged headers and libraries (tests/install/check_installed.sh).
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build}
shopt -s nullglob
packages=("$build"/packages/*.deb)
if ((${#packages[@]} == 0)); then
  echo "check-packages.sh: no packages in $build/packages; run make package first" >&2
  exit 1
fi

for deb in "${packages[@]}"; do
  echo "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version): Depends: $(dpkg-deb -f "$deb" Depends)"
done

# A simulated install of all of them on this system: every dependency must come from the archive.
apt_args=()
for deb in "${packages[@]}"; do apt_args+=("./$deb"); done
if ! apt-get install --simulate --no-install-recommends "${apt_args[@]}" >"$build/packages/apt-simulate.log" 2>&1; then
  cat "$build/packages/apt-simulate.log" >&2
  echo "check-packages.sh: apt cannot install the packages" >&2
  exit 1
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/brelix-packages.XXXXXX")
trap 'rm -rf "$root"' EXIT
for deb in "${packages[@]}"; do dpkg -x "$deb" "$root"; done
tests/install/check_installed.sh "$root/usr" .
