#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh), builds, and runs the whole test suite:
#
#   1. setup and the Release build (scripts/setup.sh)
#   2. the unit, editor, VST3 host and end-to-end tests of the Release build; the
#      end-to-end ones (label e2e) start their own virtual X server, and the standalone
#      session its own JACK server with the dummy driver: no display or sound card needed
#   3. the VST3 module in a host window again, built with AddressSanitizer and
#      UndefinedBehaviorSanitizer in a separate Debug tree (build-asan) that builds
#      only the VST3 module and the host test
#
# Environment:
#   TOLVANE_BUILD_DIR       Release build folder (default: <repo>/build)
#   TOLVANE_ASAN_BUILD_DIR  sanitizer build folder (default: <repo>/build-asan)
#   TOLVANE_SKIP_ASAN=1     leave out stage 3
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TOLVANE_BUILD_DIR:-$repo/build}"
asan_dir="${TOLVANE_ASAN_BUILD_DIR:-$repo/build-asan}"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tolvane"
juce_prefix="${TOLVANE_JUCE_PREFIX:-$cache/juce-8.0.6}"
jobs="$(nproc 2>/dev/null || echo 2)"

timings=()
stage_start=0

begin() {
    echo "[test] $*"
    stage_start=$SECONDS
}

finish() {
    timings+=("$(printf '%-44s %4d s' "$1" $((SECONDS - stage_start)))")
}

report() {
    echo "[test] stage timings:"
    for t in "${timings[@]}"; do echo "[test]   $t"; done
}
trap report EXIT

begin "setup and Release build"
"$repo/scripts/setup.sh"
finish "setup and Release build"

begin "unit, editor, VST3 host and end-to-end tests (Release)"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"
finish "Release tests (end-to-end included)"

if [ "${TOLVANE_SKIP_ASAN:-0}" != "1" ]; then
    begin "AddressSanitizer build of the VST3 module and its host test"
    cmake -S "$repo" -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DTOLVANE_SANITIZER=address -DTOLVANE_BUILD_BENCHMARKS=OFF \
        -DCMAKE_PREFIX_PATH="$juce_prefix" > /dev/null
    cmake --build "$asan_dir" --parallel "$jobs" --target tolvane_vst3_host_tests
    finish "AddressSanitizer build (VST3 + host test)"

    begin "VST3 host tests under AddressSanitizer"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest --test-dir "$asan_dir" --output-on-failure -L host
    finish "VST3 host tests under AddressSanitizer"
fi
