#include "modulos/claude_app.hpp"

#include "plataforma/portapapeles.hpp"

#include "plataforma/teclado.hpp"

namespace kestrin::claude_app {

// The app cannot be driven from this build yet: the answers of a PC where it
// cannot be brought forward.
std::string pedir(const std::string&, bool) {
    if (!plataforma::teclado::disponible()) return "Faltan las teclas (" + plataforma::teclado::componente() + ")";
    return "No pude poner Claude delante";
}

std::string leer_portapapeles() {
    try {
        if (!plataforma::portapapeles::disponible()) return "";
        return plataforma::portapapeles::leer();
    } catch (...) {
        return "";
    }
}

bool poner_portapapeles(const std::string& texto) {
    try {
        if (!plataforma::portapapeles::disponible()) return false;
        plataforma::portapapeles::poner(texto);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kestrin::claude_app
