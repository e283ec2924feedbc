/*
 * Gives the computer's name and language from the fake state. A value that is not a string reads
 * as empty, so callers cannot tell it from an empty one.
 */
#include "plataforma/equipo.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/registro.hpp"

namespace kestrin::plataforma::falsa {

namespace {

std::string texto(std::string_view clave) {
    Json v = estado(clave);
    return v.is_string() ? v.get<std::string>() : "";
}

class Equipo final : public equipo::Escritorio {
public:
    std::string nombre() override { return texto("nombre_equipo"); }
    std::string idioma() override { return texto("idioma"); }
};

}  // namespace

equipo::Escritorio& equipo() {
    static Equipo e;
    return e;
}

}  // namespace kestrin::plataforma::falsa
