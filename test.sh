#!/usr/bin/env bash
# Installs what the build and the tests need, builds out of tree and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

install_packages "${BUILD_PACKAGES[@]}" xvfb xauth libreoffice-calc-nogui

build_tree build
ctest --test-dir build --output-on-failure -j"$(nproc)"
