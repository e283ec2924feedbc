#pragma once
// The tablet's AI usage page: the usage cards, and a provider's own usage
// page opened on the PC.
#include "comun/json.hpp"
#include "servidor/tablet.hpp"

namespace kestrin::servidor::peticiones_ia {

// {tipo: "uso_claude", datos: {tarjetas}}: the summary's cards, less those
// the settings hide.
Resultado uso_claude(Tablet& tablet, const Json& mensaje);
// Opens the usage page of provider `ia` ("claude" when not set) in the PC's
// browser with a notice; nothing for a provider without a page.
Paso<std::string> preparar_abrir_uso_claude(Tablet& tablet, const Json& mensaje);
Resultado abrir_uso_claude(Tablet& tablet, const Json& mensaje, const std::string& url);

}  // namespace kestrin::servidor::peticiones_ia
