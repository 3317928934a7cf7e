#!/usr/bin/env bash
# With the prefix on XDG_DATA_DIRS, the README's one-line step makes Pemblor the
# default for message/rfc822 on a private home, and an .eml file has that type.
source "$(dirname "$0")/install_common.sh"
need xdg-mime gio update-desktop-database

step=$(sed -n 's/^ *\(xdg-mime default .*\)$/\1/p' "$source_dir/README.md")
[ "$(wc -l <<<"$step")" = 1 ] && [ -n "$step" ] || fail "README names no one xdg-mime default step"
[ "$step" = "xdg-mime default $app_id.desktop message/rfc822" ] || fail "README's step: $step"

# A desktop with many other mail programs: GIO's list is long.
mkdir -p "$XDG_DATA_HOME/applications"
for i in $(seq 1 300); do
    printf '%s\n' '[Desktop Entry]' 'Type=Application' "Name=Mail reader $i" 'Exec=true %f' \
        'MimeType=message/rfc822;' >"$XDG_DATA_HOME/applications/mail-reader-$i.desktop"
done
update-desktop-database "$XDG_DATA_HOME/applications"
# Installed: GIO lists the program for the type. (Its whole output is read
# first: a grep that stops early would end gio with SIGPIPE.)
listed=$(gio mime message/rfc822)
grep -qx "[[:space:]]*$app_id.desktop" <<<"$listed" || fail "GIO does not list $app_id.desktop"
grep -qx "[[:space:]]*mail-reader-300.desktop" <<<"$listed" || fail "GIO lists no other program"
# The user had chosen another program before.
printf '%s\n' '[Desktop Entry]' 'Type=Application' 'Name=Other' 'Exec=true %f' \
    'MimeType=message/rfc822;' >"$XDG_DATA_HOME/applications/other-mail.desktop"
xdg-mime default other-mail.desktop message/rfc822
[ "$(xdg-mime query default message/rfc822)" = other-mail.desktop ] || fail "no other default"

eval "$step"
[ "$(xdg-mime query default message/rfc822)" = "$app_id.desktop" ] || fail "xdg-mime query default"
grep -qx "message/rfc822=$app_id.desktop;\?" "$XDG_CONFIG_HOME/mimeapps.list" ||
    fail "the step did not write the private home's mimeapps.list"
listed=$(gio mime message/rfc822)
grep -q "^Default application for .*message/rfc822.*: $app_id.desktop$" <<<"$listed" ||
    fail "GIO's default: $(head -1 <<<"$listed")"

cp "$source_dir/samples/newsletter.eml" "$work/weekly.eml"
type=$(gio info -a standard::content-type "$work/weekly.eml" | sed -n 's/^ *standard::content-type: //p')
[ "$type" = message/rfc822 ] || fail ".eml file has type '$type'"
echo "default application: ok"
