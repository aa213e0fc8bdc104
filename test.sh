#!/usr/bin/env bash
# Installs what the build and the tests need, builds out of tree and runs every test suite.
# In CI (CI set) or with --full it also runs the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer; the fuzz targets run briefly whenever clang is installed.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

full=
if [ -n "${CI:-}" ] || [ "${1:-}" = "--full" ]; then
    full=1
fi

# openbox: the desktop tests under Xvfb; lintian, desktop-file-utils, help2man and dpkg-dev: the
# package test (tests/packaging); poppler-utils: the analysis report read back from its PDF;
# postgresql and sqlite3: the archive suites' private server and their edits behind its back.
install_packages "${BUILD_PACKAGES[@]}" xvfb xauth openbox libreoffice-calc-nogui lintian \
    desktop-file-utils help2man dpkg-dev poppler-utils postgresql sqlite3
[ -z "$full" ] || install_packages clang

build_tree build -DVARNIX_BUILD_TESTS=ON

# The fuzz targets first, so that the last thing printed is ctest's summary.
if command -v clang++ >/dev/null; then
    scripts/fuzz.sh 30
fi

if [ -n "$full" ]; then
    build_tree build-asan -DVARNIX_SANITIZE=ON
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp":print_suppressions=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
fi

# Every suite runs with a home inside the build tree (tests/CMakeLists.txt), never the user's.
ctest --test-dir build --output-on-failure -j"$(nproc)"
