#!/usr/bin/env bash
# The installed viewer never takes the build tree's web process extension: with
# its own copy removed it says the extension is missing (and shows nothing)
# although the build tree still holds one.
source "$(dirname "$0")/install_common.sh"
need Xvfb

module=libpemblor-web-extension.so
[ -f "$build/platform/browser/web-extension/$module" ] || fail "the build tree has no $module"
rm "$prefix/$libdir/pemblor/$module"

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
cleanup_steps+=("kill $!")
for _ in $(seq 100); do
    grep -q . "$work/display" && break
    sleep 0.2
done
grep -q . "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -1 "$work/display") NO_AT_BRIDGE=1 GDK_BACKEND=x11 G_MESSAGES_DEBUG=pemblor

"$prefix/bin/pemblor" "$source_dir/samples/newsletter.eml" >"$work/viewer.log" 2>&1 &
pid=$!
cleanup_steps=("kill -9 $pid" "${cleanup_steps[@]}")
for _ in $(seq 150); do
    grep -q "web process extension" "$work/viewer.log" && break
    sleep 0.2
done
sleep 1
kill -TERM "$pid"
wait "$pid" || true
grep -qF "the web process extension ($module) is missing" "$work/viewer.log" ||
    fail "no word of the missing extension; output: $(cat "$work/viewer.log")"
if grep -F "web process extension: " "$work/viewer.log"; then fail "an extension was loaded"; fi
echo "installed viewer without its extension: ok"
