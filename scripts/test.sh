#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh), builds, and runs the whole test suite.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TOLVANE_BUILD_DIR:-$repo/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

"$repo/scripts/setup.sh"

echo "[test] unit, editor and VST3 host tests (Release)"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"

# The engine tests again under ThreadSanitizer, the concurrency stress tests among them, in a
# tree of their own that builds only the library and the engine test program. Any report
# ends its test process with a failure (halt_on_error), and so fails the run.
tsan_dir="${TOLVANE_TSAN_BUILD_DIR:-$repo/build-tsan}"
juce_prefix="${TOLVANE_JUCE_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane/juce-8.0.6}"

echo "[test] engine tests under ThreadSanitizer"
cmake -S "$repo" -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_PREFIX_PATH="$juce_prefix" -DTOLVANE_SANITIZER=thread \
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

echo "[test] load fuzzer (clang, libFuzzer with ASan and UBSan, bounded run)"
"$repo/scripts/fuzz.sh"

# The editor tests again under AddressSanitizer and UndefinedBehaviorSanitizer: the crossfade
# popup closing itself from inside its own button's handler, and editors destroyed with a
# popup or a file dialog still open. build-asan is the one sanitizer tree every such stage
# shares, always configured the same way; each stage builds only the targets it needs in it,
# so a later stage adds its targets to the same tree without compiling JUCE again.
asan_dir="${TOLVANE_ASAN_BUILD_DIR:-$repo/build-asan}"

configure_asan_tree() {
    cmake -S "$repo" -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_PREFIX_PATH="$juce_prefix" -DTOLVANE_SANITIZER=address \
        -DTOLVANE_BUILD_BENCHMARKS=OFF
}

echo "[test] editor tests under AddressSanitizer"
configure_asan_tree
cmake --build "$asan_dir" --target tolvane_editor_tests --parallel "$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1 ${ASAN_OPTIONS:-}" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1 ${UBSAN_OPTIONS:-}" \
    ctest --test-dir "$asan_dir" -L editor --output-on-failure --parallel "$jobs"
