#include "modulos/obs.hpp"

#include "comun/secretos.hpp"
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

// The section, or one of its parts, read where an object belongs: an empty
// value is an empty object, another kind is a malformed document.
const Json& objeto(const Json& v, const char* que) {
    static const Json vacio = Json::object();
    if (valores::vacio(v)) return vacio;
    if (!v.is_object()) throw ErrorValidacion(std::string("La configuración de OBS está mal formada (") + que + ")");
    return v;
}

// The password keys of the section, protected in place; true when one was plain.
bool proteger_claves(Json& seccion) {
    bool cambiado = false;
    for (const char* k : {"contrasena", "password"})
        if (auto it = seccion.find(k); it != seccion.end()) cambiado = secretos::proteger_en(*it) || cambiado;
    return cambiado;
}

}  // namespace

const Json& OPCIONES() {
    static const Json t = {{"escenas", true},  {"transiciones", true},      {"estudio", true}, {"fuentes", true},
                           {"filtros", true},  {"audio", true},             {"directo", true}, {"confirmar_directo", true},
                           {"grabar", true},   {"replay", true},            {"camara", true},  {"captura", true},
                           {"perfiles", true}, {"estado", true}};
    return t;
}

Json opciones(const Json& config) {
    const Json& seccion = objeto(valores::miembro(config, "obs"), "obs");
    const Json& guardadas = objeto(valores::miembro(seccion, "opciones"), "opciones");
    Json r = OPCIONES();
    for (auto it = guardadas.begin(); it != guardadas.end(); ++it)
        if (r.contains(it.key())) r[it.key()] = valores::verdad(it.value());
    return r;
}

Json para_tablet(const Json& config) {
    Json r = Json::object();
    r["opciones"] = opciones(config);
    return r;
}

Json validar_opciones(const Json& cambios, const Json& config) {
    Json seccion = objeto(valores::miembro(config, "obs"), "obs");
    proteger_claves(seccion);
    if (!cambios.is_object()) return seccion;
    Json nuevas = opciones(config);
    for (auto it = cambios.begin(); it != cambios.end(); ++it)
        if (nuevas.contains(it.key())) nuevas[it.key()] = valores::verdad(it.value());
    seccion["opciones"] = std::move(nuevas);
    return seccion;
}

std::string contrasena(const Json& config) {
    const Json& seccion = valores::miembro(config, "obs");
    for (const char* k : {"contrasena", "password"}) {
        const Json& v = valores::miembro(seccion, k);
        if (valores::vacio(v)) continue;
        auto plano = secretos::abrir_valor(v);
        if (!plano) continue;  // protected by another user: as if it were not there
        return plano->is_string() ? plano->get<std::string>() : valores::texto_de(*plano);
    }
    return "";
}

bool proteger_secretos(Json& config) {
    if (!config.is_object()) return false;
    auto it = config.find("obs");
    return it != config.end() && it->is_object() && proteger_claves(*it);
}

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
