#!/usr/bin/env bash
# Builds the load fuzzer (clang, libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer)
# in a tree of its own, generates a seed corpus of small WAV, AIFF, FLAC and Ogg files (with
# metadata chunks, empty ones among them), and fuzzes track loading for a bounded time with a
# dictionary of the formats' chunk names and field values (fuzz/load.dict). Fails on any
# crash, leak, timeout, out-of-memory or sanitizer report; the input that caused it is kept in
# <build dir>/fuzz-run/artifacts.
#
#   scripts/fuzz.sh                   build and fuzz for 60 seconds
#   TOLVANE_FUZZ_SECONDS=1800 TOLVANE_FUZZ_JOBS=8 ...
#                                     fuzz longer, in 8 processes at once
#
# Environment:
#   TOLVANE_FUZZ_BUILD_DIR  build folder (default: <repo>/build-fuzz)
#   TOLVANE_FUZZ_SECONDS    how long to fuzz (default: 60)
#   TOLVANE_FUZZ_JOBS       fuzzing processes, each for that long (default: 1)
#   TOLVANE_JUCE_PREFIX     where JUCE 8.0.6 is installed (default: ~/.cache/tolvane/juce-8.0.6)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tolvane"
juce_prefix="${TOLVANE_JUCE_PREFIX:-$cache/juce-8.0.6}"
build_dir="${TOLVANE_FUZZ_BUILD_DIR:-$repo/build-fuzz}"
seconds="${TOLVANE_FUZZ_SECONDS:-60}"
fuzz_jobs="${TOLVANE_FUZZ_JOBS:-1}"
jobs="$(nproc 2>/dev/null || echo 2)"

log() { printf '\033[1m[fuzz]\033[0m %s\n' "$*"; }

# Only the library and the fuzz target, at -O1 with line tables for readable reports.
log "configuring and building the load fuzzer in $build_dir"
CC=clang CXX=clang++ cmake -S "$repo" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DCMAKE_PREFIX_PATH="$juce_prefix" \
    -DTOLVANE_BUILD_FUZZERS=ON \
    -DTOLVANE_BUILD_PLUGIN=OFF \
    -DTOLVANE_BUILD_TESTS=OFF \
    -DTOLVANE_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --target tolvane_load_fuzzer --parallel "$jobs"

fuzzer="$build_dir/fuzz/tolvane_load_fuzzer"
run="$build_dir/fuzz-run"
rm -rf "$run"
mkdir -p "$run/corpus" "$run/artifacts" "$run/tmp"

# The target writes each input to a file of its own in TMPDIR, and its processes end without
# removing it: here, whatever they leave goes with the next run's clean-up.
export TMPDIR="$run/tmp"

log "writing the seed corpus"
"$fuzzer" --write-seeds="$run/seeds"

# Inputs are at most 16 KB. Loading one within the target's limits on claimed lengths takes
# milliseconds: an input that takes 10 seconds, or drives the memory in use past 2 GB, or asks
# for 2 GB in one allocation is a finding (the last is libFuzzer's default malloc limit, the
# RSS limit). With several jobs, each one logs to fuzz-<n>.log in the run folder. Leaks are
# findings too, but for the third-party one in fuzz/lsan.supp.
log "fuzzing for $seconds seconds in $fuzz_jobs process(es)"
parallel=()
if [ "$fuzz_jobs" -gt 1 ]; then
    parallel=(-jobs="$fuzz_jobs" -workers="$fuzz_jobs")
fi

cd "$run"
ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:handle_abort=1" \
LSAN_OPTIONS="suppressions=$repo/fuzz/lsan.supp" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
"$fuzzer" \
    ${parallel[@]+"${parallel[@]}"} \
    -dict="$repo/fuzz/load.dict" \
    -max_len=16384 \
    -max_total_time="$seconds" \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -artifact_prefix="$run/artifacts/" \
    -print_final_stats=1 \
    "$run/corpus" "$run/seeds"
