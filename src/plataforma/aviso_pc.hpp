#pragma once
// A notice shown on the PC's own screen, through the tray icon.
#include <functional>
#include <string>

namespace kestrin::plataforma::aviso_pc {

// What shows a notice: the tray icon's own operation, message first, title second.
using Notificador = std::function<void(const std::string& mensaje, const std::string& titulo)>;

// Shows `texto` under `titulo` through `icono`; false when there is no icon
// or it failed. falsa records {"que": "aviso_pc", "titulo", "texto"} and
// answers true (false when "aviso_pc" is among the state's "fallos").
bool mostrar(const Notificador& icono, const std::string& titulo, const std::string& texto);

}  // namespace kestrin::plataforma::aviso_pc
