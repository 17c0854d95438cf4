#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
# With WB_SANITIZE=1 the suite is built with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan instead. WB_WERROR=ON makes
# compiler warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh program tests
if [ "${WB_SANITIZE:-0}" = 1 ]; then
  DIR=build-asan; CONFIG=(-DWB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
else
  DIR=build; CONFIG=()
fi
# The tests, whatever an earlier run of scripts/run.sh left configured;
# the benchmarks are built by scripts/setup.sh.
bash scripts/build.sh "$DIR" all -DWB_BUILD_TESTS=ON -DWB_BUILD_BENCH=OFF "${CONFIG[@]}"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$DIR" --output-on-failure --parallel "$(nproc)" --timeout 300
