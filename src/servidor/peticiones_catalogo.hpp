#pragma once
// What the button editor needs of the PC: the launch catalogue and the
// folder browser. Both answer the asking tablet only.
#include "comun/json.hpp"
#include "servidor/tablet.hpp"

namespace kestrin::servidor::peticiones_catalogo {

// {tipo: "catalogo", lista}: the catalogue without its private keys; the
// cached part rebuilt when `refrescar` is true.
Resultado catalogo(Tablet& tablet, const Json& mensaje);
// {tipo: "carpeta", ruta, arriba, elementos[, mas]} of the folder `ruta`
// (missing or false: the root view); a path that names no folder, or one
// that may not be read, gets its message as a notice instead.
Resultado carpeta(Tablet& tablet, const Json& mensaje);

}  // namespace kestrin::servidor::peticiones_catalogo
