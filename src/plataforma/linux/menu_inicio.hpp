#pragma once
// Starting a Start-menu app on Linux.
#include <string>

namespace kestrin::plataforma::menu_inicio {

// Starts the app of a launch value PREFIJO + AppID through its desktop
// entry. Throws std::runtime_error when there is no such app or it cannot be
// started.
void lanzar(const std::string& valor);

}  // namespace kestrin::plataforma::menu_inicio
