#!/usr/bin/env bash
# Installs what Pemblor needs to build, test and run on Debian 12. As root it
# runs apt-get; otherwise it prints the apt-get line for the missing packages.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  googletest libgtest-dev
  libglib2.0-dev libglib2.0-dev-bin libgtk-3-dev libwebkit2gtk-4.1-dev libuchardet-dev libfontconfig-dev
  libgmime-3.0-dev libgpgme-dev libical-dev
  gpg gpg-agent gpgsm gpgconf dirmngr openssl
  fonts-ipafont-gothic
  xvfb xauth dbus dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0 weston
  openbox xdotool x11-utils
  bubblewrap xdg-dbus-proxy
  desktop-file-utils appstream xdg-utils shared-mime-info libglib2.0-bin man-db
  gtk-update-icon-cache hicolor-icon-theme file
  dpkg-dev lintian
  clang libclang-rt-14-dev llvm
  time
  gettext locales
  poppler-utils
)
if [ "${PEMBLOR_SCREENSHOT:-0}" = 1 ]; then
  packages+=(imagemagick)
fi
if [ "${PEMBLOR_BENCH:-0}" = 1 ]; then
  packages+=(hyperfine ripmime mpack libxtst-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

# The tests speak Japanese and English: their locales must exist.
have=$(locale -a 2>/dev/null || true)
for locale in ja_JP en_US; do
  if ! grep -qix "$locale.utf-\?8" <<<"$have"; then
    if [ "$(id -u)" -eq 0 ]; then
      localedef -i "$locale" -c -f UTF-8 -A /usr/share/locale/locale.alias "$locale.UTF-8"
    else
      echo "Missing locale $locale.UTF-8. Make it with:" >&2
      echo "  sudo localedef -i $locale -c -f UTF-8 $locale.UTF-8" >&2
      exit 1
    fi
  fi
done
