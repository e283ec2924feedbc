#include "plataforma/abrir.hpp"

#include <stdexcept>

#include "comun/hijos.hpp"
#include "plataforma/falsa_fallos.hpp"
#include "plataforma/menu_inicio.hpp"
#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::abrir {

namespace {
void con_xdg_open(const std::string& destino) {
    // By argv: the value is one argument and never reaches a shell.
    if (!hijos::lanzar_separado({"xdg-open", destino})) throw std::runtime_error("No pude abrir " + destino);
}
}  // namespace

void abrir(const std::string& destino) {
    switch (backend()) {
        case Backend::FALSA:
            falsa::fallar_si_toca("abrir");
            falsa::registrar("abrir", {{"valor", destino}});
            return;
        case Backend::NINGUNA:
            throw std::runtime_error("No pude abrir " + destino);
        case Backend::LINUX:
            // A Start-menu app of the catalogue opens through its desktop entry.
            if (destino.rfind(menu_inicio::PREFIJO, 0) == 0) return menu_inicio::lanzar(destino);
            con_xdg_open(destino);
            return;
    }
}

void web(const std::string& url) {
    switch (backend()) {
        case Backend::FALSA:
            falsa::fallar_si_toca("web");
            falsa::registrar("web", {{"url", url}});
            return;
        case Backend::NINGUNA:
            throw std::runtime_error("No pude abrir " + url);
        case Backend::LINUX:
            con_xdg_open(url);
            return;
    }
}

}  // namespace kestrin::plataforma::abrir
