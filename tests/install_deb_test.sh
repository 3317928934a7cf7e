#!/usr/bin/env bash
# The Debian package: made by CPack from the Release build for /usr given as $1
# (configured there first when the folder has no build yet), its control
# fields, its files and lintian's verdict checked, then unpacked into a
# throw-away root whose pemblor-render and viewer open a mail.
set -euo pipefail
package_build=$1
if [ ! -f "$package_build/CMakeCache.txt" ]; then
    generator=()
    if command -v ninja >/dev/null; then generator=(-G Ninja); fi
    cmake -S "$(dirname "$0")/.." -B "$package_build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX=/usr -DPEMBLOR_TESTS=OFF >/dev/null
fi
own_prefix=root/usr
source "$(dirname "$0")/install_common.sh" "$package_build"
need dpkg-deb dpkg-architecture lintian readelf ldd gzip man \
    update-desktop-database gtk-update-icon-cache
source "$source_dir/tests/install_viewer.sh"

[ "$(cache_value CMAKE_INSTALL_PREFIX)" = /usr ] ||
    fail "$build installs into $(cache_value CMAKE_INSTALL_PREFIX), the package into /usr"
[ "$(cache_value CMAKE_BUILD_TYPE)" = Release ] || fail "$build is not a Release build"
cmake --build "$build" -j 4 >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; fail "build"; }
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }

version=$(sed -n 's/^project(Pemblor VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$build/pemblor_${version}_$arch.deb
[ -n "$version" ] && [ -f "$deb" ] || fail "no pemblor_${version}_$arch.deb in $build"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
while IFS='|' read -r name pattern; do
    value=$(field "$name")
    [[ "$value" =~ ^$pattern$ ]] || fail "$name: '$value' does not match '$pattern'"
done <<EOF
Package|pemblor
Version|${version//./\\.}
Architecture|$arch
Section|mail
Priority|optional
Maintainer|[^<>]+ <[^<>@ ]+@[^<>@ ]+>
Homepage|https://[^ ]+
Recommends|bubblewrap, xdg-dbus-proxy, gpg, gpgsm, xdg-utils
Installed-Size|[0-9]+
EOF
description=$(field Description)
[ "$(head -1 <<<"$description")" = "viewer for single mail files (.eml)" ] ||
    fail "synopsis: $(head -1 <<<"$description")"
[ "$(wc -l <<<"$description")" -ge 5 ] || fail "no long description: $description"
# Depends names the package of every library the programs and the extension
# load.
depends=$(field Depends)
dpkg-deb -x "$deb" "$work/root"
mapfile -t elves < <(find "$work/root" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
[ "${#elves[@]}" = 4 ] || fail "ELF files: ${elves[*]}"
depends_names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
ldd "${elves[@]}" >"$work/ldd"
for needed in $(readelf -d "${elves[@]}" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u); do
    # "name => path", or the loader's own path alone.
    library=$(awk -v so="$needed" '($1 == so && $2 == "=>") {print $3; exit}
        substr($1, length($1) - length(so)) == "/" so {print $1; exit}' "$work/ldd")
    [ -n "$library" ] || fail "$needed is not on this system"
    owner=$(dpkg -S "$library" 2>/dev/null || dpkg -S "$(realpath "$library")") ||
        fail "no package owns $library"
    owner=$(head -1 <<<"$owner" | cut -d: -f1)
    grep -qxF "$owner" <<<"$depends_names" || fail "Depends lacks $owner (for $needed): $depends"
done

# Files: what the install rules install, the manual pages compressed, the
# copyright file and the changelog; no cache of the desktop's (the triggers of
# desktop-file-utils and hicolor-icon-theme make those on the system).
expect=(
    usr/bin/pemblor usr/bin/pemblor-render
    "usr/$libdir/pemblor/libpemblor-web-extension.so" "usr/$libdir/pemblor/pemblor-window"
    "usr/share/applications/$app_id.desktop"
    "usr/share/metainfo/$app_id.metainfo.xml"
    "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    usr/share/man/man1/pemblor.1.gz usr/share/man/man1/pemblor-render.1.gz
    usr/share/locale/ja/LC_MESSAGES/pemblor.mo
    usr/share/doc/pemblor/copyright usr/share/doc/pemblor/changelog.gz
)
for size in 16 32 48 128; do
    expect+=("usr/share/icons/hicolor/${size}x$size/apps/$app_id.png")
done
dpkg-deb -c "$deb" >"$work/contents"
files=$(awk '$1 ~ /^-/ {sub("^\\./", "", $6); print $6}' "$work/contents" | sort)
[ "$files" = "$(printf '%s\n' "${expect[@]}" | sort)" ] ||
    fail "files: $(diff <(printf '%s\n' "${expect[@]}" | sort) - <<<"$files")"
# Owned by root; programs (the window program too) and folders 0755, the
# rest 0644; nothing but files and folders.
awk '$2 != "root/root" ||
     ($1 ~ /^d/ && $1 != "drwxr-xr-x") ||
     ($1 ~ /^-/ && ($6 ~ /^\.\/usr\/bin\// || $6 ~ /\/pemblor-window$/) && $1 != "-rwxr-xr-x") ||
     ($1 ~ /^-/ && $6 !~ /^\.\/usr\/bin\// && $6 !~ /\/pemblor-window$/ && $1 != "-rw-r--r--") ||
     $1 !~ /^[-d]/' "$work/contents" >"$work/odd"
[ ! -s "$work/odd" ] || fail "owner or mode: $(cat "$work/odd")"
# No maintainer script: the desktop's caches are left to the triggers.
dpkg-deb -e "$deb" "$work/control"
[ "$(ls "$work/control" | tr '\n' ' ')" = "control md5sums " ] ||
    fail "control files: $(ls "$work/control")"

# Manual pages: gzip -9n (no name, no time stamp, best compression), each
# formatted with its NAME line.
for page in pemblor pemblor-render; do
    file=$prefix/share/man/man1/$page.1.gz
    gzip -t "$file" || fail "$page.1.gz"
    [ "$(od -An -tx1 -j3 -N6 "$file" | tr -d ' \n')" = 000000000002 ] ||
        fail "$page.1.gz has a name, a time stamp or less than -9: $(od -An -tx1 -N10 "$file")"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "^ *$page - " ||
        fail "$page.1.gz has no NAME line"
done
doc=$prefix/share/doc/pemblor
[ "$(head -1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "copyright is not machine-readable: $(head -1 "$doc/copyright")"
[[ "$(zcat "$doc/changelog.gz" | head -1)" == "pemblor ($version) "* ]] ||
    fail "changelog: $(zcat "$doc/changelog.gz" | head -1)"

# Lintian finds no error.
status=0
lintian --pedantic --fail-on error "$deb" >"$work/lintian.log" 2>&1 || status=$?
sed 's/^/lintian: /' "$work/lintian.log"
[ "$status" = 0 ] && ! grep -q '^E: ' "$work/lintian.log" || fail "lintian (exit status $status)"

# Installed: the triggers update the desktop's caches, then the unpacked
# programs open a mail.
update-desktop-database -q "$prefix/share/applications"
gtk-update-icon-cache -q -t -f "$prefix/share/icons/hicolor"
mail="$work/Weekly news.eml"
cp "$source_dir/samples/newsletter.eml" "$mail"
mkdir "$work/render"
out=$(TMPDIR=$work/render "$prefix/bin/pemblor-render" "$mail") || fail "pemblor-render: $out"
[ "$(cut -f1 <<<"$out" | tr '\n' ' ')" = "Text-1 HTML-1 " ] || fail "pemblor-render: $out"
grep -qF 'Pemblor Weekly' "$(sed -n 2p <<<"$out" | cut -f2)" || fail "HTML page: $out"
open_and_check "gio open"
echo "package: ok ($(stat -c %s "$deb") bytes; Depends: $depends)"
