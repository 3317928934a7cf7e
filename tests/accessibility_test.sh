#!/usr/bin/env bash
# What a screen reader finds in the viewer, in English and in Japanese: the
# viewer runs in a desktop session of its own (a session bus and the
# accessibility bus it starts), and accessibility_check.py reads the AT-SPI
# tree and walks the controls from the keyboard.
set -euo pipefail
viewer=$1
source_dir=$(realpath "$(dirname "$0")/..")
work=$(mktemp -d /tmp/pemblor-a11y.XXXXXX)
cleanup_steps=()
cleanup() {
    local step
    for step in "${cleanup_steps[@]}"; do eval "$step" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
for tool in Xvfb weston dbus-daemon openbox xdotool xprop /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
    { echo "SKIPPED: python3-pyatspi is missing (bash scripts/setup-deps.sh installs it)"; exit 77; }
source "$source_dir/tests/desktop_session.sh"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_STATE_HOME=$work/home/.local/state TMPDIR=$work/tmp GSETTINGS_BACKEND=memory
mkdir -p "$XDG_CONFIG_HOME" "$TMPDIR"
make_runtime_folder
start_desktop_session

# On X a window manager gives new windows the focus, as on a desktop; on
# Wayland the compositor does, and no keys are sent (no X tools there).
if [ "${PEMBLOR_TEST_BACKEND:-}" != wayland ]; then
    openbox >"$work/openbox.log" 2>&1 &
    cleanup_steps=("kill $!" "${cleanup_steps[@]}")
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.2
    done
fi

# Two versions of the text and an attachment.
mail=$work/minutes.eml
printf '%s\r\n' 'From: Alice Example <alice@example.org>' 'To: bob@example.org' \
    'Subject: Minutes of the meeting' 'MIME-Version: 1.0' \
    'Content-Type: multipart/mixed; boundary="outer"' '' '--outer' \
    'Content-Type: multipart/alternative; boundary="inner"' '' '--inner' \
    'Content-Type: text/plain; charset=utf-8' '' 'The minutes are attached.' '--inner' \
    'Content-Type: text/html; charset=utf-8' '' \
    '<html><body><h1>Minutes</h1><p>The minutes are attached.</p></body></html>' \
    '--inner--' '--outer' 'Content-Type: application/pdf; name="notes.pdf"' \
    'Content-Disposition: attachment; filename="notes.pdf"' \
    'Content-Transfer-Encoding: base64' '' 'JVBERi0xLjQKJcTl8uXrCg==' '--outer--' >"$mail"
status=0
for lang in en ja; do
    case $lang in en) locale=en_US.UTF-8 ;; ja) locale=ja_JP.UTF-8 ;; esac
    echo "== $locale"
    LANG=$locale LANGUAGE= LC_ALL= "$viewer" "$mail" >"$work/viewer-$lang.log" 2>&1 &
    pid=$!
    cleanup_steps=("kill -9 $pid" "${cleanup_steps[@]}")
    if ! LANG=$locale /usr/bin/python3 "$source_dir/tests/accessibility_check.py" "$lang" \
        "Minutes of the meeting"; then
        status=1
        cat "$work/viewer-$lang.log"
    fi
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || true
done
exit $status
