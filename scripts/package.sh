#!/usr/bin/env bash
# Builds the Debian package in its own release tree, build-deb/, with Debian's hardening flags,
# and checks it with lintian when lintian is installed (packaging/check-deb.sh).
#
#   scripts/package.sh        writes build-deb/varnix_<version>_<arch>.deb
#   sudo apt install ./build-deb/varnix_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# dpkg-dev: the package's library dependencies; help2man: the manual pages from --help.
install_packages "${BUILD_PACKAGES[@]}" dpkg-dev help2man

# The flags Debian builds its own packages with (optimised, hardened, no build paths inside).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="${CXXFLAGS:-} ${CPPFLAGS:-}"
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DVARNIX_BUILD_TESTS=OFF >/dev/null
cmake --build build-deb -j"$(nproc)"
rm -f build-deb/varnix_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
debs=(build-deb/varnix_*.deb)
[ -f "${debs[0]}" ] || { echo "package.sh: cpack made no package" >&2; exit 1; }

status=0
packaging/check-deb.sh "${debs[0]}" || status=$?
case $status in
0) ;;
77) echo "package.sh: install lintian to check the package" >&2 ;;
*) exit "$status" ;;
esac
echo "Package: ${debs[0]}"
