#include "modulos/obs.hpp"

#include "comun/valores.hpp"

namespace kestrin::obs {

namespace {

bool usa(const Json& b) {
    if (!b.is_object()) return false;
    const Json& accion = valores::miembro(b, "accion");
    if (valores::texto_de(accion.is_null() ? Json("") : accion).rfind("obs_", 0) == 0) return true;
    if (usa(valores::miembro(b, "larga"))) return true;
    const Json& pasos = valores::miembro(b, "pasos");
    if (pasos.is_array())
        for (const auto& p : pasos)
            if (usa(p)) return true;
    return false;
}

}  // namespace

bool se_usa(const Json& config) {
    const Json& paginas = valores::miembro(config, "paginas");
    if (!paginas.is_array()) return false;
    for (const auto& p : paginas) {
        if (!p.is_object()) continue;
        const Json& tipo = valores::miembro(p, "tipo");
        if (tipo.is_string() && tipo.get_ref<const std::string&>() == "obs") return true;
        const Json& botones = valores::miembro(p, "botones");
        if (!botones.is_array()) continue;
        for (const auto& b : botones)
            if (usa(b)) return true;
    }
    return false;
}

// OBS cannot be reached from this build yet: the answer of a PC without it.
std::string ejecutar(const std::string& accion, const std::string&, const Json&) {
    static const char* const conocidas[] = {"obs_escena", "obs_grabar", "obs_directo", "obs_micro", "obs_replay"};
    for (const char* c : conocidas)
        if (accion == c) return "No encuentro OBS en este PC";
    return "No conozco la acción '" + accion + "'";
}

}  // namespace kestrin::obs
