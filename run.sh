#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

install_packages "${BUILD_PACKAGES[@]}" xvfb xauth
build_tree build

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/app/varnix
fi
echo "No display: starting the window under Xvfb for a few seconds." >&2
timeout 5 xvfb-run -a build/app/varnix || [ $? -eq 124 ]
echo "The window started and was closed again."
