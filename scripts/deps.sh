#!/usr/bin/env bash
# Installs the Debian packages of the groups named (only those missing):
#   program  building and running Wirebench: compiler, CMake, Ninja, Qt,
#            Xlib (the lock-key indicators of the status bar)
#   tests    GoogleTest (Debian's GTest CMake package also checks for the
#            gmock library), ip (private networks), libmodbus and
#            tshark/dumpcap (peers and decoders nobody here wrote), DejaVu
#            fonts (hex editor metrics), Xvfb (lock keys), locales (the
#            form-text locale test)
#   bench    cyclictest (rt-tests) and socat, the benchmarks' references
set -euo pipefail
declare -A GROUP=(
  [program]="g++ cmake ninja-build qt6-base-dev libx11-dev"
  [tests]="pkg-config libgtest-dev libgmock-dev iproute2 libmodbus-dev tshark fonts-dejavu-core xvfb locales"
  [bench]="rt-tests socat"
)
missing=()
for g in "$@"; do
  [ -n "${GROUP[$g]:-}" ] || { echo "deps.sh: no group '$g' (program, tests, bench)" >&2; exit 2; }
  for p in ${GROUP[$g]}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
done
((${#missing[@]})) || exit 0
echo "installing: ${missing[*]}"
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
# tshark asks whether non-root users may capture; the answer is no.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
