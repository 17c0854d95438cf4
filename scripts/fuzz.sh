#!/usr/bin/env bash
# Builds the fuzz targets (the document loader, the S21 link's receive side)
# with clang's libFuzzer and runs each for a bounded time (seconds in $1,
# default 60). Installs clang if missing.
# WB_WERROR=ON makes compiler warnings errors, as in scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
bash scripts/deps.sh program
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DWB_FUZZ=ON \
  -DWB_BUILD_TESTS=OFF -DWB_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWB_FUZZ_SECONDS="$SECONDS_TO_RUN" \
  ${WB_WERROR:+"-DWB_WERROR=$WB_WERROR"} >/dev/null
# The fuzzer reports every new input; keep its log and show the summary.
for target in fuzz_document_run fuzz_s21_stream_run; do
  echo "$target"
  if ! cmake --build build-fuzz --target "$target" > "build-fuzz/$target.log" 2>&1; then
    tail -60 "build-fuzz/$target.log"
    exit 1
  fi
  grep -E '^(Done|stat::)' "build-fuzz/$target.log" || tail -20 "build-fuzz/$target.log"
done
