#pragma once
// The tablet's requests about what it shows: views, and (with the sound
// modules) the sound board, volumes, media and tasks.
#include "comun/json.hpp"
#include "servidor/protocolo.hpp"

namespace kestrin::servidor::peticiones_vistas {

// {tipo: "vista", valor}: the view the tablet shows now ("botones" for
// none); the task list, the mixer and the mixing desk get their data at once.
Resultado vista(Tablet& tablet, const Json& mensaje);

}  // namespace kestrin::servidor::peticiones_vistas
