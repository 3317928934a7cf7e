#!/usr/bin/env bash
# The installed viewer loads its own web process extension and the extension
# does its work: an HTML file shown directly loads a frame from its own folder
# but not one from outside it. Without its own copy the installed viewer says
# the extension is missing (and shows nothing), although the build tree still
# holds one: it never takes the build tree's.
source "$(dirname "$0")/install_common.sh"
need Xvfb dbus-daemon python3

module=libpemblor-web-extension.so
wait_for() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.2
    done
}
has() { grep -qF -- "$1" "$2"; }

start_desktop_session 1024x768x24 || fail "no desktop session"
export G_MESSAGES_DEBUG=pemblor

# Starts the installed viewer on $1 with its output in $2.
start_viewer() {
    "$prefix/bin/pemblor" "$1" >"$2" 2>&1 &
    pid=$!
    cleanup_steps=("kill -9 $pid" "${cleanup_steps[@]}")
}
stop_viewer() {
    kill -TERM "$pid"
    wait "$pid" || true
}

# A page with a frame from its own folder and one from outside it; every open
# of the two frame files is watched.
mkdir "$work/site"
echo '<p>inside</p>' >"$work/site/inner.html"
echo '<p>outside</p>' >"$work/outside.html"
printf '<p>page</p><iframe src="inner.html"></iframe><iframe src="file://%s"></iframe>\n' \
    "$work/outside.html" >"$work/site/page.html"
coproc watch { python3 "$source_dir/tests/file_watch.py" "$work/site/inner.html" "$work/outside.html"; }
cleanup_steps+=("kill $watch_PID")
read -r -t 10 line <&"${watch[0]}" && [ "$line" = ready ] || fail "no file watch"
exec {watch_out}<&"${watch[0]}"

start_viewer "$work/site/page.html" "$work/viewer.log"
wait_for 30 has "page loaded: $work/site/page.html" "$work/viewer.log" ||
    fail "the page did not load; output: $(cat "$work/viewer.log")"
has "web process extension: $prefix/$libdir/pemblor/$module" "$work/viewer.log" ||
    fail "not the installed extension; output: $(cat "$work/viewer.log")"
opens=()
while read -r -t 15 event path <&$watch_out; do
    opens+=("$path")
    [ "$path" = "$work/site/inner.html" ] && break
done
# A moment for a late load of the other frame.
while read -r -t 2 event path <&$watch_out; do opens+=("$path"); done
stop_viewer
printf '%s\n' "${opens[@]}" | grep -qxF "$work/site/inner.html" ||
    fail "the frame from the page's own folder did not load (opened: ${opens[*]})"
if printf '%s\n' "${opens[@]}" | grep -qxF "$work/outside.html"; then
    fail "the frame from outside the page's folder was read"
fi

# Without its own copy.
[ -f "$build/platform/browser/web-extension/$module" ] || fail "the build tree has no $module"
rm "$prefix/$libdir/pemblor/$module"
start_viewer "$source_dir/samples/newsletter.eml" "$work/missing.log"
wait_for 30 has "web process extension" "$work/missing.log" || true
sleep 1
stop_viewer
has "the web process extension ($module) is missing" "$work/missing.log" ||
    fail "no word of the missing extension; output: $(cat "$work/missing.log")"
if grep -F "web process extension: " "$work/missing.log"; then fail "an extension was loaded"; fi
echo "installed viewer and its own extension: ok"
