/*
 * Looks up program icons and the handlers of URL schemes in the fake state. An icon ends in one of
 * three ways: none when the program is not listed, an exception when its entry has an "error" or a
 * malformed bitmap, or the decoded pixels.
 */
#include <stdexcept>

#include "comun/base64.hpp"
#include "comun/json.hpp"
#include "comun/valores.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/registro.hpp"
#include "plataforma/iconos.hpp"

namespace kestrin::plataforma::falsa {

using iconos::Mapa;

namespace {

std::optional<Mapa> icono_falso(const std::string& ruta) {
    // Recorded before any check, so lookups that find nothing or throw leave an entry too.
    registrar("icono_programa", {{"ruta", ruta}});
    const Json todos = estado("iconos_programa");
    const Json& este = valores::miembro(todos, ruta);
    if (!este.is_object()) return std::nullopt;
    if (este.contains("error")) throw std::runtime_error(valores::texto_de(este["error"]));
    const Json& ancho = valores::miembro(este, "ancho");
    const Json& alto = valores::miembro(este, "alto");
    const Json& bgra = valores::miembro(este, "bgra");
    std::optional<std::string> bytes = bgra.is_string() ? base64::decodificar(bgra.get<std::string>()) : std::nullopt;
    // The bytes must fill the picture exactly at four per pixel: 32 x 32 needs 4096. The types are
    // tested first, so neither the size product nor *bytes is reached with an unusable value.
    if (!ancho.is_number_unsigned() || !alto.is_number_unsigned() || !bytes ||
        bytes->size() != ancho.get<std::size_t>() * alto.get<std::size_t>() * 4)
        throw std::runtime_error("Mapa de bits del icono mal formado");
    return Mapa{ancho.get<int>(), alto.get<int>(), std::move(*bytes)};
}

class Iconos final : public iconos::Escritorio {
public:
    // The requested size is ignored; the icon keeps the dimensions given in the state.
    std::optional<Mapa> icono_programa(const std::string& ruta, int) override { return icono_falso(ruta); }

    std::optional<std::string> manejador(const std::string& esquema) override {
        const Json todos = estado("manejadores");
        const Json& m = valores::miembro(todos, esquema);
        if (m.is_string()) return m.get<std::string>();
        return std::nullopt;
    }
};

}  // namespace

iconos::Escritorio& iconos() {
    static Iconos i;
    return i;
}

}  // namespace kestrin::plataforma::falsa
