#include "plataforma/menu_inicio.hpp"

#include <stdexcept>

#include "plataforma/aplicaciones.hpp"

namespace kestrin::plataforma::menu_inicio {

std::string listar() { return escritorio().listar(); }

void lanzar(const std::string& valor) {
    const std::string id = valor.substr(valor.rfind(PREFIJO, 0) == 0 ? PREFIJO.size() : 0);
    auto e = aplicaciones::por_id(id);
    if (!e) throw std::runtime_error("No encuentro la app " + id);
    aplicaciones::lanzar(*e);
}

}  // namespace kestrin::plataforma::menu_inicio
