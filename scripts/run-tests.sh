#!/usr/bin/env bash
# Builds everything and runs the whole test suite headless: the unit and GUI
# tests (GUI tests start their own Xvfb), the same non-GUI tests built with
# AddressSanitizer and UBSan, and a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh

jobs=$(nproc)
fuzz_seconds=${PEMBLOR_FUZZ_SECONDS:-60}

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPEMBLOR_SANITIZE=ON -DPEMBLOR_GUI=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== fuzzing (${fuzz_seconds}s)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPEMBLOR_FUZZ=ON -DPEMBLOR_GUI=OFF -DPEMBLOR_TESTS=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_load
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp fuzz/corpus/* "$corpus"/
build-fuzz/fuzz/fuzz_load -max_total_time="$fuzz_seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix=build-fuzz/ "$corpus" fuzz/corpus
echo "fuzzing: no findings"
