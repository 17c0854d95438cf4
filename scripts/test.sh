#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
# With WB_SANITIZE=1 the suite is built with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan instead. WB_WERROR=ON makes
# compiler warnings errors (scripts/setup.sh passes it to CMake).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${WB_SANITIZE:-0}" = 1 ]; then
  DIR=build-asan; EXTRA=(-DWB_SANITIZE=ON -DWB_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
else
  DIR=build; EXTRA=()
fi
bash scripts/setup.sh "$DIR" "${EXTRA[@]}"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$DIR" --output-on-failure --parallel "$(nproc)" --timeout 300
