#pragma once
// The handlers of the HTTP routes.
#include <functional>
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
Respuesta cs2_gsi(const Peticion& p);

// What the game-state receiver does with an accepted post; set by the game
// link. Without one an accepted post is answered and dropped.
void fijar_receptor_gsi(std::function<void(const Json& envio)> receptor);

}  // namespace kestrin::servidor
