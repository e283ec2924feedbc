/*
 * Passes the backend's listing text on, neither parsed nor checked.
 */
#include "plataforma/menu_inicio.hpp"

namespace kestrin::plataforma::menu_inicio {

std::string listar() { return escritorio().listar(); }

}  // namespace kestrin::plataforma::menu_inicio
