#!/usr/bin/env bash
# Runs a test program on a desktop of its own: a fresh Xvfb on a free display, with openbox
# managing its windows. Where Xvfb or openbox is not installed the program runs offscreen
# without VARNIX_DESKTOP, and skips what needs the desktop.
#
#   tests/desktop/desktop.sh PROGRAM [ARGS...]
set -euo pipefail

program=${1:?usage: desktop.sh PROGRAM [ARGS...]}
shift

if ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null; then
    unset VARNIX_DESKTOP
    QT_QPA_PLATFORM=offscreen exec "$program" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/varnix-desktop.XXXXXX")
xvfb_pid=
wm_pid=
cleanup() {
    local pid
    for pid in $wm_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# wait_for WHAT SECONDS TEST...: polls TEST until it holds; gives up after SECONDS.
wait_for() {
    local what=$1 tenths=$(($2 * 10))
    shift 2
    while ! "$@"; do
        if [ "$tenths" -le 0 ]; then
            echo "desktop.sh: $what did not come up" >&2
            cat "$work"/*.log >&2 || true
            exit 1
        fi
        tenths=$((tenths - 1))
        sleep 0.1
    done
}

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for Xvfb 20 test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"

# openbox runs its start-up command once it manages the screen.
openbox --sm-disable --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for openbox 20 test -e "$work/wm-ready"

export QT_QPA_PLATFORM=xcb VARNIX_DESKTOP=openbox
status=0
timeout -k 5 120 "$program" "$@" || status=$?
exit "$status"
