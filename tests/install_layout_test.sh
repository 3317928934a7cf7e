#!/usr/bin/env bash
# The installed files: programs, web process extension, desktop entry,
# metainfo, icons and manual pages, each where the desktop looks and each
# passing its validator.
source "$(dirname "$0")/install_common.sh"
need desktop-file-validate update-desktop-database gtk-update-icon-cache appstreamcli man python3

expect=(
    bin/pemblor bin/pemblor-render
    "$libdir/pemblor/libpemblor-web-extension.so" "$libdir/pemblor/pemblor-window"
    "share/applications/$app_id.desktop"
    "share/metainfo/$app_id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$app_id.svg"
    share/man/man1/pemblor.1 share/man/man1/pemblor-render.1
    share/applications/mimeinfo.cache share/icons/hicolor/icon-theme.cache
    share/locale/ja/LC_MESSAGES/pemblor.mo
)
for size in 16 32 48 128; do
    expect+=("share/icons/hicolor/${size}x$size/apps/$app_id.png")
done
for file in "${expect[@]}"; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
for program in bin/pemblor bin/pemblor-render "$libdir/pemblor/pemblor-window"; do
    [ -x "$prefix/$program" ] || fail "$program is not executable"
done
# What the user starts links neither the toolkit nor the engine: a start that
# hands its file over loads GLib and GIO alone.
toolkit=$(ldd "$prefix/bin/pemblor" | grep -Ei 'gtk|gdk|webkit|javascriptcore' || true)
[ -z "$toolkit" ] || fail "bin/pemblor links $toolkit"
# Nothing else: no test program, no build tool.
unexpected=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort |
    grep -vxF -f <(printf '%s\n' "${expect[@]}") || true)
[ -z "$unexpected" ] || fail "installed but not expected: $unexpected"

desktop=$prefix/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" ||
    fail "appstreamcli validate"
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Exec)" = "pemblor %f" ] || fail "Exec is '$(key Exec)'"
[ "$(key Icon)" = "$app_id" ] || fail "Icon is '$(key Icon)'"
[ "$(key StartupWMClass)" = "$app_id" ] || fail "StartupWMClass is '$(key StartupWMClass)'"
[[ ";$(key MimeType)" == *";message/rfc822;"* ]] || fail "MimeType lacks message/rfc822"
grep -qx "message/rfc822=.*$app_id.desktop;" "$prefix/share/applications/mimeinfo.cache" ||
    fail "the MIME cache does not name the desktop entry"

# The icons: each of its size; the larger ones the 32 pixel art scaled.
python3 "$source_dir/tests/icon_check.py" sizes "$prefix/share/icons/hicolor" "$app_id" ||
    fail "icons"
python3 - "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" <<'PY' || fail "scalable icon"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == '{http://www.w3.org/2000/svg}svg' and root.get('viewBox') == '0 0 32 32'
assert len(root) > 50, 'too few shapes'
PY

# Manual pages: formatted without a warning, with a NAME line for whatis.
for page in pemblor pemblor-render; do
    file=$prefix/share/man/man1/$page.1
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "^ *$page - " ||
        fail "$page.1 has no NAME line"
done
# pemblor-render's page names every exit status its --help names.
help=$("$prefix/bin/pemblor-render" --help)
page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$prefix/share/man/man1/pemblor-render.1" 2>/dev/null)
for status in 0 1 2 3; do
    grep -q "$status [a-z]" <<<"$help" || fail "--help lacks exit status $status"
    grep -qE "^ +$status +[A-Z]" <<<"$page" || fail "pemblor-render.1 lacks exit status $status"
done
# The installed programs find their catalogs: the Japanese error page is the
# Shift-JIS one, the English one ASCII; the desktop entry and the metainfo
# carry the Japanese texts.
for lang in ja_JP.UTF-8 C.UTF-8; do
    mkdir -p "$work/pages-$lang"
    out=$(LANG=$lang LANGUAGE= LC_ALL= TMPDIR=$work/pages-$lang "$prefix/bin/pemblor-render" /no/such.eml) &&
        fail "pemblor-render found /no/such.eml"
    page=$(cut -f2 <<<"$out")
    if [ "$lang" = ja_JP.UTF-8 ]; then
        want=$(printf '<P>\x8e\x77\x92\xe8\x82\xb3\x82\xea\x82\xbd\x83\x74\x83\x40\x83\x43\x83\x8b<BR>')
    else
        want='<P>The file<BR>'
    fi
    grep -qaF "$want" "$page" || fail "the $lang error page: $(od -c "$page" | head -3)"
done
grep -qx 'GenericName\[ja\]=メールファイルビューアー' "$desktop" || fail "no Japanese desktop entry"
grep -q '<summary xml:lang="ja">' "$prefix/share/metainfo/$app_id.metainfo.xml" ||
    fail "no Japanese metainfo"
echo "install layout: ok ($prefix)"
