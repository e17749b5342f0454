#!/bin/bash
# install_test.sh BUILD SOURCE: installs the build into a temporary prefix, moves the installed
# tree elsewhere, and checks it there with check_installed.sh.
set -euo pipefail

build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/brelix-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/moved"
"$source/tests/install/check_installed.sh" "$work/moved" "$source" "$build"
