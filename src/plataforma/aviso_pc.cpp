/*
 * Sends a notice to the fake platform's record or to the callback handed in, and turns whatever
 * that callback throws into false.
 */
#include "plataforma/aviso_pc.hpp"

#include "plataforma/falsa_fallos.hpp"
#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::aviso_pc {

bool mostrar(const Notificador& icono, const std::string& titulo, const std::string& texto) {
    switch (backend()) {
        case Backend::FALSA:
            if (falsa::falla("aviso_pc")) return false;
            falsa::registrar("aviso_pc", {{"titulo", titulo}, {"texto", texto}});
            return true;
        case Backend::NINGUNA:
            return false;
        case Backend::LINUX:
            break;
    }
    // Calling an empty std::function would throw, so no icon is answered first.
    if (!icono) return false;
    try {
        // Message first here, the reverse of this function's own order; both are strings, so a
        // swap would still compile.
        icono(texto, titulo);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kestrin::plataforma::aviso_pc
