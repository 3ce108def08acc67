#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh), builds, and runs the whole test suite:
#
#   1. setup and the Release build (scripts/setup.sh)
#   2. the unit, editor, VST3 host and end-to-end tests of the Release build; the
#      end-to-end ones (label e2e) start their own virtual X server (Xvfb), and the standalone
#      session its own JACK server with the dummy driver: no display or sound card needed
#   3. the engine tests under ThreadSanitizer (build-tsan)
#   4. the load fuzzer (scripts/fuzz.sh, build-fuzz)
#   5. the editor tests, then the VST3 module in a host window, under AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-asan)
#
# Each stage's time is printed at the end.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TOLVANE_BUILD_DIR:-$repo/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

timings=()
stage_start=0

begin() {
    echo "[test] $*"
    stage_start=$SECONDS
}

finish() {
    timings+=("$(printf '%-48s %4d s' "$1" $((SECONDS - stage_start)))")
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

# The engine tests again under ThreadSanitizer, the concurrency stress tests among them, in a
# tree of their own that builds only the library and the engine test program; the window,
# graphics and device modules, which no engine test runs, are compiled plain. Any report
# ends its test process with a failure (halt_on_error), and so fails the run.
# Sanitizer trees compile at -O1 with line tables only: reports keep their file and line,
# and each tree compiles JUCE's modules in a fraction of a full optimised debug build's time.
lean_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1")

tsan_dir="${TOLVANE_TSAN_BUILD_DIR:-$repo/build-tsan}"
juce_prefix="${TOLVANE_JUCE_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane/juce-8.0.6}"

begin "engine tests under ThreadSanitizer"
cmake -S "$repo" -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lean_flags[@]}" \
    -DCMAKE_PREFIX_PATH="$juce_prefix" -DTOLVANE_SANITIZER=thread -DTOLVANE_SANITIZE_GUI_MODULES=OFF \
    -DTOLVANE_BUILD_PLUGIN=OFF -DTOLVANE_BUILD_BENCHMARKS=OFF
cmake --build "$tsan_dir" --target tolvane_engine_tests --parallel "$jobs"

# This compiler's ThreadSanitizer cannot map its shadow memory when the kernel randomises
# addresses with more than 28 bits; the tests then run with randomisation off.
no_aslr=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ]; then
    no_aslr=(setarch "$(uname -m)" -R)
fi

TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" "${no_aslr[@]}" \
    ctest --test-dir "$tsan_dir" -L engine --output-on-failure --parallel "$jobs"
finish "ThreadSanitizer build and engine tests"

begin "load fuzzer (clang, libFuzzer with ASan and UBSan, bounded run)"
"$repo/scripts/fuzz.sh"
finish "load fuzzer build and run"

# The editor tests again under AddressSanitizer and UndefinedBehaviorSanitizer: the crossfade
# popup closing itself from inside its own button's handler, and editors destroyed with a
# popup or a file dialog still open. build-asan is the one sanitizer tree every such stage
# shares, always configured the same way; each stage builds only the targets it needs in it,
# so a later stage adds its targets to the same tree without compiling JUCE again.
asan_dir="${TOLVANE_ASAN_BUILD_DIR:-$repo/build-asan}"

configure_asan_tree() {
    cmake -S "$repo" -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lean_flags[@]}" \
        -DCMAKE_PREFIX_PATH="$juce_prefix" -DTOLVANE_SANITIZER=address \
        -DTOLVANE_BUILD_BENCHMARKS=OFF
}

begin "editor tests under AddressSanitizer"
configure_asan_tree
cmake --build "$asan_dir" --target tolvane_editor_tests --parallel "$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1 ${ASAN_OPTIONS:-}" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1 ${UBSAN_OPTIONS:-}" \
    ctest --test-dir "$asan_dir" -L editor --output-on-failure --parallel "$jobs"
finish "AddressSanitizer build and editor tests"

# The VST3 module loaded by a host, its editor opened and closed 50 times in a top-level
# window while audio runs. The tree's library is already built; this adds the VST3 wrapper
# and the host test with its own framework modules (compiled plain: the harness, not the
# code under test). Sanitizer reports and JUCE's logged
# assertions fail the window test (its output is scanned).
begin "VST3 module in a host window under AddressSanitizer"
cmake --build "$asan_dir" --target tolvane_vst3_host_tests --parallel "$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1 ${ASAN_OPTIONS:-}" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1 ${UBSAN_OPTIONS:-}" \
    ctest --test-dir "$asan_dir" -L host --output-on-failure
finish "AddressSanitizer VST3 host build and tests"
