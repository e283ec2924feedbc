/*
 * Settings go through two forms here: a stored form, rebuilt from the document with defaults
 * filled in, and an effective form, where the edition masks the switches. Reading is lenient, so
 * unusable sections fall back to defaults, while a change is strict and throws at its first bad
 * value. A save runs from `guardar` through `cambiar` to `validar`, which merges the change over
 * the stored form rather than the effective one. The default tables double as lists of accepted
 * keys for reading. Nothing is cached between calls; the document carries the state.
 */
#include "modulos/ajustes.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "comun/archivos.hpp"
#include "comun/azar.hpp"

#include "comun/valores.hpp"
#include "modulos/obs.hpp"
#include "modulos/versiones.hpp"

namespace kestrin::ajustes {

// The keys also act as the filter for switches: `guardados_de` and `validar` both drop a name that
// is not in this table.
const Json& FUNCIONES() {
    static const Json t = {{"pomodoro", true},    {"frases", true},  {"avisos", false},    {"sistema", true},
                           {"macros", true},      {"en_vivo", true}, {"modo_noche", true}, {"tiempo", true},
                           {"uso_claude", false}, {"cs2", false},    {"streamer", false},  {"obs", false}};
    return t;
}

// A key added here becomes readable at once, but `validar` accepts a change to it only if it is
// also in `LIMITES` or in its list of on/off keys.
const Json& POMODORO() {
    static const Json t = {{"trabajo", 25},  {"descanso", 5},  {"largo", 15},      {"rondas", 4},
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
    // Static because a reference to it is returned; the other branch returns the argument itself,
    // which must outlive the result.
    static const Json vacio = Json::object();
    return v.is_object() ? v : vacio;
}

// Stored values are copied with the type they have, so ranges hold only for values that came
// through `validar`. Over `POMODORO`, {"trabajo": 50, "x": 1} gives `trabajo` 50, the other
// defaults, and no `x`.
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

    // The default for `obs` depends on the document, so it is set before the loop below, letting
    // an explicit stored switch win over it.
    Json funciones = FUNCIONES();
    funciones["obs"] = obs::se_usa(config);
    const Json& f = objeto_o_nada(valores::miembro(seccion, "funciones"));
    // Each stored switch is reduced to true or false here, which `leer` relies on when it reads
    // them as booleans.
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

    // Unknown ids are skipped one by one instead of voiding the list; order and repeats are kept.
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
    // A switch is on only if it is stored as on and the edition permits it. The masking stays in
    // this copy, so a switch turned off by the edition keeps its stored value and comes back under
    // an edition that permits it.
    Json funciones = Json::object();
    for (auto it = r["funciones"].begin(); it != r["funciones"].end(); ++it)
        funciones[it.key()] = it.value().get<bool>() && versiones::permite(version, it.key());
    r["funciones"] = std::move(funciones);
    return r;
}

namespace {

// A part of a change that must be an object; anything else is a malformed change.
const Json& parte(const Json& cambios, const char* clave) {
    // Callers check that the key is present first, since `at` would otherwise throw something
    // other than `ErrorValidacion`.
    const Json& v = cambios.at(clave);
    if (!v.is_object()) throw ErrorValidacion("Ajustes mal formados");
    return v;
}

// The text form used for ids, titles and app names given as other values.
std::string como_texto(const Json& v) {
    if (v.is_null()) return "";
    return v.is_string() ? v.get<std::string>() : valores::texto_de(v);
}

// Both ends are inclusive: for `trabajo`, 1 and 180 pass while 0 and 181 throw.
std::int64_t _numero(const Json& valor, std::int64_t minimo, std::int64_t maximo, const std::string& campo) {
    auto n = valores::entero_de(valor);
    if (!n) throw ErrorValidacion("'" + campo + "' tiene que ser un número");
    if (*n < minimo || *n > maximo)
        throw ErrorValidacion("'" + campo + "' tiene que estar entre " + std::to_string(minimo) + " y " +
                              std::to_string(maximo));
    return *n;
}

Json _frases(const Json& lista) {
    if (!lista.is_array() || lista.size() > MAX_FRASES)
        throw ErrorValidacion("Como mucho " + std::to_string(MAX_FRASES) + " frases");
    std::set<std::string> usados;
    Json limpias = Json::array();
    for (const auto& f : lista) {
        if (!f.is_object()) throw ErrorValidacion("Frase mal formada");
        // A missing text becomes "" so that it fails the blank check below with the same message.
        const Json texto = f.contains("texto") ? f.at("texto") : Json("");
        // The type test must come first, because the other two read the value as a string.
        if (!texto.is_string() || valores::quitar_blancos(texto.get<std::string>()).empty() ||
            valores::largo(texto.get<std::string>()) > 2000)
            throw ErrorValidacion("Cada frase necesita un texto (máximo 2000 letras)");
        // The id is cut before the duplicate check, so two ids that differ only after the cut
        // collide. The earlier phrase keeps its id and the later one draws random ids until one is
        // free.
        std::string id = valores::verdad(f, "id") ? valores::cortar(como_texto(f.at("id")), 20) : std::string();
        while (id.empty() || usados.count(id) > 0) id = "f" + azar::hex(4, false);
        usados.insert(id);
        const std::string titulo = valores::cortar(como_texto(valores::miembro(f, "titulo")), 40);
        limpias.push_back(
            Json{{"id", id}, {"titulo", titulo}, {"texto", texto}, {"enter", valores::verdad(f, "enter")}});
    }
    return limpias;
}

struct Limite {
    const char* clave;
    std::int64_t minimo, maximo;
};
// `clave` is both the key looked up in the change and the field name shown in the error.
constexpr Limite LIMITES[] = {{"trabajo", 1, 180}, {"descanso", 1, 60}, {"largo", 1, 90}, {"rondas", 1, 12}};

}  // namespace

Json validar(const Json& cambios, const Json& actuales) {
    if (!cambios.is_object()) throw ErrorValidacion("Ajustes mal formados");
    // All edits go to this copy, so a throw in a later part discards the earlier ones too.
    Json nuevos = actuales;

    if (cambios.contains("version")) {
        const Json& v = cambios.at("version");
        if (!v.is_string() || versiones::buscar(v.get<std::string>()) == nullptr)
            throw ErrorValidacion("Versión desconocida");
        nuevos["version"] = v;
    }
    if (cambios.contains("funciones")) {
        const Json& f = parte(cambios, "funciones");
        for (auto it = f.begin(); it != f.end(); ++it)
            if (FUNCIONES().contains(it.key())) nuevos["funciones"][it.key()] = valores::verdad(it.value());
    }
    if (cambios.contains("pomodoro")) {
        const Json& p = parte(cambios, "pomodoro");
        for (const auto& l : LIMITES)
            if (p.contains(l.clave)) nuevos["pomodoro"][l.clave] = _numero(p.at(l.clave), l.minimo, l.maximo, l.clave);
        for (const char* k : {"sonido", "vibrar", "aviso_pc"})
            if (p.contains(k)) nuevos["pomodoro"][k] = valores::verdad(p.at(k));
    }
    if (cambios.contains("avisos")) {
        const Json& a = parte(cambios, "avisos");
        if (a.contains("apps")) {
            const Json& apps = a.at("apps");
            // The limit counts entries before blank names are skipped: 51 entries are refused even
            // if some are blank.
            if (!apps.is_array() || apps.size() > 50) throw ErrorValidacion("Demasiadas apps en los avisos");
            Json lista = Json::array();
            for (const auto& app : apps) {
                std::string nombre = como_texto(app);
                if (valores::quitar_blancos(nombre).empty()) continue;
                lista.push_back(valores::cortar(nombre, 80));
            }
            nuevos["avisos"]["apps"] = std::move(lista);
        }
        for (const char* k : {"solo_app", "vibrar"})
            if (a.contains(k)) nuevos["avisos"][k] = valores::verdad(a.at(k));
    }
    if (cambios.contains("idioma")) {
        const Json& i = cambios.at("idioma");
        std::string codigo;
        // A value that counts as false selects the automatic language without being checked
        // against the list.
        if (valores::verdad(i)) {
            if (!i.is_string() || !contiene(IDIOMAS(), i.get<std::string>()))
                throw ErrorValidacion("Idioma desconocido");
            codigo = i.get<std::string>();
        }
        nuevos["idioma"] = codigo;
    }
    if (cambios.contains("frases")) nuevos["frases"] = _frases(cambios.at("frases"));
    if (cambios.contains("uso_ia")) {
        const Json& u = parte(cambios, "uso_ia");
        // Unlike the pomodoro merge, this part is replaced whole: an object with no usable
        // `ocultas` clears the hidden cards.
        const Json ocultas = valores::verdad(u, "ocultas") ? u.at("ocultas") : Json::array();
        if (!ocultas.is_array()) throw ErrorValidacion("Ajustes mal formados");
        Json lista = Json::array();
        for (const auto& id : ocultas)
            if (id.is_string() && contiene(IAS_USO(), id.get<std::string>())) lista.push_back(id);
        nuevos["uso_ia"] = Json{{"ocultas", std::move(lista)}};
    }
    return nuevos;
}

Json cambiar(Json& doc, const Json& cambios) {
    if (!doc.is_object()) throw ErrorValidacion("config.json no es un objeto JSON");
    // Validation finishes before `doc` is touched. The completed section is then stored whole, so
    // defaults become explicit, unknown keys disappear, and `obs` stops following the rest of the
    // document.
    Json nuevos = validar(cambios, guardados_de(doc));
    doc["ajustes"] = nuevos;
    return nuevos;
}

Json guardar(const std::filesystem::path& archivo, const Json& cambios) {
    // Held from the read to the write; otherwise a change saved by another holder of this lock in
    // between would be overwritten.
    std::lock_guard g(archivos::bloqueo_documento());
    Json doc = json::leer_archivo(archivo);
    Json nuevos = cambiar(doc, cambios);
    archivos::escribir_json(archivo, doc, 2, true);
    return nuevos;
}

// Returns a copy because the settings searched are local. The id's type is tested first, since
// stored phrases are taken from the document unchecked; with repeated ids the first match wins.
std::optional<Json> frase(const Json& config, const std::string& frase_id) {
    Json efectivos = leer(config);
    for (const auto& f : efectivos["frases"]) {
        const Json& id = valores::miembro(f, "id");
        if (id.is_string() && id.get_ref<const std::string&>() == frase_id) return f;
    }
    return std::nullopt;
}

}  // namespace kestrin::ajustes
