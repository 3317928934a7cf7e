# Shared by the install tests: installs the build tree given as $1 into a
# private prefix below a fresh work folder (outside the build tree) and gives
# the test a private home. Exit status 77 means skipped.
set -euo pipefail

build=$(realpath "$1")
source_dir=$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIPPED: $*"
    exit 77
}
# The test's tools; setup-deps.sh installs them, so a missing one only skips on
# a machine that did not run it.
need() {
    local tool
    for tool; do
        command -v "$tool" >/dev/null ||
            skip "$tool is not installed (bash scripts/setup-deps.sh installs it)"
    done
}
cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}

app_id=org.quor.Pemblor
work=$(mktemp -d /tmp/pemblor-install.XXXXXX)
work=$(realpath "$work")
case "$work/" in "$build"/*) fail "the work folder $work lies in the build tree" ;; esac
cleanup_steps=()
cleanup() {
    local step
    for step in "${cleanup_steps[@]}"; do eval "$step" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A test that installs by other means (a package) names its prefix below the
# work folder in own_prefix before it sources this file, and installs there.
prefix=$work/${own_prefix:-prefix}
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
case "$libdir" in /*) fail "an absolute libdir ($libdir) cannot follow --prefix" ;; esac
if [ -z "${own_prefix:-}" ]; then
    cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
        { cat "$work/install.log"; fail "cmake --install"; }
fi

export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_DATA_DIRS=$prefix/share:/usr/local/share:/usr/share
export TMPDIR=$work/tmp
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
source "$source_dir/tests/desktop_session.sh"
make_runtime_folder
# The installed programs, and no copy from the build tree.
export PATH=$prefix/bin:/usr/local/bin:/usr/bin:/bin
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION WAYLAND_DISPLAY
