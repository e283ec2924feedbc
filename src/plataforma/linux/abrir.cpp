#include "plataforma/abrir.hpp"

#include <chrono>
#include <stdexcept>

#include "comun/hijos.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/linux/aplicaciones.hpp"
#include "plataforma/linux/menu_inicio.hpp"
#include "plataforma/menu_inicio.hpp"

namespace kestrin::plataforma::en_linux {

namespace {

// How long to wait for xdg-open's verdict. The desktops' own openers return
// at once, and a value nothing can open fails at once; without a desktop,
// xdg-open runs the program it found in the foreground, so one still running
// then has opened the value, and is left running.
constexpr std::chrono::seconds ESPERA_XDG_OPEN{3};

void con_xdg_open(const std::string& destino) {
    // By argv: the value is one argument and never reaches a shell.
    if (!hijos::lanzar_separado({"xdg-open", destino})) throw std::runtime_error("No pude abrir " + destino);
}

// xdg-open exits 0 even for nothing only when it found a program for the
// value, so its exit code is what says whether anything opened.
void con_xdg_open_esperando(const std::string& destino) {
    hijos::Opciones op;
    op.capturar = false;
    op.dejar_al_agotar = true;
    const auto r = hijos::ejecutar({"xdg-open", destino}, ESPERA_XDG_OPEN, op);
    if (!r.lanzado || (!r.agotado && r.codigo != 0)) throw std::runtime_error("No pude abrir " + destino);
}

// A name with no folder and no link scheme ("xcalc", not "./x", "a/b" or
// "mailto:…") names a program: xdg-open would take it for a file that is
// not there.
bool es_nombre_de_programa(const std::string& v) {
    if (v.empty() || v.find('/') != std::string::npos) return false;
    const auto dos_puntos = v.find(':');
    if (dos_puntos == std::string::npos || dos_puntos == 0) return true;
    auto letra = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letra(v[0])) return true;
    for (std::size_t i = 1; i < dos_puntos; ++i) {
        const char c = v[i];
        if (!letra(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return true;
    }
    return false;
}

// A program on PATH, else the desktop entry of that id or whose Exec runs it.
void lanzar_programa(const std::string& nombre) {
    if (auto ruta = hijos::buscar_en_path(nombre)) {
        if (!hijos::lanzar_separado({ruta->string()})) throw std::runtime_error("No pude abrir " + nombre);
        return;
    }
    auto e = aplicaciones::por_id(nombre);
    if (!e) e = aplicaciones::por_programa(nombre);
    if (!e) throw std::runtime_error("No encuentro el programa " + nombre);
    aplicaciones::lanzar(*e);
}

class Abrir final : public abrir::Escritorio {
public:
    void abrir(const std::string& destino) override {
        // A Start-menu app of the catalogue opens through its desktop entry.
        if (destino.rfind(menu_inicio::PREFIJO, 0) == 0) return menu_inicio::lanzar(destino);
        if (es_nombre_de_programa(destino)) return lanzar_programa(destino);
        con_xdg_open_esperando(destino);
    }
    void web(const std::string& url) override { con_xdg_open(url); }
};

}  // namespace

abrir::Escritorio& abrir() {
    static Abrir a;
    return a;
}

}  // namespace kestrin::plataforma::en_linux
