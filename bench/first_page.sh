#!/usr/bin/env bash
# Start to first page loaded: the viewer on a mail vs a bare WebKitGTK view on
# the same decoded page.   first_page.sh MAIL [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
mail=$1
runs=${2:-5}
pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT
page=$(TMPDIR=$pages build-bench/app/pemblor-render "$mail" | head -n 1 | cut -f 2)
python3 bench/first_page.py "$runs" -- "build-bench/bench/bare-view $page" "build-bench/app/pemblor $mail"
