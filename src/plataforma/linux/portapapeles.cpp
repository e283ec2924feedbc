#include "plataforma/portapapeles.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "comun/hijos.hpp"
#include "plataforma/escritorios.hpp"

namespace kestrin::plataforma::en_linux {

using portapapeles::NO_HAY;

namespace {

constexpr auto ESPERA = std::chrono::seconds(5);

enum class Via { NINGUNA, WAYLAND, X11 };

bool hay(const char* variable) {
    const char* v = std::getenv(variable);
    return v != nullptr && *v != '\0';
}

// Looked at on every use: the tools are cheap to find and the session's
// display may change under a long-running program.
Via via() {
    if (hay("WAYLAND_DISPLAY") && hijos::buscar_en_path("wl-copy") && hijos::buscar_en_path("wl-paste"))
        return Via::WAYLAND;
    if (hay("DISPLAY") && hijos::buscar_en_path("xclip")) return Via::X11;
    return Via::NINGUNA;
}

class Portapapeles final : public portapapeles::Escritorio {
public:
    bool disponible() override { return via() != Via::NINGUNA; }

    std::string leer() override {
        const Via v = via();
        if (v == Via::NINGUNA) throw std::runtime_error(NO_HAY);
        auto r = v == Via::WAYLAND ? hijos::ejecutar({"wl-paste", "--no-newline", "--type", "text"}, ESPERA)
                                   : hijos::ejecutar({"xclip", "-selection", "clipboard", "-out"}, ESPERA);
        if (!r.lanzado || r.agotado || r.codigo != 0) throw std::runtime_error("No pude leer el portapapeles");
        return r.salida;
    }

    void poner(const std::string& texto) override {
        const Via v = via();
        if (v == Via::NINGUNA) throw std::runtime_error(NO_HAY);
        // Both stay behind to serve the text once it is theirs: their own end
        // is all that is waited for.
        hijos::Opciones o;
        o.entrada = texto;
        o.capturar = false;
        auto r = v == Via::WAYLAND ? hijos::ejecutar({"wl-copy", "--type", "text/plain;charset=utf-8"}, ESPERA, o)
                                   : hijos::ejecutar({"xclip", "-selection", "clipboard", "-in"}, ESPERA, o);
        if (!r.lanzado || r.agotado || r.codigo != 0) throw std::runtime_error("No pude escribir en el portapapeles");
    }
};

}  // namespace

portapapeles::Escritorio& portapapeles() {
    static Portapapeles p;
    return p;
}

}  // namespace kestrin::plataforma::en_linux
