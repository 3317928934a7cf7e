#!/usr/bin/env bash
# The headers and attachments pane shown vs not shown, side by side in one run:
# start to first page loaded and close (SIGTERM) for the 100 MB mail and the
# 4000-part mail. Target: the pane costs no reading of bodies, so each pair
# takes about the same time.   pane.sh [RUNS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${2:-build-bench}
shared=${PEMBLOR_SHARED:-../shared/bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$shared/genmail.py" big "$work/big.eml"
python3 "$shared/genmail.py" many "$work/many.eml" 4000
for state in 0 1; do
  mkdir -p "$work/config$state/pemblor"
  printf '[Display]\nShowHeaders=%s\n' "$state" >"$work/config$state/pemblor/pemblor.conf"
done
mkdir -m 0700 "$work/run"
viewer() { # STATE MAIL
  echo "env XDG_CONFIG_HOME=$work/config$1 XDG_RUNTIME_DIR=$work/run python3 bench/show_and_close.py -- $build/app/pemblor $2"
}
echo "== first page and close, pane off vs on: 100 MB mail, then 4000 parts"
xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$shared/sidebyside.py" -n "$runs" -- \
  "$(viewer 0 "$work/big.eml")" "$(viewer 1 "$work/big.eml")" \
  "$(viewer 0 "$work/many.eml")" "$(viewer 1 "$work/many.eml")"
