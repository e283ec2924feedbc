#!/usr/bin/env bash
# Installs the Debian packages Kestrin needs that are missing. Quick when all
# are there: apt-get update runs only when something has to be installed.
set -euo pipefail
PAQUETES=(
  build-essential cmake ninja-build pkg-config ccache
  libboost1.74-dev libssl-dev nlohmann-json3-dev libpcre2-dev libicu-dev
  libzip-dev libqrencode-dev libcurl4-openssl-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
faltan=()
for p in "${PAQUETES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    faltan+=("$p")
  fi
done
[ ${#faltan[@]} -eq 0 ] && exit 0
echo "Instalando: ${faltan[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${faltan[@]}"
