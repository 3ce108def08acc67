#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh), builds, and runs the whole test suite.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TOLVANE_BUILD_DIR:-$repo/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

"$repo/scripts/setup.sh"

echo "[test] unit, editor and VST3 host tests (Release)"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"

echo "[test] load fuzzer (clang, libFuzzer with ASan and UBSan, bounded run)"
"$repo/scripts/fuzz.sh"
