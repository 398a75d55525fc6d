#!/usr/bin/env bash
# Configures and builds into build/ (or the folder in BUILD_DIR), with extra
# CMake arguments passed through. BUILD_TARGET builds one target (and what it
# needs) instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$build_dir" -j "$(nproc)" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
