#!/usr/bin/env bash
# Side-by-side benchmarks against peer programs. Builds a release tree in
# build-bench, generates the benchmark mails in a temporary folder and prints
# the timings of ../shared/bench/sidebyside.py (ratios are what count).
#   bench/run.sh [parse|pages|viewer|tabs|handover|pane|cid|hostile|scroll|html|copy|all] [RUNS]
# `pages` also runs pemblor-render once per small mail against ripmime and
# munpack (Debian's MIME part decoders), installed with PEMBLOR_BENCH=1.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
runs=${2:-5}
shared=${PEMBLOR_SHARED:-../shared/bench}
PEMBLOR_BENCH=1 bash scripts/setup-deps.sh

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEMBLOR_TESTS=OFF -DPEMBLOR_BENCH=ON >/dev/null
cmake --build build-bench -j "${JOBS:-$(nproc)}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$shared/genmail.py" big "$work/big.eml"
python3 "$shared/genmail.py" many "$work/many.eml" 4000
python3 "$shared/genmail.py" typical "$work/typical.eml"
sbs() { python3 "$shared/sidebyside.py" -n "$runs" -- "$@"; }
# The viewer of an earlier commit, built once in $work/base-<commit>; prints the
# program's path.
base_viewer() {
  local tree=$work/base-$(git rev-parse --short "$1")
  if [ ! -x "$tree/build/app/pemblor" ]; then
    mkdir -p "$tree"
    git archive "$1" | tar -x -C "$tree"
    cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEMBLOR_TESTS=OFF >/dev/null
    cmake --build "$tree/build" -j "${JOBS:-$(nproc)}" --target pemblor >/dev/null
  fi
  echo "$tree/build/app/pemblor"
}
# The first commit that added path, as the base for a comparison, unless
# PEMBLOR_BASE_REF names another.
base_before() {
  echo "${PEMBLOR_BASE_REF:-$(git log --diff-filter=A --format=%H -- "$1" | tail -1)^}"
}

if [ "$what" = parse ] || [ "$what" = all ]; then
  echo "== open + parse of the 100 MB mail vs cp (target: at most 2 x cp, flat memory)"
  sbs "cp $work/big.eml {out}/copy.eml" "build-bench/bench/parse-bench $work/big.eml"
fi
if [ "$what" = pages ] || [ "$what" = all ]; then
  cc -O2 "$shared/gmime_pages.c" -o "$work/gmime_pages" $(pkg-config --cflags --libs gmime-3.0)
  for m in big many typical; do
    echo "== pages of $m.eml vs GMime"
    sbs "$work/gmime_pages $work/$m.eml {out}" "build-bench/app/pemblor-render $work/$m.eml"
  done
  # One process per mail, as a mail filter or an indexer starts it.
  python3 bench/small_mails.py "$work/small" 200
  echo "== 200 small mails, one process each, vs ripmime and munpack (target: no slower than either)"
  sbs "bash bench/each_mail.sh ripmime $work/small {out}" \
      "bash bench/each_mail.sh munpack $work/small {out}" \
      "bash bench/each_mail.sh pemblor $work/small {out} build-bench/app/pemblor-render"
fi
if [ "$what" = viewer ] || [ "$what" = all ]; then
  if [ -x build-bench/app/pemblor ]; then
    echo "== start to first page loaded vs a bare WebKitGTK view"
    bash bench/first_page.sh "$work/typical.eml" "$runs"
  fi
fi
if [ "$what" = tabs ] || [ "$what" = all ]; then
  if [ -x build-bench/app/pemblor ]; then
    python3 "$shared/genmail.py" many "$work/many20000.eml" 20000
    mkdir -m 0700 "$work/home"
    echo "== first page and close: 4000 parts vs typical (targets: show at most 2 x, close at most 4 x)"
    XDG_RUNTIME_DIR=$work/home XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache \
      xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/show_close_sbs.py -n "$runs" -- \
      build-bench/app/pemblor "$work/typical.eml" "$work/many.eml"
    echo "== show the first page and close: 4000 vs 20 000 parts (target: ratio at most 6)"
    XDG_RUNTIME_DIR=$work/home XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache \
      xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$shared/sidebyside.py" -n "$runs" -- \
      "python3 bench/show_and_close.py -- build-bench/app/pemblor $work/many.eml" \
      "python3 bench/show_and_close.py -- build-bench/app/pemblor $work/many20000.eml"
  fi
fi
if [ "$what" = handover ] || [ "$what" = all ]; then
  if [ -x build-bench/app/pemblor ]; then
    # The build before the start that loads no toolkit.
    base=$(base_before app/launcher_main.cpp)
    before=$(base_viewer "$base")
    echo "== second start to the running window's next page loaded vs a fresh start, this build and" \
      "the one before ($(git rev-parse --short "$base")) (targets: hand-over at most 0.1 x a fresh start," \
      "fresh start at most 1.03 x the one before)"
    python3 bench/handover.py "$runs" "$work/typical.eml" "before=$before" now=build-bench/app/pemblor
  fi
fi
if [ "$what" = pane ] || [ "$what" = all ]; then
  if [ -x build-bench/app/pemblor ]; then
    bash bench/pane.sh "$runs" build-bench
  fi
fi
if [ "$what" = cid ] || [ "$what" = all ]; then
  if [ -x build-bench/app/pemblor ]; then
    echo "== cid: parts referenced many times (targets: below 1 GB summed, answers within 500 ms)"
    python3 bench/hostile_cid.py build-bench/app/pemblor build-bench/bench/input-probe
  fi
fi
if [ "$what" = hostile ] || [ "$what" = all ]; then
  if [ -x build-bench/app/pemblor ]; then
    echo "== image bombs and a 4 MB word (targets: below 1 GiB summed; the word in seconds)"
    python3 bench/hostile_pages.py build-bench/app/pemblor
    printf 'From: a@b.test\r\nSubject: one line\r\n\r\n' > "$work/oneline.eml"
    head -c 16777216 /dev/zero | tr '\0' A >> "$work/oneline.eml"
    echo "== Message Source of a mail of one 16 MiB line (target: answers within 100 ms)"
    xvfb-run -a -s "-screen 0 1280x1024x24" build-bench/bench/source-window-bench "$work/oneline.eml" 10
  fi
fi
if [ "$what" = scroll ] || [ "$what" = all ]; then
  if [ -x build-bench/app/pemblor ]; then
    # The build before large text pages went to the engine in blocks, unless
    # PEMBLOR_BASE_REF names another.
    base=$(base_before platform/browser/text_pieces.cpp)
    before=$(base_viewer "$base")
    mkdir -p "$work/pages"
    listed=$(TMPDIR=$work/pages build-bench/app/pemblor-render "$work/big.eml")
    page=$(head -1 <<<"$listed" | cut -f2)
    echo "== wheel step and Page Down at 1, 3, 6 s after the first text of the 100 MB mail: this build," \
      "the one before ($(git rev-parse --short "$base")), a bare WebKitGTK view of the same page file"
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/scroll_load.py -n "$runs" \
      --probe build-bench/bench/scroll-probe -- \
      "now=build-bench/app/pemblor $work/big.eml" "before=$before $work/big.eml" \
      "bare-view=build-bench/bench/bare-view $page"
    # A text page in a character set with shift states: converted on the way.
    base=$(base_before platform/browser/text_pieces_convert.cpp)
    before=$(base_viewer "$base")
    python3 bench/iso2022_mail.py "$work/iso2022.eml" 30
    echo "== the same for a 30 MB ISO-2022-JP text page: this build, the one before" \
      "($(git rev-parse --short "$base"))"
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/scroll_load.py -n "$runs" --at 1,3 \
      --probe build-bench/bench/scroll-probe -- \
      "now=build-bench/app/pemblor $work/iso2022.eml" "before=$before $work/iso2022.eml"
  fi
fi
if [ "$what" = html ] || [ "$what" = all ]; then
  if [ -x build-bench/app/pemblor ]; then
    # The build before large HTML pages went to the engine in blocks.
    base=$(base_before platform/browser/html_pieces.cpp)
    before=$(base_viewer "$base")
    python3 bench/html_mail.py "$shared" "$work/html.eml" 52
    mkdir -p "$work/html-pages"
    page=$(TMPDIR=$work/html-pages build-bench/app/pemblor-render "$work/html.eml" | head -1 | cut -f2)
    echo "== wheel step and Page Down at 1 and 3 s after the first text of a 52 MB HTML page: this" \
      "build, the one before ($(git rev-parse --short "$base")), a bare WebKitGTK view of the same" \
      "page file (targets: answers within 100 ms while it loads)"
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/scroll_load.py -n "$runs" --at 1,3 \
      --probe build-bench/bench/scroll-probe -- \
      "now=build-bench/app/pemblor $work/html.eml" "before=$before $work/html.eml" \
      "bare-view=build-bench/bench/bare-view $page"
  fi
fi
if [ "$what" = copy ] || [ "$what" = all ]; then
  if [ -x build-bench/app/pemblor ]; then
    # The build before Select All and Copy read the text from the page file.
    base=$(base_before platform/browser/pieces_copy.cpp)
    before=$(base_viewer "$base")
    echo "== Select All and Copy on the 100 MB mail's text page once loaded: this build, the one" \
      "before ($(git rev-parse --short "$base")) (targets: the page answers within 100 ms, memory" \
      "rises by at most 50 MiB)"
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/copy_all.py -n "$runs" \
      --probe build-bench/bench/scroll-probe -- \
      "now=build-bench/app/pemblor $work/big.eml" "before=$before $work/big.eml"
  fi
fi
