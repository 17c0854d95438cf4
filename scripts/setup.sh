#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need (only what is
# missing), then configures and builds into the directory given as $1
# (default: build). Extra arguments are passed to the CMake configure step;
# WB_WERROR=ON in the environment makes compiler warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."

# build: compiler, CMake, Ninja, Qt, Xlib (lock keys), pkg-config (libmodbus).
# tests: GoogleTest (Debian's GTest CMake package also checks for the gmock
#   library), ip (private networks), libmodbus and tshark/dumpcap (peers and
#   decoders nobody here wrote), DejaVu fonts (hex editor metrics), Xvfb (lock
#   keys), locales (localedef for the form-text locale test).
# benchmarks: cyclictest (rt-tests) and socat as references.
PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev libx11-dev
          libgtest-dev libgmock-dev iproute2 libmodbus-dev tshark
          fonts-dejavu-core xvfb locales rt-tests socat)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  # tshark asks whether non-root users may capture; the answer is no.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" = "--deps-only" ] && exit 0
BUILD_DIR="${1:-build}"; shift || true
CONFIG=("$@")
[ -n "${WB_WERROR:-}" ] && CONFIG+=("-DWB_WERROR=$WB_WERROR")
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja "${CONFIG[@]}"
elif ((${#CONFIG[@]})); then
  # An existing build directory takes the settings asked for now too.
  cmake -S . -B "$BUILD_DIR" "${CONFIG[@]}" >/dev/null
fi
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
