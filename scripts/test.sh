#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh), builds, and runs the whole test suite:
#
#   1. setup and the Release build (scripts/setup.sh)
#   2. the unit, editor, VST3 host and end-to-end tests of the Release build; the
#      end-to-end ones (label e2e) start their own virtual X server, and the standalone
#      session its own JACK server with the dummy driver: no display or sound card needed
#   3. the engine tests under ThreadSanitizer, in a tree (build-tsan) that builds only
#      the library and the engine test program
#   4. the VST3 module in a host window again, built with AddressSanitizer in a Debug
#      tree (build-asan) that builds only the VST3 module and the host test
#
# Each stage's time is printed at the end.
#
# Environment:
#   TOLVANE_BUILD_DIR       Release build folder (default: <repo>/build)
#   TOLVANE_TSAN_BUILD_DIR  ThreadSanitizer build folder (default: <repo>/build-tsan)
#   TOLVANE_ASAN_BUILD_DIR  AddressSanitizer build folder (default: <repo>/build-asan)
#   TOLVANE_SKIP_TSAN=1     leave out stage 3
#   TOLVANE_SKIP_ASAN=1     leave out stage 4
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TOLVANE_BUILD_DIR:-$repo/build}"
tsan_dir="${TOLVANE_TSAN_BUILD_DIR:-$repo/build-tsan}"
asan_dir="${TOLVANE_ASAN_BUILD_DIR:-$repo/build-asan}"
juce_prefix="${TOLVANE_JUCE_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane/juce-8.0.6}"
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

if [ "${TOLVANE_SKIP_TSAN:-0}" != "1" ]; then
    # The engine tests again under ThreadSanitizer, the concurrency stress tests among them.
    # Any report ends its test process with a failure (halt_on_error), and so fails the run.
    begin "ThreadSanitizer build of the library and the engine tests"
    cmake -S "$repo" -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_PREFIX_PATH="$juce_prefix" -DTOLVANE_SANITIZER=thread \
        -DTOLVANE_BUILD_PLUGIN=OFF -DTOLVANE_BUILD_BENCHMARKS=OFF
    cmake --build "$tsan_dir" --target tolvane_engine_tests --parallel "$jobs"
    finish "ThreadSanitizer build (library + engine tests)"

    # This compiler's ThreadSanitizer cannot map its shadow memory when the kernel randomises
    # addresses with more than 28 bits; the tests then run with randomisation off.
    no_aslr=()
    if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ]; then
        no_aslr=(setarch "$(uname -m)" -R)
    fi

    begin "engine tests under ThreadSanitizer"
    TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" "${no_aslr[@]}" \
        ctest --test-dir "$tsan_dir" -L engine --output-on-failure --parallel "$jobs"
    finish "engine tests under ThreadSanitizer"
fi

if [ "${TOLVANE_SKIP_ASAN:-0}" != "1" ]; then
    # The VST3 module in a host window under AddressSanitizer; a Debug build, so JUCE's
    # assertions and leak detector speak too. UndefinedBehaviorSanitizer stays out of this
    # tree: it would double the time to compile the framework twice over.
    begin "AddressSanitizer build of the VST3 module and its host test"
    cmake -S "$repo" -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_PREFIX_PATH="$juce_prefix" -DTOLVANE_SANITIZER=address \
        -DTOLVANE_SANITIZE_UNDEFINED=OFF -DTOLVANE_BUILD_BENCHMARKS=OFF
    cmake --build "$asan_dir" --target tolvane_vst3_host_tests --parallel "$jobs"
    finish "AddressSanitizer build (VST3 + host test)"

    begin "VST3 host tests under AddressSanitizer"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
        ctest --test-dir "$asan_dir" -L host --output-on-failure
    finish "VST3 host tests under AddressSanitizer"
fi
