/*
 * Forwards each call to the backend that escritorio() returns at that moment; results and
 * exceptions pass through unchanged, with nothing cached.
 */
#include "plataforma/medios.hpp"

namespace kestrin::plataforma::medios {

bool disponible() { return escritorio().disponible(); }
std::optional<Sesion> sesion() { return escritorio().sesion(); }
std::optional<std::string> portada(std::size_t maximo) { return escritorio().portada(maximo); }
bool orden(const std::string& orden) { return escritorio().orden(orden); }

}  // namespace kestrin::plataforma::medios
