#include "plataforma/abrir.hpp"

#include <stdexcept>

#include "comun/hijos.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/linux/menu_inicio.hpp"
#include "plataforma/menu_inicio.hpp"

namespace kestrin::plataforma::en_linux {

namespace {

void con_xdg_open(const std::string& destino) {
    // By argv: the value is one argument and never reaches a shell.
    if (!hijos::lanzar_separado({"xdg-open", destino})) throw std::runtime_error("No pude abrir " + destino);
}

class Abrir final : public abrir::Escritorio {
public:
    void abrir(const std::string& destino) override {
        // A Start-menu app of the catalogue opens through its desktop entry.
        if (destino.rfind(menu_inicio::PREFIJO, 0) == 0) return menu_inicio::lanzar(destino);
        con_xdg_open(destino);
    }
    void web(const std::string& url) override { con_xdg_open(url); }
};

}  // namespace

abrir::Escritorio& abrir() {
    static Abrir a;
    return a;
}

}  // namespace kestrin::plataforma::en_linux
