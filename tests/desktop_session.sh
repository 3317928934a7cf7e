# A desktop session for the shell tests, as a login gives one: a private
# runtime folder where desktops have theirs, an X server and a session bus
# (on which the accessibility bus comes up). Needs $work and cleanup_steps;
# everything started is ended by the cleanup.

# A new 0700 runtime folder below /run/user/UID when that is the user's own
# (made when the user may), else below $work.
make_runtime_folder() {
    local user=/run/user/$(id -u) base=$work
    mkdir -m 0700 -p "$user" 2>/dev/null || true
    if [ -d "$user" ] && [ -O "$user" ] && [ -w "$user" ]; then base=$user; fi
    XDG_RUNTIME_DIR=$(mktemp -d "$base/pemblor-tests-XXXXXX")
    chmod 0700 "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
    cleanup_steps+=("rm -rf '$XDG_RUNTIME_DIR'")
}

# Starts Xvfb (screen $1, default 1280x1024x24), or weston's headless
# backend when PEMBLOR_TEST_BACKEND=wayland, and a session bus; exports
# DISPLAY or WAYLAND_DISPLAY, and DBUS_SESSION_BUS_ADDRESS.
start_desktop_session() {
    local screen=${1:-1280x1024x24} end
    if [ "${PEMBLOR_TEST_BACKEND:-}" = wayland ]; then
        start_weston || return 1
    else
        start_xvfb "$screen" || return 1
    fi
    start_session_bus
}

start_weston() {
    local end socket=wayland-pemblor-$$
    weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --width=1280 \
        --height=1024 --no-config >"$work/weston.log" 2>&1 &
    cleanup_steps=("kill $!" "${cleanup_steps[@]}")
    end=$((SECONDS + 20))
    until [ -S "$XDG_RUNTIME_DIR/$socket" ]; do
        [ $SECONDS -lt $end ] || { echo "weston did not start" >&2; return 1; }
        sleep 0.1
    done
    export WAYLAND_DISPLAY=$socket GDK_BACKEND=wayland
    unset DISPLAY
}

start_xvfb() {
    local screen=$1 end
    Xvfb -displayfd 3 -nolisten tcp -screen 0 "$screen" 3>"$work/display" 2>"$work/xvfb.log" &
    cleanup_steps+=("kill $!")
    end=$((SECONDS + 20))
    until grep -q . "$work/display" 2>/dev/null; do
        [ $SECONDS -lt $end ] || { echo "Xvfb did not start" >&2; return 1; }
        sleep 0.1
    done
    export DISPLAY=:$(head -1 "$work/display") GDK_BACKEND=x11
    unset WAYLAND_DISPLAY
}

start_session_bus() {
    local end
    unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS
    # The bus leads a process group of its own; the services it starts are in it.
    setsid dbus-daemon --session --nofork --nopidfile --print-address=3 \
        3>"$work/bus-address" 2>"$work/bus.log" &
    local bus=$!
    cleanup_steps=("kill -TERM -- -$bus; sleep 0.3; kill -KILL -- -$bus" "${cleanup_steps[@]}")
    end=$((SECONDS + 20))
    until grep -q . "$work/bus-address" 2>/dev/null; do
        [ $SECONDS -lt $end ] || { echo "dbus-daemon did not start" >&2; return 1; }
        sleep 0.1
    done
    DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus-address")
    export DBUS_SESSION_BUS_ADDRESS
}
