#!/usr/bin/env bash
# Installs what is missing, builds and starts Wirebench. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
exec ./build/app/wirebench "$@"
