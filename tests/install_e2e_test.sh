#!/usr/bin/env bash
# The installed viewer under Xvfb and openbox, opened as the desktop opens a
# mail: `gio open`, then `xdg-open`, on an .eml file with the prefix on
# XDG_DATA_DIRS. The window
# comes from the installed program with its own web process extension, shows
# the mail's two pages on two tabs, closes from the window manager and leaves
# no page file behind.
source "$(dirname "$0")/install_common.sh"
source "$(dirname "$0")/install_viewer.sh"

# A file name with a space: the desktop entry hands it over as one argument.
mail="$work/Weekly news.eml"
cp "$source_dir/samples/newsletter.eml" "$mail"
open_and_check "gio open"
# As the README makes it the default, then through xdg-utils.
xdg-mime default "$app_id.desktop" message/rfc822
open_and_check xdg-open
echo "installed viewer: ok"
