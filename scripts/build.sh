#!/usr/bin/env bash
# Configures (when new, or with the settings given) and builds one target of
# the build directory $1: build.sh <dir> <target> [CMake settings...].
# WB_WERROR=ON in the environment makes compiler warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="$1"; TARGET="$2"; shift 2
CONFIG=("$@")
[ -n "${WB_WERROR:-}" ] && CONFIG+=("-DWB_WERROR=$WB_WERROR")
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja "${CONFIG[@]}"
elif ((${#CONFIG[@]})); then
  # An existing build directory takes the settings asked for now too.
  cmake -S . -B "$BUILD_DIR" "${CONFIG[@]}" >/dev/null
fi
cmake --build "$BUILD_DIR" --target "$TARGET" --parallel "$(nproc)"
