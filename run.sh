#!/usr/bin/env bash
# The demo: builds the window, varnix-cli and varnix-sim, starts a simulated tester with 25
# stored readings behind COM1 and opens the window, where "Down Load" in the File menu reads
# it. Without a display it downloads, shows and exports through varnix-cli and says where the
# files went.
#
#   ./run.sh [--headless] [--out DIR] [--build-dir DIR]
#
#   --headless       use varnix-cli even when a display is available
#   --out DIR        where the headless demo writes demo.trq and demo.xlsx (default: ./out)
#   --build-dir DIR  use this existing build tree; nothing is installed or built
set -euo pipefail

headless=0
out_dir=
build_dir=
while [ $# -gt 0 ]; do
    case $1 in
    --headless) headless=1 ;;
    --out) out_dir=$(realpath -m "${2:?--out needs a folder}"); shift ;;
    --build-dir) build_dir=$(realpath "${2:?--build-dir needs a folder}"); shift ;;
    -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument: $1 (see ./run.sh --help)" >&2; exit 2 ;;
    esac
    shift
done
cd "$(dirname "$0")"
out_dir=${out_dir:-$PWD/out}

if [ -z "$build_dir" ]; then
    source scripts/deps.sh
    install_packages "${BUILD_PACKAGES[@]}" xvfb xauth
    # Only the three programs the demo runs; ./test.sh builds the rest in the same tree.
    configure_tree build
    cmake --build build -j"$(nproc)" --target varnix varnix-cli varnix-sim
    build_dir=build
fi
sim=$build_dir/tools/sim/varnix-sim
cli=$build_dir/tools/cli/varnix-cli
window=$build_dir/app/varnix

work=$(mktemp -d "${TMPDIR:-/tmp}/varnix-demo.XXXXXX")
sim_pid=
stop_simulator() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=
    fi
    rm -rf "$work"
}
trap stop_simulator EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A tester of the kind an operator meets: 25 readings, answering at the speed of 9600 baud.
"$sim" --readings 25 --model "DTT-50 Demo" --serial "VX2024-000125" --firmware "41" \
    --paced --link "$work/tester" >"$work/simulator.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    [ -e "$work/tester" ] && break
    if ! kill -0 "$sim_pid" 2>/dev/null; then
        echo "run.sh: the simulated tester did not start:" >&2
        cat "$work/simulator.log" >&2
        exit 1
    fi
    sleep 0.1
done
[ -e "$work/tester" ] || { echo "run.sh: the simulated tester did not start" >&2; exit 1; }
export VARNIX_COM1=$work/tester
echo "Simulated tester (pid $sim_pid) on COM1: VARNIX_COM1=$VARNIX_COM1"

if [ "$headless" -eq 1 ]; then
    :
elif [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display (DISPLAY is not set): running the headless demo instead of the window."
    headless=1
else
    echo "Starting the window: pick \"Down Load\" in the File menu (COM1 is the simulated tester)."
    status=0
    "$window" 2>"$work/window.log" || status=$?
    # The window says so and exits 1 when it cannot open; anything else is its own business.
    if [ "$status" -eq 1 ] && grep -q "cannot open the window" "$work/window.log"; then
        echo "The window cannot open ($(sed -n 's/^varnix: cannot open the window: \([^.]*\).*/\1/p' \
            "$work/window.log" | head -1)): running the headless demo instead."
        headless=1
    else
        cat "$work/window.log" >&2
        exit "$status"
    fi
fi

mkdir -p "$out_dir"
trq=$out_dir/demo.trq
xlsx=$out_dir/demo.xlsx
echo "Downloading from COM1 with varnix-cli."
"$cli" download --port COM1 --out "$trq"
echo
"$cli" show "$trq"
"$cli" export "$trq" --out "$xlsx"
echo
echo "Torque file: $trq"
echo "Workbook:    $xlsx"
