# Shared by the tests of the installed viewer: a desktop session (Xvfb, a
# session bus) and openbox started, and
# open_and_check, which opens $mail as the desktop opens a mail and checks the
# window of the installed program (in $prefix) from its start to its end.
need Xvfb dbus-daemon openbox xdotool xprop gio xdg-open xdg-mime file python3

export GSETTINGS_BACKEND=memory GIO_USE_VFS=local
export G_MESSAGES_DEBUG=pemblor

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds=$1
    shift
    local end=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.2
    done
}
log_has() { grep -qF -- "$1" "$log"; }
# Gone, or a zombie where nobody reaps the launcher's orphans.
ended() { [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f1)" = Z ]; }
find_window() { win=$(xdotool search --onlyvisible --classname "^$app_id\$" | head -1) && [ -n "$win" ]; }
page_files() { find "$TMPDIR" -maxdepth 1 -name 'pml*.html' | sort; }

start_desktop_session || fail "no desktop session: $(cat "$work/xvfb.log" "$work/bus.log")"
openbox >"$work/openbox.log" 2>&1 &
cleanup_steps+=("kill $!")
wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    fail "openbox did not start"

# Opens the mail with the opener given ("gio open" or xdg-open) and checks the
# window from its start to its end.
open_and_check() {
    local opener=$1
    log=$work/viewer-${opener// /-}.log
    # xdg-open may wait for the program it starts; gio open does not.
    $opener "$mail" >"$log" 2>&1 &
    local opener_pid=$!

    # The alternative's HTML version, its second tab, is shown first.
    wait_for 30 log_has "page loaded: $TMPDIR/pml00002.html" ||
        fail "no first page; output: $(cat "$log")"
    extension="web process extension: $prefix/$libdir/pemblor/libpemblor-web-extension.so"
    log_has "$extension" || fail "not the installed extension; output: $(cat "$log")"

    wait_for 20 find_window || fail "no window of class $app_id"
    pid=$(xdotool getwindowpid "$win")
    cleanup_steps=("kill -9 $pid" "${cleanup_steps[@]}")
    # The start went on as the installed window program, in the same process.
    [ "$(readlink "/proc/$pid/exe")" = "$prefix/$libdir/pemblor/pemblor-window" ] ||
        fail "the window belongs to $(readlink "/proc/$pid/exe")"
    # One argument after the program's name and the start's private ones
    # (up to "--"): the whole file name.
    local args
    args=$(tr '\0' '\n' <"/proc/$pid/cmdline" | sed '1,/^--$/d')
    [ "$args" = "$mail" ] || fail "arguments: $(tr '\0' '|' <"/proc/$pid/cmdline")"
    xprop -id "$win" WM_CLASS | grep -qxF "WM_CLASS(STRING) = \"$app_id\", \"$app_id\"" ||
        fail "$(xprop -id "$win" WM_CLASS)"
    xprop -id "$win" _NET_WM_NAME | grep -qxF '_NET_WM_NAME(UTF8_STRING) = "Pemblor Weekly, issue 12 – Pemblor"' ||
        fail "title: $(xprop -id "$win" _NET_WM_NAME)"
    # The window's icon is the art of the desktop's icon.
    xprop -id "$win" -notype 32c _NET_WM_ICON |
        python3 "$source_dir/tests/icon_check.py" window "$prefix/share/icons/hicolor" "$app_id" ||
        fail "window icon"

    # Two pages, two tabs: the keyboard moves to the tab strip and back to the
    # first tab, whose page then loads.
    [ "$(page_files | wc -l)" = 2 ] || fail "page files: $(page_files)"
    timeout 10 xdotool windowactivate --sync "$win" || fail "the window cannot be activated"
    for _ in $(seq 12); do
        xdotool key --clearmodifiers Tab Left
        wait_for 1 log_has "page loaded: $TMPDIR/pml00001.html" && break
    done
    log_has "page loaded: $TMPDIR/pml00001.html" ||
        fail "the first tab did not show its page; output: $(cat "$log")"

    # Closed as its close box closes it.
    timeout 10 xdotool windowactivate --sync "$win" key --clearmodifiers alt+F4 ||
        fail "the window cannot be activated"
    wait_for 20 ended "$pid" || fail "the viewer did not end"
    [ -z "$(page_files)" ] || fail "page files left: $(page_files)"
    wait "$opener_pid" || fail "$opener failed: $(cat "$log")"
    if grep -E -- '-(WARNING|CRITICAL)' "$log"; then fail "the viewer warned"; fi
}
