#!/usr/bin/env bash
# Builds everything and runs the whole test suite headless: the unit and GUI
# tests (GUI tests start their own Xvfb) with the Debian package's, the same
# non-GUI tests built with AddressSanitizer and UBSan, and a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh

jobs=$(nproc)
fuzz_seconds=${PEMBLOR_FUZZ_SECONDS:-60}

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEMBLOR_PACKAGE_BUILD="$PWD/build-deb"
cmake --build build -j "$jobs"
# The Debian package, from a Release build for /usr; the install_deb test of
# the suite checks it and installs it into a throw-away root.
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DPEMBLOR_TESTS=OFF
cmake --build build-deb -j "$jobs"
(cd build-deb && cpack -G DEB)
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPEMBLOR_SANITIZE=ON -DPEMBLOR_GUI=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== fuzzing (${fuzz_seconds}s, the three targets at once)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPEMBLOR_FUZZ=ON -DPEMBLOR_GUI=OFF -DPEMBLOR_TESTS=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_load fuzz_headers fuzz_html_pieces
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# Seeds: the fuzz corpus and the fixture mails. The fuzz build shrinks the read
# buffers and the header line cap, so small inputs reach their edges.
fuzz_run() {
  local target=$1 max_len=$2
  mkdir -p "$corpus/$target"
  cp fuzz/corpus/* "$corpus/$target"/
  for seed in tests/data/*.eml; do cp "$seed" "$corpus/$target/data-$(basename "$seed")"; done
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    build-fuzz/fuzz/"$target" -max_total_time="$fuzz_seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix=build-fuzz/"$target"- -print_final_stats=1 \
    "$corpus/$target" > "build-fuzz/$target.log" 2>&1
}
status=0
fuzz_run fuzz_load 4096 &
load_pid=$!
fuzz_run fuzz_headers 1024 &
headers_pid=$!
fuzz_run fuzz_html_pieces 4096 &
html_pid=$!
wait "$load_pid" || status=1
wait "$headers_pid" || status=1
wait "$html_pid" || status=1
for target in fuzz_load fuzz_headers fuzz_html_pieces; do
  grep -E '^#[0-9]+ +DONE|stat::number_of_executed_units|stat::average_exec_per_sec' \
    "build-fuzz/$target.log" | sed "s/^/$target: /" || true
done
if [ "$status" -ne 0 ]; then
  tail -n 60 build-fuzz/fuzz_load.log build-fuzz/fuzz_headers.log build-fuzz/fuzz_html_pieces.log
  echo "fuzzing: findings (see build-fuzz/*-crash-* and the logs)"
  exit 1
fi
echo "fuzzing: no findings"
