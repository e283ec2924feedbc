#pragma once
// The tablet requests that change the configuration every panel shares:
// guardar_paginas, tema, ciudad, ajustes and version. Each takes the tablet's
// message, does the change in config.json (ARCHIVO_CONFIG) and says what the
// connection must send; no socket is touched here. Each blocks (file writes,
// the weather service), so the connection runs it on a worker thread.
// Validation failures become the notice; any other exception is a failure the
// request does not handle (it ends that tablet's connection).
#include <optional>
#include <string>
#include <vector>

#include "comun/json.hpp"
#include "servidor/tablet.hpp"
#include "servidor/resultado.hpp"

namespace kestrin::servidor::peticiones_config {

using Resultado = servidor::Resultado;

// {tipo: "guardar_paginas", paginas}: the page save with its backup.
// Notice "Guardado", or "No se guardó: " and the message (nothing broadcast).
Resultado guardar_paginas(const Json& mensaje);

// {tipo: "tema", id, mis_colores, iconos}: the theme choice. No notice on
// success; a refusal's message alone.
Resultado tema(const Json& mensaje);

// {tipo: "ciudad", nombre}: the weather city, stored trimmed and cut to 80
// characters once the weather of that very city was found; broadcasts the
// ConfigTablet of the written document, then {tipo: "tiempo", datos}, then
// the notice "Ciudad: " and the place; "No encuentro esa ciudad" otherwise.
Resultado ciudad(const Json& mensaje);

// {tipo: "ajustes", cambios}: the settings save; sincronizar_cs2 when the
// change names the switch cs2. No notice on success; "No se guardó: " and
// the message on a refusal.
Resultado ajustes(const Json& mensaje);

// {tipo: "version", id, a_mano}: applying an edition, page names in the
// user's language; `hay_cs2` is the cached check whether the game is
// installed. Always sincronizar_cs2 after success; a refusal's message alone.
Resultado version(const Json& mensaje, bool hay_cs2);

// The request `version` as the table serves it: the cached check of the
// game's installation on the loop, then `version` on a worker.
Paso<bool> preparar_version(Tablet& tablet, const Json& mensaje);
Resultado version_pedida(Tablet& tablet, const Json& mensaje, bool hay_cs2);

}  // namespace kestrin::servidor::peticiones_config
