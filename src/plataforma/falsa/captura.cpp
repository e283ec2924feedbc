/*
 * Makes a synthetic screenshot whose size comes from the "pantalla" object of the fake state. The
 * size is checked first, then the simulated failure, and only then is the capture recorded and the
 * gradient drawn, so neither of those errors leaves an entry.
 */
#include "plataforma/falsa/captura.hpp"

#include <stdexcept>

#include "comun/json.hpp"
#include "comun/valores.hpp"
#include "plataforma/captura.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/fallos.hpp"
#include "plataforma/falsa/registro.hpp"

namespace kestrin::plataforma::captura::detalle {

imagen::Rgb imagen_de_prueba(int ancho, int alto) {
    // Three bytes per pixel, row after row without padding. The product is worked out in
    // std::size_t: 16384 x 16384 takes 805306368 bytes.
    imagen::Rgb r{ancho, alto, std::vector<std::uint8_t>(static_cast<std::size_t>(ancho) * alto * 3)};
    std::uint8_t* d = r.pixeles.data();
    for (int y = 0; y < alto; ++y)
        for (int x = 0; x < ancho; ++x, d += 3) {
            // Dividing by ancho - 1 makes the last column exactly 255: a width of 5 gives 0, 63,
            // 127, 191, 255. A width of 1 would divide by zero, so it gets 0.
            d[0] = static_cast<std::uint8_t>(ancho > 1 ? x * 255 / (ancho - 1) : 0);
            d[1] = static_cast<std::uint8_t>(alto > 1 ? y * 255 / (alto - 1) : 0);
            d[2] = 96;
        }
    return r;
}

}  // namespace kestrin::plataforma::captura::detalle

namespace kestrin::plataforma::falsa {

using captura::SIN_PANTALLA;

namespace {

imagen::Rgb de_falsa() {
    const Json p = estado("pantalla");
    if (!p.is_object()) throw std::runtime_error(SIN_PANTALLA);
    const auto ancho = valores::entero_de(valores::miembro(p, "ancho"));
    const auto alto = valores::entero_de(valores::miembro(p, "alto"));
    // Both sides must lie in 1 to 16384, which also keeps the casts to int below exact.
    if (!ancho || !alto || *ancho < 1 || *alto < 1 || *ancho > 16384 || *alto > 16384)
        throw std::runtime_error(SIN_PANTALLA);
    fallar_si_toca("captura");
    registrar("captura", {{"ancho", *ancho}, {"alto", *alto}});
    return captura::detalle::imagen_de_prueba(static_cast<int>(*ancho), static_cast<int>(*alto));
}

class Captura final : public captura::Escritorio {
public:
    imagen::Rgb capturar() override { return de_falsa(); }
};

}  // namespace

captura::Escritorio& captura() {
    static Captura c;
    return c;
}

}  // namespace kestrin::plataforma::falsa
