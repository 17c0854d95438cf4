#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need (only what is
# missing), then configures and builds everything into the directory given
# as $1 (default: build). Extra arguments are passed to the CMake configure
# step; WB_WERROR=ON in the environment makes compiler warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh program tests bench
BUILD_DIR="${1:-build}"; shift || true
bash scripts/build.sh "$BUILD_DIR" all -DWB_BUILD_TESTS=ON -DWB_BUILD_BENCH=ON "$@"
