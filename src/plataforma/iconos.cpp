/*
 * Passes icon and link-handler questions on to the backend that escritorio() returns, with no
 * checks of its own.
 */
#include "plataforma/iconos.hpp"

namespace kestrin::plataforma::iconos {

std::optional<Mapa> icono_programa(const std::string& ruta, int tam) { return escritorio().icono_programa(ruta, tam); }
std::optional<std::string> manejador(const std::string& esquema) { return escritorio().manejador(esquema); }

}  // namespace kestrin::plataforma::iconos
