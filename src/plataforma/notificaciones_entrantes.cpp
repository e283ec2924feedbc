/*
 * Hands both calls to the backend from escritorio(), whose answers and exceptions pass unchanged.
 */
#include "plataforma/notificaciones_entrantes.hpp"

namespace kestrin::plataforma::notificaciones_entrantes {

std::string acceso(bool pedir) { return escritorio().acceso(pedir); }
std::vector<Notificacion> lista() { return escritorio().lista(); }

}  // namespace kestrin::plataforma::notificaciones_entrantes
