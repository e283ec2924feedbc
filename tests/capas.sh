#!/usr/bin/env bash
# The layers of src/: comun < plataforma < modulos < servidor < arrancar.
# A file may include headers of its own folder and of lower ones only.
set -u
src="${1:-$(dirname "$0")/../src}"
capas=(comun plataforma modulos servidor arrancar)
malas=0
for ((i = 0; i < ${#capas[@]}; i++)); do
  altas=("${capas[@]:i+1}")
  [ ${#altas[@]} -eq 0 ] && continue
  patron="#include \"($(IFS='|'; echo "${altas[*]}"))/"
  while IFS= read -r linea; do
    echo "Capa más alta incluida: $linea"
    malas=1
  done < <(grep -rnE "$patron" "$src/${capas[i]}" 2>/dev/null)
done
exit $malas
