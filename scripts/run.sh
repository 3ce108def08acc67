#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh), builds, and starts the standalone program.
# Without a display it runs inside a virtual X server (Xvfb); set TOLVANE_HEADLESS=1
# to force that.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TOLVANE_BUILD_DIR:-$repo/build}"

"$repo/scripts/setup.sh"

app="$build_dir/targets/Tolvane_artefacts/Release/Standalone/Tolvane"

if [ -z "${DISPLAY:-}" ] || [ "${TOLVANE_HEADLESS:-0}" = "1" ]; then
    echo "[run] no display: starting Tolvane inside Xvfb (xvfb-run)"
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$app" "$@"
fi

exec "$app" "$@"
