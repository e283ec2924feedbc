/*
 * Answers from the fake backend's state alone; with another backend, acceso() reports
 * "no_disponible" and lista() throws. lista() checks access itself, so it needs no earlier call to
 * acceso().
 */
#include "plataforma/notificaciones.hpp"

#include <stdexcept>

#include "comun/json.hpp"
#include "comun/valores.hpp"
#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::notificaciones {

namespace {

std::string acceso_falso() {
    const Json a = valores::miembro(falsa::estado("notificaciones"), "acceso");
    // Any other value, even one that is not a string, counts as "no_disponible".
    if (a == "si" || a == "no") return a.get<std::string>();
    return "no_disponible";
}

}  // namespace

// linux: the session bus's notifications are not reached from this build,
// so it answers as a desktop without a session bus.
std::string acceso(bool pedir) {
    if (backend() != Backend::FALSA) return "no_disponible";
    if (pedir) falsa::registrar("avisos_pedir");
    return acceso_falso();
}

std::vector<Notificacion> lista() {
    if (backend() != Backend::FALSA || acceso_falso() != "si")
        throw std::runtime_error("No hay acceso a las notificaciones");
    std::vector<Notificacion> r;
    const Json l = valores::miembro(falsa::estado("notificaciones"), "lista");
    if (!l.is_array()) return r;
    for (const auto& n : l) {
        Notificacion x;
        const Json& id = valores::miembro(n, "id");
        // The id must be unsigned and fit 32 bits: 4294967295 passes, 4294967296 or a text throws.
        // One bad entry fails the whole listing, including entries already gathered.
        if (!id.is_number_unsigned() || id.get<std::uint64_t>() > 0xFFFFFFFFu)
            throw std::runtime_error("Una notificación sin id: " + valores::texto_de(n));
        x.id = id.get<std::uint32_t>();
        const Json& app = valores::miembro(n, "app");
        if (app.is_string()) x.app = app.get<std::string>();
        const Json& textos = valores::miembro(n, "textos");
        // Items that are not strings are converted, not skipped, so the texts keep their
        // positions.
        if (textos.is_array())
            for (const auto& t : textos) x.textos.push_back(t.is_string() ? t.get<std::string>() : valores::texto_de(t));
        r.push_back(std::move(x));
    }
    return r;
}

}  // namespace kestrin::plataforma::notificaciones
