#!/usr/bin/env bash
# Checks a built Varnix package as Debian's tools see it: lintian (no errors and none of the tags
# below), the fields of the package, the files it installs, the desktop entry, the MIME type of
# torque files and the manual pages, read with man from the unpacked package.
#
#   packaging/check-deb.sh PACKAGE.deb
#
# Exit status: 0 passed; 1 a check failed (each failure is named); 77 lintian is not installed,
# so nothing was checked.
set -euo pipefail
deb=$(realpath "${1:?usage: packaging/check-deb.sh PACKAGE.deb}")
[ -f "$deb" ] || { echo "check-deb.sh: no package at $deb" >&2; exit 1; }
if ! command -v lintian >/dev/null; then
    echo "check-deb.sh: lintian is not installed; $deb is not checked" >&2
    exit 77
fi

failed=0
fail() {
    echo "check-deb.sh: $*" >&2
    failed=1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/varnix-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Tags that Debian's policy makes errors or that a user of the package meets (menus, man).
forbidden_tags='malformed-contact|no-copyright-file|no-changelog|unstripped-binary-or-object'
forbidden_tags+='|extended-description-line-too-long|no-manual-page|groff-message'
forbidden_tags+='|bad-whatis-entry|package-contains-timestamped-gzip|desktop-entry-'
forbidden_tags+='|description-synopsis-|description-too-long|synopsis-too-long'
echo "lintian $deb"
lintian --fail-on none "$deb" >"$work/lintian.out" 2>&1 || {
    cat "$work/lintian.out" >&2
    fail "lintian did not run"
}
# Its own complaint about running as root says nothing about the package.
grep -v '^running with root privileges' "$work/lintian.out" | tee "$work/lintian.txt" || true
grep -q '^E: ' "$work/lintian.txt" && fail "lintian reports errors (E: above)"
if grep -E "^[EWI]: [^ ]+: ($forbidden_tags)" "$work/lintian.txt" >"$work/forbidden.txt"; then
    fail "lintian reports tags this package must not have:"
    cat "$work/forbidden.txt" >&2
fi

# The synopsis: one line, well under 80 columns, the extended lines within 80.
dpkg-deb -f "$deb" Description >"$work/description.txt"
[ "$(head -n 1 "$work/description.txt" | wc -L)" -le 60 ] ||
    fail "the package's short description is longer than 60 characters"
[ "$(wc -L <"$work/description.txt")" -le 80 ] ||
    fail "a line of the package's description is longer than 80 characters"
dpkg-deb -f "$deb" Maintainer | grep -Eq '^[^<>]+ <[^@ ]+@[^> ]+>$' ||
    fail "the Maintainer field is not \"Name <address>\""

root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/varnix usr/bin/varnix-cli usr/bin/varnix-sim \
    usr/share/applications/varnix.desktop usr/share/icons/hicolor/scalable/apps/varnix.svg \
    usr/share/mime/packages/varnix.xml usr/share/doc/varnix/copyright \
    usr/share/doc/varnix/changelog.gz usr/share/doc/varnix/user-guide.html \
    usr/share/doc/varnix/README.md usr/share/man/man1/varnix.1.gz \
    usr/share/man/man1/varnix-cli.1.gz usr/share/man/man1/varnix-sim.1.gz; do
    [ -f "$root/$file" ] || fail "the package has no /$file"
done
grep -q "<h2>Readings analysis</h2>" "$root/usr/share/doc/varnix/user-guide.html" ||
    fail "the user guide in the package is not the rendered guide"
for topic in "Readings Analysis" "Find Tester" "Esc" "User Guide"; do
    zcat "$root/usr/share/man/man1/varnix.1.gz" | grep -q "$topic" ||
        fail "man varnix does not mention $topic"
done

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/varnix.desktop" >"$work/desktop.txt" 2>&1 ||
        true
    if [ -s "$work/desktop.txt" ]; then
        fail "desktop-file-validate finds fault with varnix.desktop:"
        cat "$work/desktop.txt" >&2
    fi
fi

# What a file manager learns from the MIME database built with the package's type.
if command -v update-mime-database >/dev/null; then
    mkdir -p "$work/mime/packages"
    cp "$root/usr/share/mime/packages/varnix.xml" "$work/mime/packages/"
    # It notes that this folder is not searched by the desktop; that is intended here.
    update-mime-database "$work/mime" >"$work/mime.txt" 2>&1 || {
        cat "$work/mime.txt" >&2
        fail "update-mime-database refuses varnix.xml"
    }
    grep -qx 'application/x-varnix-torque:\*\.trq' "$work/mime/globs" ||
        fail "the MIME database does not map *.trq to application/x-varnix-torque"
    grep -q '<comment>Torque file</comment>' "$work/mime/application/x-varnix-torque.xml" ||
        fail "application/x-varnix-torque is not called \"Torque file\""
fi

# Every page is found by name in the unpacked package and formats without a warning.
for page in varnix varnix-cli varnix-sim; do
    text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -M "$root/usr/share/man" -P cat "$page" 2>&1) ||
        fail "man -M <package>/usr/share/man $page does not show the page"
    grep -q "^NAME" <<<"$text" || fail "the manual page of $page has no NAME section"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
        "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) || true
    [ -z "$warnings" ] || fail "the manual page of $page has formatting warnings: $warnings"
done

if [ "$failed" -ne 0 ]; then
    echo "check-deb.sh: $deb FAILED" >&2
    exit 1
fi
echo "check-deb.sh: $deb passed"
