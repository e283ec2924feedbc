/*
 * Supplies incoming notifications from the "notificaciones" object of the fake state. Access comes
 * first: lista() reads the fake list only when "acceso" is "si", and otherwise leaves the answer
 * to the base class.
 */
#include <stdexcept>

#include "comun/json.hpp"
#include "comun/valores.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/registro.hpp"
#include "plataforma/notificaciones_entrantes.hpp"

namespace kestrin::plataforma::falsa {

using notificaciones_entrantes::Notificacion;

namespace {

std::string acceso_falso() {
    // Copied, because the state passed to miembro is a temporary that is gone after this line.
    const Json a = valores::miembro(estado("notificaciones"), "acceso");
    if (a == "si" || a == "no") return a.get<std::string>();
    return "no_disponible";
}

std::vector<Notificacion> lista_falsa() {
    std::vector<Notificacion> r;
    const Json l = valores::miembro(estado("notificaciones"), "lista");
    if (!l.is_array()) return r;
    for (const auto& n : l) {
        Notificacion x;
        const Json& id = valores::miembro(n, "id");
        // Ids must fit in 32 bits: 4294967295 passes and 4294967296 throws. One bad id fails the
        // whole list instead of being skipped.
        if (!id.is_number_unsigned() || id.get<std::uint64_t>() > 0xFFFFFFFFu)
            throw std::runtime_error("Una notificación sin id: " + valores::texto_de(n));
        x.id = id.get<std::uint32_t>();
        const Json& app = valores::miembro(n, "app");
        if (app.is_string()) x.app = app.get<std::string>();
        const Json& textos = valores::miembro(n, "textos");
        // Texts that are not strings are converted, so their number and order stay as in the
        // state.
        if (textos.is_array())
            for (const auto& t : textos)
                x.textos.push_back(t.is_string() ? t.get<std::string>() : valores::texto_de(t));
        r.push_back(std::move(x));
    }
    return r;
}

class NotificacionesEntrantes final : public notificaciones_entrantes::Escritorio {
public:
    std::string acceso(bool pedir) override {
        // Asking for access is recorded but does not itself change the answer, which still comes
        // from the state.
        if (pedir) registrar("avisos_pedir");
        return acceso_falso();
    }

    std::vector<Notificacion> lista() override {
        if (acceso_falso() != "si") return Escritorio::lista();
        return lista_falsa();
    }
};

}  // namespace

notificaciones_entrantes::Escritorio& notificaciones_entrantes() {
    static NotificacionesEntrantes n;
    return n;
}

}  // namespace kestrin::plataforma::falsa
