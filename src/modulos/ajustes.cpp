#include "modulos/ajustes.hpp"

#include <algorithm>

#include "comun/valores.hpp"
#include "modulos/obs.hpp"
#include "modulos/versiones.hpp"

namespace kestrin::ajustes {

const Json& FUNCIONES() {
    static const Json t = {{"pomodoro", true},  {"frases", true},      {"avisos", false},
                           {"sistema", true},   {"macros", true},      {"en_vivo", true},
                           {"modo_noche", true}, {"tiempo", true},     {"uso_claude", false},
                           {"cs2", false},      {"streamer", false},   {"obs", false}};
    return t;
}

const Json& POMODORO() {
    static const Json t = {{"trabajo", 25}, {"descanso", 5}, {"largo", 15}, {"rondas", 4},
                           {"sonido", true}, {"vibrar", true}, {"aviso_pc", false}};
    return t;
}

const Json& AVISOS() {
    static const Json t = {{"apps", Json::array()}, {"solo_app", false}, {"vibrar", true}};
    return t;
}

const std::vector<std::string>& IAS_USO() {
    static const std::vector<std::string> t = {"claude", "codex", "copilot", "gemini", "ollama"};
    return t;
}

const std::vector<std::string>& IDIOMAS() {
    static const std::vector<std::string> t = {"es", "es-419", "en"};
    return t;
}

namespace {

// A stored part that is not an object reads as missing: only hand edits make such forms.
const Json& objeto_o_nada(const Json& v) {
    static const Json vacio = Json::object();
    return v.is_object() ? v : vacio;
}

Json sobre_tabla(const Json& tabla, const Json& guardado) {
    Json r = tabla;
    for (auto it = guardado.begin(); it != guardado.end(); ++it)
        if (r.contains(it.key())) r[it.key()] = it.value();
    return r;
}

bool contiene(const std::vector<std::string>& l, const std::string& s) {
    return std::find(l.begin(), l.end(), s) != l.end();
}

}  // namespace

Json guardados_de(const Json& config) {
    const Json& seccion = objeto_o_nada(valores::miembro(config, "ajustes"));
    Json r = Json::object();
    r["version"] = versiones::de(config);

    Json funciones = FUNCIONES();
    funciones["obs"] = obs::se_usa(config);
    const Json& f = objeto_o_nada(valores::miembro(seccion, "funciones"));
    for (auto it = f.begin(); it != f.end(); ++it)
        if (funciones.contains(it.key())) funciones[it.key()] = valores::verdad(it.value());
    r["funciones"] = std::move(funciones);

    r["pomodoro"] = sobre_tabla(POMODORO(), objeto_o_nada(valores::miembro(seccion, "pomodoro")));
    r["avisos"] = sobre_tabla(AVISOS(), objeto_o_nada(valores::miembro(seccion, "avisos")));

    const Json& idioma = valores::miembro(seccion, "idioma");
    r["idioma"] = idioma.is_string() && contiene(IDIOMAS(), idioma.get<std::string>()) ? idioma.get<std::string>()
                                                                                     : std::string();

    const Json& frases = valores::miembro(seccion, "frases");
    r["frases"] = frases.is_array() ? frases : Json::array();

    Json ocultas = Json::array();
    const Json& o = valores::miembro(objeto_o_nada(valores::miembro(seccion, "uso_ia")), "ocultas");
    if (o.is_array())
        for (const auto& id : o)
            if (id.is_string() && contiene(IAS_USO(), id.get<std::string>())) ocultas.push_back(id);
    r["uso_ia"] = Json{{"ocultas", std::move(ocultas)}};
    return r;
}

Json leer(const Json& config) {
    Json r = guardados_de(config);
    const std::string version = r["version"].get<std::string>();
    Json funciones = Json::object();
    for (auto it = r["funciones"].begin(); it != r["funciones"].end(); ++it)
        funciones[it.key()] = it.value().get<bool>() && versiones::permite(version, it.key());
    r["funciones"] = std::move(funciones);
    return r;
}

std::optional<Json> frase(const Json& config, const std::string& frase_id) {
    const Json frases = leer(config)["frases"];
    for (const auto& f : frases) {
        const Json& id = valores::miembro(f, "id");
        if (id.is_string() && id.get<std::string>() == frase_id) return f;
    }
    return std::nullopt;
}

}  // namespace kestrin::ajustes
