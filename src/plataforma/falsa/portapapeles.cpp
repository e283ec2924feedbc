/*
 * Simulates a clipboard whose text comes from the state. Writing only adds to the record, so a
 * later read still gives the state's text.
 */
#include "plataforma/portapapeles.hpp"

#include <stdexcept>

#include "comun/json.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/fallos.hpp"
#include "plataforma/falsa/registro.hpp"

namespace kestrin::plataforma::falsa {

namespace {

class Portapapeles final : public portapapeles::Escritorio {
public:
    // A missing key reads as null, which differs from false, so only an explicit false turns the
    // clipboard off.
    bool disponible() override { return estado("portapapeles_disponible") != Json(false); }

    std::string leer() override {
        if (!disponible()) return Escritorio::leer();
        fallar_si_toca("leer_portapapeles");
        Json v = estado("portapapeles");
        // Null or non-text content reads as empty.
        return v.is_string() ? v.get<std::string>() : "";
    }

    void poner(const std::string& texto) override {
        if (!disponible()) return Escritorio::poner(texto);
        fallar_si_toca("portapapeles");
        registrar("portapapeles", {{"texto", texto}});
    }
};

}  // namespace

portapapeles::Escritorio& portapapeles() {
    static Portapapeles p;
    return p;
}

}  // namespace kestrin::plataforma::falsa
