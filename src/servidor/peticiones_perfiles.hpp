#pragma once
// The tablet's requests about profiles, the first-run flag and the guides.
// Each takes the tablet's message (and, where it matters, the connection's
// pending profile) and returns what the connection sends; no socket here.
// They block (files, archives, config.json): the connection runs them on a
// worker thread and awaits them, one request at a time per connection, so
// the pending profile is never touched by two threads at once.
#include <optional>
#include <string>
#include <vector>

#include "comun/json.hpp"
#include "modulos/perfiles.hpp"
#include "servidor/resultado.hpp"
#include "servidor/tablet.hpp"

namespace kestrin::servidor::peticiones_perfiles {

// The profile opened last on one connection (`Tablet::perfil_pendiente`).
using PerfilPendiente = servidor::PerfilPendiente;

using Resultado = servidor::Resultado;

// {tipo: "perfil_ejemplos", lista}. No handling of its own.
Resultado perfil_ejemplos(const Json& mensaje);

// {tipo: "perfil_archivo", nombre, datos (Base64 of the ZIP)}. An element of
// `indices` that is no whole number, or a failed export, throws: the
// connection ends, as for any request failure it does not catch.
Resultado perfil_exportar(const Json& mensaje);

// Reads the file in `datos` (Base64, with or without a data-URL head) or the
// sample named by `ejemplo`, makes it the pending profile and answers
// {tipo: "perfil_previa", previa}; every failure is answered with a Notice
// and leaves the pending profile as it was.
Resultado perfil_abrir(const Json& mensaje, PerfilPendiente& pendiente);

// Installs the pending profile (`modo` "reemplazar" replaces, anything else
// adds; `tema` takes its theme), empties it, broadcasts and answers the
// result as a Notice; a validation failure is a Notice "No se instaló: …"
// and keeps the pending profile.
Resultado perfil_instalar(const Json& mensaje, PerfilPendiente& pendiente);

// Installs the sample `id` in one step, adding its pages without its theme:
// a broadcast and no Notice on success.
Resultado perfil_ejemplo_instalar(const Json& mensaje);

// Records that the first-run assistant is done; sends nothing.
Resultado asistente_hecho(const Json& mensaje);

// Opens GUIA_CS2.txt (`cual` "cs2") or LEEME.txt of the program folder on
// the PC when it exists; sends nothing. A refused open throws.
Resultado abrir_guia(const Json& mensaje);

}  // namespace kestrin::servidor::peticiones_perfiles
