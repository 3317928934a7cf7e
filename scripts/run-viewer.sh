#!/usr/bin/env bash
# Builds the viewer and opens a sample mail in it (or the mail given).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target pemblor
mail=${1:-samples/newsletter.eml}
if [ ! -x build/app/pemblor ]; then
  echo "The viewer is not built yet; rendering the pages headless instead:" >&2
  cmake --build build -j "$(nproc)" --target pemblor-render
  exec build/app/pemblor-render "$mail"
fi
exec build/app/pemblor "$mail"
