#pragma once
// The notices going to the desktop: shown on the PC's own screen, through
// the tray icon (the other way, notificaciones_entrantes.hpp).
#include <functional>
#include <string>

namespace kestrin::plataforma::notificaciones_salientes {

// What shows a notice: the tray icon's own operation, message first, title second.
using Notificador = std::function<void(const std::string& mensaje, const std::string& titulo)>;

// Shows `texto` under `titulo` through `icono`; false when there is no icon
// or it failed. falsa records {"que": "aviso_pc", "titulo", "texto"} and
// answers true (false when "aviso_pc" is among the state's "fallos").
bool mostrar(const Notificador& icono, const std::string& titulo, const std::string& texto);

// What a desktop answers; the defaults are a desktop that shows no notice.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual bool mostrar(const Notificador&, const std::string&, const std::string&) { return false; }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::notificaciones_salientes
