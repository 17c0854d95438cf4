#!/usr/bin/env bash
# Installs what building and running Wirebench need (only what is missing),
# builds the program alone and starts it in the directory it was called
# from: a document named on the command line is found there, and dump files
# are written there. Arguments go to the program.
set -euo pipefail
REPO="$(cd "$(dirname "$0")/.." && pwd)"
(
  cd "$REPO"
  bash scripts/deps.sh program
  # A new build directory builds the program only; one the tests made
  # before keeps its settings and builds just the program's target.
  if [ -f build/build.ninja ]; then
    bash scripts/build.sh build wirebench
  else
    bash scripts/build.sh build wirebench -DWB_BUILD_TESTS=OFF -DWB_BUILD_BENCH=OFF
  fi
)
exec "$REPO/build/app/wirebench" "$@"
