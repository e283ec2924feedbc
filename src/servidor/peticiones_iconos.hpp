#pragma once
// The tablet's icon requests: the automatic icon an action gets, and an
// image uploaded for a button.
#include "comun/json.hpp"
#include "servidor/tablet.hpp"

namespace kestrin::servidor::peticiones_iconos {

// {tipo: "icono_previa", datos}: the automatic icon of {accion, valor,
// si_no_esta} as a data URL, null when there is none.
Resultado icono_previa(Tablet& tablet, const Json& mensaje);
// Stores `datos` (Base64, with or without a data-URL head) as the image of
// the button `id`; the outcome as a notice.
Resultado subir_icono(Tablet& tablet, const Json& mensaje);

}  // namespace kestrin::servidor::peticiones_iconos
