#!/usr/bin/env bash
# Prepares a Debian 12 machine to build Tolvane: installs the apt packages the
# build, tests and benchmarks need, provides JUCE 8.0.6 in a cache prefix outside
# the repository, then configures and builds the project.
#
# Safe to run again: packages already present, a cached JUCE and an up-to-date
# build are all skipped.
#
#   scripts/setup.sh            set up and build (Release)
#   TOLVANE_SKIP_BUILD=1 ...    set up only
#
# Environment:
#   TOLVANE_BUILD_DIR   build folder (default: <repo>/build)
#   TOLVANE_JUCE_PREFIX where JUCE 8.0.6 is installed (default: ~/.cache/tolvane/juce-8.0.6)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tolvane"
juce_version="8.0.6"
juce_deb_version="8.0.6+ds-2"
juce_prefix="${TOLVANE_JUCE_PREFIX:-$cache/juce-$juce_version}"
build_dir="${TOLVANE_BUILD_DIR:-$repo/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

log() { printf '\033[1m[setup]\033[0m %s\n' "$*"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

#-------------------------------------------------------------------------------
# 1. apt packages
packages=(
    # toolchain and build
    build-essential cmake pkg-config ninja-build git ca-certificates
    # fetching and unpacking the framework's Debian source package
    dpkg-dev debian-archive-keyring xz-utils patch
    # JUCE's Linux back ends
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libglu1-mesa-dev mesa-common-dev
    # the audio codecs and image libraries Debian's JUCE links from the system
    libflac-dev libogg-dev libvorbis-dev libpng-dev libjpeg-dev zlib1g-dev
    # tests, sanitizers, fuzzing and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
    # headless display for the standalone program and the window tests; Symbola holds the
    # folder glyph (U+1F4C2) of the track rows, which DejaVu lacks
    xvfb xauth fonts-dejavu-core fonts-symbola
    # end-to-end session: a JACK server with its dummy driver, X input and screenshots
    jackd2 xdotool x11-apps python3
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -gt 0 ]; then
    log "installing apt packages: ${missing[*]}"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
else
    log "apt packages: all present"
fi

#-------------------------------------------------------------------------------
# 2. JUCE 8.0.6 from Debian's source package (the system's own JUCE is 7.0.5)
juce_config="$juce_prefix/lib/cmake/JUCE-$juce_version/JUCEConfig.cmake"

fetch_and_install_juce() {
    local work="$cache/juce-src"
    local apt_dir="$work/apt"
    rm -rf "$work"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$work/src"

    # The same archive the system's apt sources use, falling back to Debian's main mirror.
    local uri
    uri="$(grep -hsE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null \
           | grep -oE 'https?://[^ ]*/debian/?' | grep -v security | head -n 1 || true)"
    uri="${uri:-http://deb.debian.org/debian}"

    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${uri%/} trixie main" > "$apt_dir/sources.list"

    local apt_opts=(
        -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
        -o "Dir::Etc::sourceparts=-"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "APT::Sandbox::User=root"
    )

    log "fetching juce=$juce_deb_version source from ${uri%/} (trixie)"
    apt-get "${apt_opts[@]}" update
    (cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only "juce=$juce_deb_version")
    # apt has checked the files against the archive-signed Sources index.
    (cd "$work/src" && dpkg-source -x "juce_$juce_deb_version.dsc" juce)

    # Debian's CMake config points at the system's module folder (7.0.5); undo that.
    (cd "$work/src/juce" && patch -R -p1 < debian/patches/debian_cmake.patch)

    log "building and installing JUCE $juce_version into $juce_prefix"
    CMAKE_BUILD_PARALLEL_LEVEL="$jobs" cmake -S "$work/src/juce" -B "$work/build" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$juce_prefix" \
        -DJUCE_BUILD_EXAMPLES=OFF -DJUCE_BUILD_EXTRAS=OFF
    cmake --build "$work/build" --parallel "$jobs"
    rm -rf "$juce_prefix"
    cmake --install "$work/build"
    rm -rf "$work"
}

if [ -f "$juce_config" ]; then
    log "JUCE $juce_version: cached at $juce_prefix"
else
    fetch_and_install_juce
fi

#-------------------------------------------------------------------------------
# 3. Configure and build the project
if [ "${TOLVANE_SKIP_BUILD:-0}" != "1" ]; then
    log "configuring and building in $build_dir"
    cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$juce_prefix"
    cmake --build "$build_dir" --parallel "$jobs"
fi
