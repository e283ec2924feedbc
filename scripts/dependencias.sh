#!/usr/bin/env bash
# Installs the Debian packages Kestrin needs that are missing. Quick when all
# are there: apt-get update runs only when something has to be installed.
set -euo pipefail
PAQUETES=(
  build-essential cmake ninja-build pkg-config ccache
  libboost1.74-dev libssl-dev nlohmann-json3-dev libpcre2-dev libicu-dev
  libzip-dev libqrencode-dev libcurl4-openssl-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpulse-dev libsndfile1-dev pulseaudio pulseaudio-utils
  libsdbus-c++-dev libx11-dev libxrandr-dev libpng-dev libjpeg62-turbo-dev libwebp-dev
  dbus-daemon xvfb xclip xdotool wl-clipboard libglib2.0-bin gsettings-desktop-schemas
  chromium fonts-noto-color-emoji
)
# --obs: also the real OBS Studio and Xvfb, for the smoke test against OBS
# itself (about 150 packages, so not by default).
for arg in "$@"; do
  [ "$arg" = "--obs" ] && PAQUETES+=(obs-studio xvfb)
done
# Node and npm for the panel's tests, unless some Node is installed already.
command -v node >/dev/null 2>&1 || PAQUETES+=(nodejs)
command -v npm >/dev/null 2>&1 || PAQUETES+=(npm)
faltan=()
for p in "${PAQUETES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    faltan+=("$p")
  fi
done
if [ ${#faltan[@]} -gt 0 ]; then
  echo "Instalando: ${faltan[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${faltan[@]}"
fi

# The panel's test packages, as the lock file fixes them; without them the
# browser tests say so and are skipped.
PANEL="$(dirname "$0")/../tests/panel"
if command -v npm >/dev/null 2>&1 && { [ ! -d "$PANEL/node_modules" ] || [ "$PANEL/package-lock.json" -nt "$PANEL/node_modules" ]; }; then
  if (cd "$PANEL" && npm ci --no-audit --no-fund --loglevel=error); then
    touch "$PANEL/node_modules"
  else
    echo "Aviso: npm ci falló en tests/panel; las pruebas del panel en el navegador se saltarán" >&2
  fi
fi
