#!/usr/bin/env bash
# Installs the Debian packages Kestrin needs that are missing. Quick when all
# are there: apt-get update runs only when something has to be installed.
#   (no option)  what building and running the program need
#   --pruebas    also what the tests add: GoogleTest, Google Benchmark,
#                Chromium, Node/npm with the panel's test packages, the
#                components the fixtures start privately, and clang-format
#   --obs        the tests' set and the real OBS Studio, for the smoke test
#                against OBS itself (about 150 packages, so not by default)
set -euo pipefail
PRUEBAS=0
OBS=0
for arg in "$@"; do
  case "$arg" in
    --pruebas) PRUEBAS=1 ;;
    --obs) PRUEBAS=1; OBS=1 ;;
    *) echo "Opción desconocida: $arg (se admiten --pruebas y --obs)" >&2; exit 2 ;;
  esac
done

# Building, and the libraries the program links. A desktop brings its own
# session bus and sound server: the program needs only their libraries.
PAQUETES=(
  build-essential cmake ninja-build pkg-config ccache
  libboost1.74-dev libssl-dev nlohmann-json3-dev libpcre2-dev libicu-dev
  libzip-dev libqrencode-dev libcurl4-openssl-dev zlib1g-dev
  libpulse-dev libsndfile1-dev libmpg123-dev
  libsdbus-c++-dev libx11-dev libxrandr-dev libxres-dev libpng-dev libjpeg62-turbo-dev libwebp-dev
)
# The programs the buttons and tiles call at run time: opening files and
# links, keys and shortcuts, the clipboard on X11 and Wayland, launching
# desktop entries and do-not-disturb, the ping tile.
PAQUETES+=(xdg-utils xdotool xclip wl-clipboard libglib2.0-bin gsettings-desktop-schemas iputils-ping)
if [ "$PRUEBAS" = 1 ]; then
  PAQUETES+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    dbus-daemon pulseaudio pulseaudio-utils xvfb
    chromium fonts-noto-color-emoji clang-format
  )
  # Node and npm for the panel's tests, unless some Node is installed already.
  command -v node >/dev/null 2>&1 || PAQUETES+=(nodejs)
  command -v npm >/dev/null 2>&1 || PAQUETES+=(npm)
fi
[ "$OBS" = 1 ] && PAQUETES+=(obs-studio)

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

[ "$PRUEBAS" = 1 ] || exit 0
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
