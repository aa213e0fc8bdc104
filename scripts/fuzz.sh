#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVARNIX_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in fuzz_reply fuzz_systemblock fuzz_torquefile fuzz_exportcells; do
    mkdir -p "$work/$target"
    cp fuzz/corpus/"$target"/* "$work/$target/"
    echo "fuzzing $target for ${seconds}s"
    build-fuzz/fuzz/"$target" -max_total_time="$seconds" -max_len=40000 -timeout=10 \
        -artifact_prefix="$work/" -print_final_stats=0 "$work/$target" 2>"$work/$target.log" || {
        tail -n 40 "$work/$target.log"
        echo "$target found a problem; the input is in $work (kept)" >&2
        trap - EXIT
        exit 1
    }
    grep -E '^Done' "$work/$target.log" || true
done
echo "fuzzing: 4 targets ran without a finding"
