#!/usr/bin/env bash
# The Debian package of this build tree, made by cpack in a scratch folder and checked by
# packaging/check-deb.sh (lintian, desktop entry, MIME type, manual pages).
# Usage: tst_package.sh SOURCE_DIR BUILD_DIR. Exit 77 (skipped) when lintian is not installed.
set -euo pipefail
source_dir=$1
build_dir=$2
command -v lintian >/dev/null || { echo "lintian is not installed: skipped"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/varnix-tst-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
cpack --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    echo "cpack could not build the package" >&2
    exit 1
}
debs=("$work"/varnix_*.deb)
[ -f "${debs[0]}" ] || { cat "$work/cpack.log"; echo "cpack made no varnix_*.deb" >&2; exit 1; }
"$source_dir/packaging/check-deb.sh" "${debs[0]}"
