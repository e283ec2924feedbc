/*
 * Passes a notice to the backend in force, looked up at each call, and returns its answer
 * unchanged.
 */
#include "plataforma/notificaciones_salientes.hpp"

namespace kestrin::plataforma::notificaciones_salientes {

bool mostrar(const Notificador& icono, const std::string& titulo, const std::string& texto) {
    return escritorio().mostrar(icono, titulo, texto);
}

}  // namespace kestrin::plataforma::notificaciones_salientes
