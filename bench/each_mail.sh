#!/usr/bin/env bash
# Runs one program once per mail of a folder, one process each, its output in
# OUT (pemblor-render's pages go to TMPDIR, which sidebyside.py sets to OUT).
#   each_mail.sh pemblor|ripmime|munpack DIR OUT [PEMBLOR_RENDER]
set -u
kind=$1 dir=$(realpath "$2") out=$3 render=${4:-build-bench/app/pemblor-render}
# munpack reads its file after changing to the output folder: absolute paths.
for mail in "$dir"/*.eml; do
  case $kind in
    pemblor) "$render" "$mail" ;;
    ripmime) ripmime -i "$mail" -d "$out" ;;
    munpack) munpack -q -t -f -C "$out" "$mail" ;;
  esac
done >/dev/null 2>&1
exit 0
