#!/usr/bin/env bash
# Makes the README's picture: the main window of the viewer showing a sample mail
# (its HTML tab), taken from the program itself under Xvfb, with openbox drawing
# the window frame.
#
#   bash scripts/screenshot.sh [MAIL [PNG]]     (default: samples/newsletter.eml, doc/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
PEMBLOR_SCREENSHOT=1 bash scripts/setup-deps.sh
mail=$(realpath "${1:-samples/newsletter.eml}")
out=${2:-doc/screenshot.png}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${PEMBLOR_JOBS:-$(nproc)}" --target pemblor

work=$(mktemp -d)
pids=()
cleanup_steps=()
cleanup() {
    local pid step
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for step in "${cleanup_steps[@]}"; do eval "$step" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
wait_for() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.2
    done
}
log_has() { grep -qF -- "$1" "$work/viewer.log"; }

# A private home: the default settings, nothing of the user's.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_DATA_HOME=$work/home/.local/share XDG_STATE_HOME=$work/home/.local/state TMPDIR=$work/tmp
mkdir -p "$XDG_CONFIG_HOME" "$TMPDIR"
export GSETTINGS_BACKEND=memory G_MESSAGES_DEBUG=pemblor
# A desktop session as a login gives one: runtime folder, X server, session bus.
source tests/desktop_session.sh
make_runtime_folder
start_desktop_session 1024x768x24
openbox >/dev/null 2>&1 &
pids+=($!)
wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

build/app/pemblor "$mail" >"$work/viewer.log" 2>&1 &
pids+=($!)
wait_for 30 log_has "page loaded: $TMPDIR/pml0000" || { cat "$work/viewer.log" >&2; exit 1; }
find_window() { win=$(xdotool search --onlyvisible --classname '^org\.quor\.Pemblor$' | head -1) && [ -n "$win" ]; }
wait_for 20 find_window || { echo "no window" >&2; exit 1; }
timeout 10 xdotool windowactivate --sync "$win"
# The second tab (the HTML part of the sample), when the mail has one and
# does not open on it.
if [ -e "$TMPDIR/pml00002.html" ] && ! log_has "page loaded: $TMPDIR/pml00002.html"; then
    for _ in $(seq 12); do
        xdotool key --clearmodifiers Tab Right
        wait_for 1 log_has "page loaded: $TMPDIR/pml00002.html" && break
    done
fi
xdotool mousemove 1000 760 # no hover highlight in the picture
sleep 1
mkdir -p "$(dirname "$out")"
import -frame -window "$win" "$out"
xdotool key --clearmodifiers alt+F4
echo "wrote $out ($(identify -format '%wx%h' "$out"))"
