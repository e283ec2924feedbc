#pragma once
// The handlers of the HTTP routes.
#include <string>

#include "comun/json.hpp"
#include "servidor/http.hpp"

namespace kestrin::servidor {

Respuesta acerca();
Respuesta inicio();
Respuesta pagina_conectar(const Peticion& p);
Respuesta icono(const std::string& boton, const std::string& catalogo);
Respuesta foto_lineup(const std::string& ident);
Respuesta twitch_eventos(const Peticion& p, double desde);
// POST /cs2/gsi, the game's state: 403 for a sender other than the PC
// itself, 400 for a body that is not JSON, 403 without the stored token or
// with the CS2 feature off; otherwise the post is processed on the event
// loop, its events handled (an ace saves OBS's replay when `obs_ace` is on,
// a finished match sends `cs2_historial` to every tablet), the state sent to
// every tablet as `cs2` (timers cleared while `bomba` is off), and 200. A
// body or `auth` that is neither an object nor empty, and a malformed post,
// throw (the server's 500), with nothing processed.
Respuesta cs2_gsi(const Peticion& p);

}  // namespace kestrin::servidor
