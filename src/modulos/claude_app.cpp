#include "modulos/claude_app.hpp"

#include "plataforma/teclado.hpp"

namespace kestrin::claude_app {

// The app cannot be driven from this build yet: the answers of a PC where it
// cannot be brought forward.
std::string pedir(const std::string&, bool) {
    if (!plataforma::teclado::disponible()) return "Faltan las teclas (" + plataforma::teclado::componente() + ")";
    return "No pude poner Claude delante";
}

}  // namespace kestrin::claude_app
