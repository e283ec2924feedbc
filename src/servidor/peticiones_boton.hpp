#pragma once
// The request `boton`: a press of a button of the panel.
#include "comun/json.hpp"
#include "servidor/tablet.hpp"

namespace kestrin::servidor::peticiones_boton {

// {tipo: "boton", id, larga, confirmado}: runs the button's action and
// answers the action's text as a notice. The loop finds the button and
// runs an action that only records; any other runs in `boton`, on a worker.
Paso<Json> preparar_boton(Tablet& tablet, const Json& mensaje);
Resultado boton(Tablet& tablet, const Json& mensaje, const Json& registro);

}  // namespace kestrin::servidor::peticiones_boton
