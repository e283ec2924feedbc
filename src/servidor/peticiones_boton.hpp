#pragma once
// The request `boton`: a press of a button of the panel.
#include "comun/json.hpp"
#include "servidor/tablet.hpp"

namespace kestrin::servidor::peticiones_boton {

// {tipo: "boton", id, larga, confirmado}: runs the button's action and
// answers the action's text as a notice.
Resultado boton(Tablet& tablet, const Json& mensaje);

}  // namespace kestrin::servidor::peticiones_boton
